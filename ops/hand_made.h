// A path placed by hand, taken out so that a generated one can take its
// place: `replace --hand-made` and the editor's replace question, through
// op_plan_replace. What goes is the path's graph as the game finds it (the
// five roles and every node their targets lead to), judged here; nothing is
// read or written here, nothing reported.
#pragma once

#include "level/level.h"
#include "mapfile/map_edit.h"

#include <cstddef>
#include <string>
#include <vector>

// What replacing the path of lv's top map takes out: the entities of the
// level's path graph (game_path_graph). Each must be a "script_origin"
// point entity of the top map, and no entity outside the graph may target
// one of them: a "script_origin" (whose target the game looks up) whose
// lookup finds a node, or any other entity whose target names a node and
// nothing outside the graph (a light may aim at an "info_null" that shares
// a node's name, as shipped levels do). Nor may an entity outside the graph
// be named as a generated node: the new path would share its name.
// Returns 1 with removal holding the top map's bytes to take out (each
// entity with the "//" line directly above it) and names their
// "targetname"s in file order; or 0 with the refusal in *why, naming the
// entity and its line. lv must keep the entities check_takes_part accepts.
int op_hand_made_removal(const level &lv, path_removal *removal, std::vector<std::string> *names,
                         std::string *why);

// Names as a list for a message: "a, b, c", or the first shown of them and
// ", and N more".
std::string op_names_text(const std::vector<std::string> &names, size_t shown = 8);

// The command that replaces the path held in file, for a message: the
// program's name, "replace", file (quoted where it must be), "--hand-made"
// where the path was placed by hand, "--prefabs DIR" where given, and each
// of the current settings that is not its default.
std::string op_replace_command(const std::string &file, bool hand_made, const char *prefabs_root);
