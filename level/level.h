// A level as the compiled game sees it: a top map and, transformed, every map
// it places through "misc_prefab" entities, placed maps placing others in
// turn. Each file is read and parsed once however often it is placed; a
// placement is a transform, and entities are never copied per placement.
// The commands (has-path, corners, append, replace) and the editor call it.
// Platform-free: problems come back as text, nothing is printed or written.
#pragma once

#include "mapfile/map_reader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// world = m·p + t. The columns of m are forward, left and up, scaled.
struct level_transform {
    double m[3][3];  // m[row][column]
    double t[3];
};

level_transform level_identity();

// The transform of one placement: origin, then angles (pitch, yaw, roll in
// degrees) and scale applied to the placed map about its own origin.
level_transform level_placement_transform(const double origin[3], const double angles[3], double scale);

// outer after inner: a point of a map placed (inner) inside a placed map (outer).
level_transform level_compose(const level_transform &outer, const level_transform &inner);

void level_apply(const level_transform &t, const double p[3], double out[3]);

// One map file of the level, read and parsed once.
struct level_file {
    std::string path;                // as opened (the top map's as given, others as resolved)
    std::string text;                // the file's bytes; every view in entities points here
    std::vector<map_entity> entities;
};

// One placement of a map in the level, at any depth.
struct level_placement {
    int parent;                  // the placement whose map holds this one, -1 for the top map
    const level_file *holder;    // the file of the misc_prefab entity
    size_t line;                 // line of that entity's "{" in holder
    std::string_view model;      // "model" as written (a view into holder's text)
    const level_file *file;      // the placed map
    level_transform transform;   // placed map -> world
};

struct level {
    std::vector<std::unique_ptr<level_file>> files;  // files[0] is the top map; one per resolved path
    std::vector<level_placement> placements;         // a placement comes after its parent
    std::vector<std::string> warnings;               // missing or unreadable prefabs, unusable placements
};

// Which entities of its maps a reader of the level keeps, besides those
// that place maps; see level_read.
typedef bool (*level_keep_fn)(const map_entity &e);

// How far a long piece of work on a level has come, and the wish to stop
// it. One thread does the work (level_read, level_top_view, check_level)
// and moves the counters on; any other thread may read them at any time
// and may set cancel, after which the work stops at its next file, piece
// of a file or shape, with "cancelled" as its error.
struct level_progress {
    enum stage { READING, PARSING, PLACING };
    std::atomic<int> stage{READING};
    std::atomic<size_t> files_read{0};     // map files read and parsed
    std::atomic<size_t> bytes_read{0};     // of all files, the one being read included
    std::atomic<size_t> blocks_parsed{0};  // brushes and patches parsed for the top view (each file's once)
    std::atomic<size_t> blocks_total{0};   // how many there are to parse, once PARSING has begun
    std::atomic<size_t> shapes_built{0};   // placed brushes and patches added to the top view
    std::atomic<bool> cancel{false};
    // The files read, in order, as opened: the working thread's alone
    // until the work is done, for a watcher of the level's files.
    std::vector<std::string> paths;

    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The error of work stopped by level_progress::cancel.
extern const char level_cancelled[];  // "cancelled"

// Reads the level whose top map is top_map. Prefab paths are found relative
// to the top map's folder, then each ancestor folder in turn, or only under
// prefabs_root when it is not null. Returns 1 (warnings may have been
// added), or 0 with a message in error: the top map cannot be read or
// parsed, a map places itself (directly or through others), or placements
// nest deeper than 32 or grow past what any level holds.
// With keep, each file's entities are only those keep accepts and those
// that place maps: a map of a million small entities then costs little
// more than its text (a reader that only asks for the corners or the path
// needs no more).
// With progress, the reader counts files and bytes into it as it goes and
// stops with level_cancelled in error once it is cancelled.
int level_read(const char *top_map, const char *prefabs_root, level *lv, std::string *error,
               level_keep_fn keep = nullptr, level_progress *progress = nullptr);

// Finds the file a placement's "model" names: "/" or "\" between names,
// each name matched case-insensitively where the exact one is missing.
// Returns the path to open, or "" when there is none.
std::string level_resolve(const std::string &top_map, const char *prefabs_root, const std::string &model);

// One entity of the level.
struct level_entity {
    const level_file *file;     // the file it is written in
    const map_entity *entity;   // its pairs, blocks and line in that file
    int placement;              // index into level::placements, -1 for the top map
    bool own_keys;              // false for a placed map's worldspawn: its brushes count, its keys do not
    const level_transform *transform;  // the placement's (its map -> world), null for the top map
};

// The entity's world position: its "origin" moved by its placement.
// Returns 0 when it has no "origin" of three numbers (or no keys of its own).
int level_entity_origin(const level_entity &le, double world[3]);

// Calls fn for each entity of the level: the top map's, then each
// placement's, in the order of level::placements. fn returns false to stop.
void level_for_each_entity(const level &lv, const std::function<bool(const level_entity &)> &fn);

// The transform of a placement (identity for -1).
level_transform level_placement_at(const level &lv, int placement);

// "top.map line 3 places \"prefabs/geo.map\", prefabs/geo.map line 40 places
// \"prefabs/c.map\"": how a placement came to be, outermost first; "" for -1.
std::string level_chain(const level &lv, int placement);

// Where a path lies in the level.
struct level_path_place {
    const level_file *file;  // the file that holds its first node
    size_t line;             // that node's line
    int placement;           // -1: the top map itself
};

// Where the level holds a path, in the level's order (the top map first).
// A map holds a path by the same rule as a single map file: a point entity
// (no brush or patch) whose "targetname" is a name the path generator gives,
// or else "heli_loop_start" anywhere in its text (where then names the line
// of its first occurrence). A placed map's worldspawn keys do not count.
// Returns 1 and fills where, or 0.
int level_find_path(const level &lv, level_path_place *where);

// Whether the entity's "targetname" is a name the path generator gives: the
// entities level_find_path looks at, for level_read's keep.
bool level_named_as_path_node(const map_entity &e);

// The same among the placed maps only (the top map's own path aside).
int level_find_placed_path(const level &lv, level_path_place *where);

// The level's minimap corners: "script_origin" entities whose "targetname"
// is "minimap_corner", at their world positions. Returns how many there
// are; when two, corners holds x1, y1, x2, y2 (cut toward zero). An origin
// that is not three numbers or leaves the 32-bit range gives -1 with a
// message naming file, line and placement in error.
int level_corners(const level &lv, int32_t corners[4], std::string *error);
