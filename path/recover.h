// The settings read back from a path: the 17 values from which the
// generator writes exactly the nodes a map holds. Called by the settings
// command and the editor's "from map...", through the level's reader. The
// generator's formulas are turned round for candidates, and every candidate
// is built with hp_create and compared node by node; nothing is trusted
// that was not rebuilt. hp and the node table are as they were on return.
// Platform-free: reads no file and reports nothing.
#pragma once

#include "path/settings.h"

#include <string>
#include <utility>
#include <vector>

// One node of a path as a map holds it.
struct hp_read_node {
    std::string where;  // "FILE line N", for messages
    std::vector<std::pair<std::string, std::string>> keys;  // every key and value, in file order
    bool has_origin = false;  // "origin" is three numbers
    double origin[3] = {0, 0, 0};  // then its position in the world (moved as placed)
};

// Finds settings from which hp_create writes exactly these nodes: the same
// names and links, every node at the same position, and each with no key
// but those the generator writes, whose texts are the generator's ("origin"
// compares as numbers: "636 636 1100" is "636.0 636.0 1100.0"). The order of
// the nodes does not matter.
//
// Where several settings write the same nodes, the one chosen is: x1, y1
// the larger and x2, y2 the smaller corner coordinate; an even width or
// height where one writes the nodes, else the odd one a unit narrower;
// zoffset 1000 (its default) where the height allows, else zmax 0; and
// where the nodes do not tell a radius expand exactly (a loop so wide that
// its nodes are clamped to the 32-bit range), one of those that write them.
//
// Returns 1 with *out set, every value one the settings form takes; or 0
// with the reason in *why (naming a node and its place), *out unchanged.
int hp_recover_settings(const std::vector<hp_read_node> &found, hp_settings *out, std::string *why);
