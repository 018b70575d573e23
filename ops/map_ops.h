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

// What an operation came to. The command line takes its exit from it:
// has-path and check exit 2 when the map or its level cannot be read.
enum op_result {
    OP_DONE = 1,
    OP_REFUSED = 0,      // reported: refused or failed
    OP_UNREADABLE = -1,  // reported: the map or its level cannot be read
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
// whole, holds no path, and no map its level places holds one either.
// OP_DONE, or OP_REFUSED / OP_UNREADABLE after reporting. Reads, never writes.
int op_check_append(const char *map, const char *prefabs_root, level_warning_fn warn);

// `append` and "export to map": the map opened and locked once, the checks
// of op_check_append made through that handle (its level's only when
// level_checked is false: the editor checked it before its question), then
// the path appended. OP_DONE, or OP_REFUSED / OP_UNREADABLE after reporting.
int op_append(const char *map, const char *prefabs_root, level_warning_fn warn, bool level_checked);

// `replace` and "replace path in map": hp_plan_replace, and for a map that
// places others its level read with the locked map as its top map (no
// second open): refused when a placed prefab holds the level's path.
// OP_DONE with *plan holding the map's lock, or OP_REFUSED / OP_UNREADABLE
// after reporting.
int op_plan_replace(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                    level_warning_fn warn);
