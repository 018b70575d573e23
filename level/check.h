// The helicopter path check: what the game's script would trip over in a
// level's path (links that lead nowhere, a loop that does not close, a
// missing role node, a loop that dips into a roof), for any path, ours or
// placed by hand. Works on a flat list of the level's entities that the
// caller has already read and placed; reads no file and reports nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One entity of the compiled level, as far as the check needs it.
struct check_entity {
    std::string classname, targetname, target;  // "" where the key is missing
    bool has_origin = false;                    // origin is three numbers
    double x = 0, y = 0, z = 0;                 // world position when has_origin
    std::string file;                           // the map file that holds it
    size_t line = 0;                            // line of its "{" in that file
    std::string placement;                      // how a prefab brought it in, "" in the top map
};

struct check_options {
    double clearance = 0;    // least height of a loop or approach node above the geometry beneath it
    bool has_corners = false;  // the level's two minimap corners, when it has exactly two
    double corner_x1 = 0, corner_y1 = 0, corner_x2 = 0, corner_y2 = 0;
    // The top of the level geometry beneath (x, y): true with *top set, or
    // false where nothing lies beneath. May be empty (no geometry test).
    std::function<bool(double x, double y, double *top)> height_beneath;
    std::string top_file;  // the checked map, for findings about the level as a whole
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

struct level;

// The level's entities as the check sees them (a placed map's worldspawn
// keys left out), and its two minimap corners where it has exactly two.
std::vector<check_entity> check_entities_of(const level &lv);
void check_corners_of(const level &lv, check_options *options);

// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT", no line break.
std::string check_format(const check_finding &finding);

// How many findings are errors.
size_t check_error_count(const std::vector<check_finding> &findings);
