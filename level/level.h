// A level as the compiled game sees it: a top map and, transformed, every map
// it places through "misc_prefab" entities, placed maps placing others in
// turn. Each file is read and parsed once however often it is placed; a
// placement is a transform, and entities are never copied per placement.
// Every file is opened and read through io/'s door. The commands' operations
// (ops/), the path check and the editor call it. Problems come back as a
// level_error and warnings, nothing is printed or written.
#pragma once

#include "io/file_ops.h"
#include "level/transform.h"
#include "mapfile/map_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One map file of the level, read and parsed once.
struct level_file {
    std::string path;                // as opened (the top map's as given, others as resolved)
    std::string text;                // the file's bytes; every view in entities points here
    std::vector<map_entity> entities;
};

// One placement of a map in the level, at any depth. The top map is
// placements[0], placed as itself: every reader of the level walks the top
// map and the placed maps alike, in one loop over the placements.
struct level_placement {
    int parent;                  // the placement whose map holds this one; -1 for the top map
    const level_file *holder;    // the file of the misc_prefab entity (null for the top map)
    size_t line;                 // line of that entity's "{" in holder (0 for the top map)
    std::string_view model;      // "model" as written (a view into holder's text)
    const level_file *file;      // the placed map
    lv_transform transform;      // placed map -> world (the identity for the top map)
};

struct level {
    std::vector<std::unique_ptr<level_file>> files;  // files[0] is the top map; one per resolved path
    std::vector<level_placement> placements;         // [0] the top map; a placement comes after its parent
    std::vector<std::string> warnings;               // missing or unreadable prefabs, unusable placements
    size_t left_out = 0;  // placements skipped for a warning: the level read is not the whole level
};

// Which entities of its maps a reader of the level keeps, besides those
// that place maps; see level_read.
typedef bool (*level_keep_fn)(const map_entity &e);

// Why a level could not be read.
enum level_failure {
    LEVEL_TOP_UNREADABLE = 1,  // the top map could not be opened or read: status and error say why
    LEVEL_TOP_NOT_A_MAP,       // the map reader refused the top map: text is its problem
    LEVEL_BROKEN,              // a map places itself, placements nest too deep or grow too many: text says which
};

struct level_error {
    int failure = 0;           // a level_failure, 0 while none
    int status = MAP_OK;       // LEVEL_TOP_UNREADABLE: the door's map_status
    int error = 0;             // and the error number it left
    std::string text;          // the problem in words, the chain of placements where there is one
};

// Reads one map file through the door and parses it, keeping the entities
// keep accepts and those that place maps (all when keep is null): path is
// the name it is known by; held, when not null, is the file already open
// (a command's locked map), read through its handle and not opened again.
// Returns 1, or 0 with error filled (LEVEL_TOP_UNREADABLE or
// LEVEL_TOP_NOT_A_MAP).
int level_file_read(const char *path, const map_file *held, level_keep_fn keep, level_file *file,
                    level_error *error);

// The refusal of a level whose read failed with error, about its top map,
// in the one wording every command and the editor give: the map's own
// refusal (missing, unreadable, not a regular file, in use, changed while
// being read), "The file cannot be read as a map: ...", or "The level cannot
// be read: ..." (a cycle, nesting too deep, memory run out), each followed
// by the path.
std::string level_refusal(const char *top_map, const level_error &error);

// Reads the level whose top map is top_map. Prefab paths are found relative
// to the top map's folder, then each ancestor folder in turn, or only under
// prefabs_root when it is not null; a "model" that is absolute or climbs
// above the folder it is looked for under is a warning, and that placement
// is skipped. Returns 1 (warnings may have been added), or 0 with error
// filled: the top map cannot be read or parsed, a map places itself
// (directly or through others), placements nest deeper than 32 or grow
// past what any level holds, or memory runs out (LEVEL_BROKEN, "out of
// memory"; what was read is given back).
// With keep, each file's entities are only those keep accepts and those
// that place maps: a map of a million small entities then costs little
// more than its text (a reader that only asks for the corners or the path
// needs no more).
int level_read(const char *top_map, const char *prefabs_root, level *lv, level_error *error,
               level_keep_fn keep = nullptr);

// The same for a top map already read (level_file_read, or a map a command
// read and judged itself): only the maps it places are opened.
int level_read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level *lv, level_error *error,
                      level_keep_fn keep = nullptr);

// Finds the file a placement's "model" names: "/" or "\" between names,
// each name matched case-insensitively where the exact one is missing.
// Returns the path to open, or "" when there is none (nor for a model that
// leads outside the folder searched).
std::string level_resolve(const std::string &top_map, const char *prefabs_root, const std::string &model);

// One entity of the level.
struct level_entity {
    const level_file *file;     // the file it is written in
    const map_entity *entity;   // its pairs, blocks and line in that file
    int placement;              // index into level::placements, 0 for the top map
    bool own_keys;              // false for a placed map's worldspawn: its brushes count, its keys do not
    const lv_transform *transform;  // the placement's (its map -> world)
};

// The entity's world position: its "origin" moved by its placement.
// Returns 0 when it has no "origin" of three numbers (or no keys of its own).
int level_entity_origin(const level_entity &le, double world[3]);

// Calls fn for each entity of the level, placement by placement in the
// order of level::placements (the top map's first). fn returns false to stop.
void level_for_each_entity(const level &lv, const std::function<bool(const level_entity &)> &fn);

// "top.map line 3 places \"prefabs/geo.map\", prefabs/geo.map line 40 places
// \"prefabs/c.map\"": how a placement came to be, outermost first; "" for -1.
// file_name, where given, says how to name each file (the path as opened
// otherwise).
std::string level_chain(const level &lv, int placement,
                        const std::function<std::string(const std::string &path)> &file_name = nullptr);

// " (placed by CHAIN)" for a placed map, "" for the top map.
std::string level_placed_by(const level &lv, int placement);

// Where a path lies in the level.
struct level_path_place {
    const level_file *file;  // the file that holds its first node
    size_t line;             // that node's line
    int placement;           // 0: the top map itself
};

// Where the level holds a path, in the level's order (the top map first):
// the first map that holds one by the one rule (map_path_line), each file
// judged once. Returns 1 and fills where, or 0.
int level_find_path(const level &lv, level_path_place *where);

// Whether the entity's "targetname" is a name the path generator gives: the
// entities level_find_path looks at, for level_read's keep.
bool level_named_as_path_node(const map_entity &e);

// The same among the placed maps only (placements from 1 on: the top map's
// own path aside).
int level_find_placed_path(const level &lv, level_path_place *where);

// The level's minimap corners: "script_origin" entities whose "targetname"
// is "minimap_corner", at their world positions. Returns how many there
// are; when two, corners holds x1, y1, x2, y2 (cut toward zero). An origin
// that is not three numbers or leaves the 32-bit range gives -1 with a
// message naming file, line and placement in error.
int level_corners(const level &lv, int32_t corners[4], std::string *error);

// The same at the positions as written, not cut (what the check compares
// nodes with): an origin that is not three numbers gives -1.
int level_corner_positions(const level &lv, double corners[4], std::string *error);
