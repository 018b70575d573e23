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

#include <atomic>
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

// A placement the reader skipped for a warning (a prefab missing, unreadable
// or refused by the map reader, a "model" leading outside the level, an
// unusable "origin", "angles" or "modelscale", no "model"): whatever the map
// it names holds is not in the level read.
struct level_skipped {
    const level_file *holder;  // the file of the misc_prefab entity
    size_t line;               // that entity's line
    std::string model;         // its "model" as written, "" where it has none
    int parent;                // the placement whose map holds it
};

struct level {
    std::vector<std::unique_ptr<level_file>> files;  // files[0] is the top map; one per resolved path
    std::vector<level_placement> placements;         // [0] the top map; a placement comes after its parent
    std::vector<std::string> warnings;               // missing or unreadable prefabs, unusable placements
    size_t left_out = 0;  // placements skipped for a warning: the level read is not the whole level
    std::vector<level_skipped> skipped;  // those placements, left_out of them, in the order met
};

// "top.map line 36 places \"prefabs/geo.map\" (placed by ...)": where a
// skipped placement is, its chain of placements outermost first.
std::string level_skipped_text(const level &lv, const level_skipped &s);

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

// Why a level could not be read.
enum level_failure {
    LEVEL_TOP_UNREADABLE = 1,  // the top map could not be opened or read: status and error say why
    LEVEL_TOP_NOT_A_MAP,       // the map reader refused the top map: text is its problem
    LEVEL_BROKEN,              // a map places itself, placements nest too deep or grow too many: text says which
    LEVEL_CANCELLED,           // the work was cancelled through its level_progress: text is level_cancelled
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
// LEVEL_TOP_NOT_A_MAP). With progress, the file is read in pieces, its
// bytes and then the file counted into it, and a cancel stops the read
// (LEVEL_CANCELLED).
int level_file_read(const char *path, const map_file *held, level_keep_fn keep, level_file *file,
                    level_error *error, level_progress *progress = nullptr);

// The refusal of a level whose read failed with error, about its top map,
// in the one wording every command and the editor give: the map's own
// refusal (missing, unreadable, not a regular file, in use, changed while
// being read), "The file cannot be read as a map: ...", or "The level cannot
// be read: ..." (a cycle, nesting too deep, memory run out), each followed
// by the path; for work cancelled, level_cancelled alone.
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
// With progress, the reader counts files and bytes into it as it goes and
// stops with LEVEL_CANCELLED once it is cancelled.
int level_read(const char *top_map, const char *prefabs_root, level *lv, level_error *error,
               level_keep_fn keep = nullptr, level_progress *progress = nullptr);

// The same for a top map already read (level_file_read, or a map a command
// read and judged itself): only the maps it places are opened.
int level_read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level *lv, level_error *error,
                      level_keep_fn keep = nullptr, level_progress *progress = nullptr);

// Finds the file a placement's "model" names: "/" or "\" between names,
// each name matched ignoring case by Unicode's simple case folding, on
// every platform. Where a folder holds two or more names that match (names
// that differ only by case), the one spelled as written wins, else the
// first in byte order, and *twins (when given) names them all ("" when no
// name had twins). Returns the path to open, or "" when there is none (nor
// for a model that leads outside the folder searched).
std::string level_resolve(const std::string &top_map, const char *prefabs_root, const std::string &model,
                          std::string *twins = nullptr);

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
