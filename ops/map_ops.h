// The map commands' rules, for the command line and the editor alike:
// has-path, corners, append (and the editor's check before it asks) and the
// replace's plan, each over the map's whole level. Each opens the map once
// through the door and reads the level from what it read (a locked map
// stays locked; a map read and judged is not read again). Refusals reach
// the user through hp_report in the one wording of each (mapfile/
// map_messages); warnings about the level go to the caller's warning
// function. Only the append writes (through the mapfile writer).
#pragma once

#include "ops/level_ops.h"
#include "mapfile/replace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What an operation came to. The command line takes its exit from it:
// has-path and check exit 2 when the map or its level cannot be read.
enum op_result {
    OP_DONE = 1,
    OP_REFUSED = 0,      // reported: refused or failed
    OP_UNREADABLE = -1,  // reported: the map or its level cannot be read
    // Not reported: a prefab the level places could not be read, and the
    // path may lie in it; the caller asks (op_check_append's unread).
    OP_UNREAD_PREFABS = -2,
};

// "FILE line N (placed by CHAIN)": where a path lies in the level.
std::string op_place_text(const level &lv, const level_path_place &where);

// "FILE line N; FILE line M (placed by CHAIN)": where the level's minimap
// corners are, in the level's order.
std::string op_corner_places(const level &lv);

// has-path: whether map's level holds a path by the one rule. OP_DONE with
// *found 1 or 0 (where, when not null, saying "FILE line N (placed by ...)"
// for a path in a placed prefab, else empty), or OP_UNREADABLE: the map or
// its level cannot be read, or a map the level places could not be read
// and no path was found elsewhere (then "no path" would not be known).
int op_has_path(const char *map, const char *prefabs_root, level_warning_fn warn, int *found, std::string *where);

// The level's two minimap corners as x1, y1, x2, y2 (cut toward zero),
// wherever in the level they are. A map that places nothing gives what the
// map alone gives, with its messages. OP_DONE, or OP_REFUSED (not exactly
// two, an unusable origin) or OP_UNREADABLE after reporting.
int op_corners(const char *map, const char *prefabs_root, int32_t corners[4], level_warning_fn warn);

// The same from a level already read whole (lv's top map is map).
int op_level_corners(const level &lv, const char *map, int32_t corners[4]);

// The checks before a path is appended, for the editor's question: the map
// can be read, starts with the "iwmap" line, is a map the reader takes
// whole, holds no path, no map its level places holds one either, and,
// unless force, every map it places could be read: the path may lie in one
// that could not. OP_DONE, or OP_REFUSED / OP_UNREADABLE after reporting;
// where unread is not null, the placements that could not be read are
// listed there instead of refused ("top.map line 4 places \"prefabs/geo.map\"
// (placed by ...)", each) with OP_UNREAD_PREFABS, for a question that names
// them. Reads, never writes.
int op_check_append(const char *map, const char *prefabs_root, level_warning_fn warn, bool force = false,
                    std::vector<std::string> *unread = nullptr);

// `append` and "export to map": the map opened and locked once, the checks
// of op_check_append made through that handle (its level's only when
// level_checked is false: the editor checked it before its question, and
// asked where a prefab could not be read), then the path appended. With
// force, a prefab that could not be read is no refusal. OP_DONE, or
// OP_REFUSED / OP_UNREADABLE after reporting.
int op_append(const char *map, const char *prefabs_root, level_warning_fn warn, bool level_checked,
              bool force = false);

// What is at a path that a prefab is about to replace, for the overwrite
// question: whether it is a map, and how many entities it holds and how
// many of them place other maps.
struct op_file_kind {
    bool is_map = false;    // starts with the "iwmap" line and the map reader takes it whole
    size_t entities = 0;    // its entities, the worldspawn among them
    size_t placements = 0;  // of those, "misc_prefab" entities
};

// Whether the file at path is a map by its first line (the "iwmap" line):
// what no picture may be written over. False where it cannot be read.
bool op_file_is_map(const char *path);

// Reads the file at path through the door, in pieces, keeping nothing:
// 1 with *kind filled (is_map false for any file that is no map), or 0
// when there is nothing there or it cannot be read (*kind as for no map).
// Reports nothing.
int op_file_kind_of(const char *path, op_file_kind *kind);

// `replace` and "replace path in map": hp_plan_replace, and for a map that
// places others its level read with the locked map as its top map (no
// second open): refused when a placed prefab holds the level's path, the
// message naming the prefab and the command that replaces its path. With
// hand_made, a path the map holds that this tool did not write is planned
// too, by op_hand_made_removal over the map's level: then (*plan)->hand_made
// says why it is not this tool's, removal.entities how many entities go
// and names which (what the replace question shows). OP_DONE with *plan
// holding the map's lock, or OP_REFUSED / OP_UNREADABLE after reporting.
int op_plan_replace(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                    level_warning_fn warn, bool hand_made = false);
