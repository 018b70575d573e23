// The helicopter path check: what the game's script would trip over in a
// level's path (a lookup that finds no entity or several, a loop that does
// not come back to its first node, start chains that never arrive, a
// missing role, speeds it ignores, a flight that dips into a roof), for any
// path, ours or placed by hand; and the role each entity plays, from the
// same walk. check_path works on a flat list of entities the caller has
// read and placed; check_level reads the level first, for `check` and the
// editor alike. Nothing here prints or shows anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct level;
struct level_entity;
struct map_entity;
struct level_progress;

// One entity of the compiled level, as far as the check needs it.
struct check_entity {
    std::string classname, targetname, target;  // "" where the key is missing
    bool has_origin = false;                    // origin is three numbers
    double x = 0, y = 0, z = 0;                 // world position when has_origin
    std::string file;                           // the map file that holds it
    size_t line = 0;                            // line of its "{" in that file
    std::string placement;                      // how a prefab brought it in, "" in the top map
    // "script_airspeed", "script_accel", "script_delay" as written; "" where missing.
    std::string airspeed, accel, delay;
};

// The entities a check walks (see game_walk.h).
struct walk_entities;

enum check_role : unsigned char {
    ROLE_NONE,      // not part of the path as the game flies it
    ROLE_LOOP,      // heli_loop_start and the loop it leads into
    ROLE_APPROACH,  // the nodes of the start chains (after each heli_start)
    ROLE_DEST,      // heli_dest and the node it targets (the approach centre)
    ROLE_CRASH,     // heli_crash_start and the crash path it leads into
    ROLE_START,     // heli_start pointers
    ROLE_LEAVE,     // heli_leave nodes
};

// The role each entity plays, index for index, from the five role names and
// their chains, walked as the check walks them; linear, never recursive.
// Only the first heli_loop_start, heli_dest and heli_crash_start are flown:
// any other is ROLE_NONE, as are the entities the compiled level drops.
std::vector<check_role> check_roles(const std::vector<check_entity> &entities);

// The level's current path as the game finds it, generated or placed by
// hand: the entities of its graph (game_path_graph: the five roles and all
// that "target" leads to from them) and the links between them, for the
// preview to draw beneath a new path.
struct current_path {
    std::vector<check_entity> nodes;                  // in level order
    std::vector<std::pair<size_t, size_t>> links;     // from, to: indices into nodes, in the order of from
};

current_path current_path_of(const walk_entities &entities);

struct check_options {
    double clearance = 0;    // least height of the flight (30 units above a node) over the geometry beneath
    bool has_corners = false;  // the level's two minimap corners, when it has exactly two
    double corner_x1 = 0, corner_y1 = 0, corner_x2 = 0, corner_y2 = 0;
    // The top of the level geometry beneath (x, y): true with *top set, or
    // false where nothing lies beneath. May be empty (no geometry test).
    std::function<bool(double x, double y, double *top)> height_beneath;
    // check_level's hook for the geometry beneath: called with the level
    // once it has been read, before the check, to set height_beneath from
    // that level (its top view). Empty: height_beneath is left as given.
    std::function<void(const level &lv, check_options *options)> height_beneath_of_level;
    std::string top_file;  // the checked map, for findings about the level as a whole
    // check_level counts its reading and parsing into this and stops when it
    // is cancelled (the report's error is then level_cancelled). May be null.
    level_progress *progress = nullptr;
};

struct check_finding {
    std::string file;
    size_t line;
    bool error;        // error, else warning
    std::string text;  // without location and severity
};

// Checks the path among entities (in level order: the order chains resolve
// shared names in). Findings come sorted by file, then line, then in the
// order they were found. Linear in the entities and the links; never
// recurses, so chains of any length are safe.
std::vector<check_finding> check_path(const std::vector<check_entity> &entities, const check_options &options);

// Whether the entity takes part in a path: it has a "targetname" or a
// "target". What check_entities_of takes, as a level_keep_fn.
bool check_takes_part(const map_entity &e);

// The level's entities as the check sees them, in level order: those with
// a "targetname" or a "target" (no other takes part in a path; a placed
// map's worldspawn keys never do), each file's written down once as
// sources. file_name, where given, names each file (the path as opened
// otherwise). lv must outlive the result (its placed_by reads it). placed,
// where given, gets each entity's place in the level, index for index (one
// per entity walked: only for callers that edit the top map's own).
walk_entities check_entities_of(const level &lv,
                                const std::function<std::string(const std::string &path)> &file_name = nullptr,
                                std::vector<level_entity> *placed = nullptr);

// The same judged as check_path judges a flat list.
std::vector<check_finding> check_walk(const walk_entities &entities, const check_options &options);

// The level's two minimap corners, where it has exactly two, at their world
// positions as written (not cut to whole units).
void check_corners_of(const level &lv, check_options *options);

// How findings name the file at path: relative to the folder of the
// checked map where it lies inside ("/" between names), else absolute; its
// control characters escaped, as every message quotes a name.
std::string check_file_name(const std::string &path, const std::string &checked_map);

// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT", no line break.
std::string check_format(const check_finding &finding);

// How many findings are errors.
size_t check_error_count(const std::vector<check_finding> &findings);

// --- The whole check of a level ---

struct check_report {
    std::string error;                  // why the level could not be read, "" when it was
    std::vector<std::string> warnings;  // the level's own: missing or unreadable prefabs, unusable placements
    std::vector<check_finding> findings;
    // The entities the findings are about, in level order, named as the
    // findings name their files, at their world positions: where the node
    // of a finding (its file and line) lies.
    std::vector<check_entity> entities;
};

// What `check` and the editor run: reads the level of top_map (prefab paths
// under prefabs_root, or beside the top map when it is null), takes its
// minimap corners and runs check_path with options (clearance and the
// geometry hook as the caller set them; corners and top_file are the
// level's). Returns 1, or 0 with report->error set when the level cannot be
// read (level_refusal's text; then there are no findings).
int check_level(const char *top_map, const char *prefabs_root, check_options options, check_report *report);

// How many of a report's problems are warnings: the level's and the findings'.
size_t check_warning_count(const check_report &report);

// The report as a user reads it: the level's warnings as "warning: TEXT",
// each finding as check_format gives it, then an empty line and the summary
// (check_summary). One "\n" after each line.
std::string check_report_text(const check_report &report);

// "2 errors, 1 warning", "1 error", "3 warnings", "no problem found", or
// "the level cannot be read" when report.error is set.
std::string check_summary(const check_report &report);
