// The level behind a map, as the map commands and the editor's save and
// corners commands see it: the level's corners, and the refusals of an
// append or a replace when a placed prefab holds the level's path. Each
// runs after (append) or before (replace) the single-file checks, which keep
// their own messages. Refusals reach the user through hp_report; warnings
// about the level go to the caller's warning function. Writes nothing.
#pragma once

#include "level/level.h"
#include "mapfile/replace.h"

#include <cstdint>
#include <memory>
#include <string>

// Receives one level warning (a missing or unreadable prefab, an unusable
// placement); null drops them.
typedef void (*level_warning_fn)(const char *text);

// Reads the level of map (prefab paths under prefabs_root when not null),
// keeping the entities keep accepts as level_read does, and hands each
// warning to warn. Returns 1; -1 when the top map itself
// is not a regular file or cannot be read or parsed (left to the
// single-file code, which says why);
// or 0 after reporting a level that cannot be read (a cycle, nesting too
// deep): "The level cannot be read: ...", then `outcome` when not empty,
// then the map.
int hp_read_level(const char *map, const char *prefabs_root, level *lv, level_warning_fn warn, const char *outcome,
                  level_keep_fn keep);

// "FILE line N (placed by CHAIN)": where a path lies in the level.
std::string hp_level_place_text(const level &lv, const level_path_place &where);

// The level's two minimap corners as x1, y1, x2, y2 (cut toward zero),
// wherever in the level they are. A map that places nothing gives exactly
// what hp_read_map_corners gives. Returns 1, or 0 after reporting.
int hp_read_level_corners(const char *map, const char *prefabs_root, int32_t corners[4], level_warning_fn warn);
// The same for a level of map already read whole (or with the corners
// kept): 1 with corners filled, or 0 after reporting.
int hp_level_corners(const char *map, const level &lv, int32_t corners[4]);

// After the map alone passed hp_check_append_map: 1 when no placed prefab
// holds a path either, else 0 after reporting the file that holds it.
int hp_check_level_append(const char *map, const char *prefabs_root, level_warning_fn warn);

// Before hp_plan_replace: 1 when no placed prefab holds a path, else 0
// after reporting that file and that replace belongs on it. A path in the
// map itself is hp_plan_replace's to judge.
int hp_check_level_replace(const char *map, const char *prefabs_root, level_warning_fn warn);

// hp_plan_replace, and for a map that places others hp_check_level_replace
// too: the plan's lock goes while the level is read (the level's reader
// opens the map itself, which the lock would stop on Windows) and the map is
// planned again after. A map alone is read once. Returns 1 with *plan
// holding the map's lock, or 0 after reporting.
int hp_plan_level_replace(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                          level_warning_fn warn);
