// What a level tells of the settings behind it: all 17 read back from a
// path this tool wrote, or else the minimap corners and the height of the
// level's geometry inside them. Called by the settings command and the
// editor's "from map..." on a level read with every entity kept (no keep
// function). Reads no file and reports nothing: what could
// not be told comes back as sentences for the caller to show.
#pragma once

#include "level/level.h"
#include "level/top_view.h"
#include "path/settings.h"

#include <cstdint>
#include <string>
#include <vector>

struct level_settings {
    hp_settings settings;      // the defaults, but for what the flags say the level gave
    bool from_path = false;    // all 17, read back from the level's path
    bool has_corners = false;  // else x1, y1, x2, y2 from the minimap corners
    bool has_zmax = false;     // and zmax from the geometry inside them
    std::vector<std::string> notes;     // what could not be told and why, one sentence each
    std::vector<std::string> warnings;  // about the level's shapes, from its top view
};

// The settings from which the generator writes the level's path as it
// lies in the level (a prefab's nodes at their world positions), where the
// path is one this tool wrote: the shape map_find_path knows in the file
// that holds it, rebuilt by hp_recover_settings. Returns 1 with *out set
// (and *why empty, or, where the path lies in a prefab that its placement
// moves, a note saying so: the prefab's own settings are then others); or 0
// with why in *why: no path, a path placed by hand, or one that no settings
// write as it lies (a placement that moves, turns or scales it).
int level_path_settings(const level &lv, hp_settings *out, std::string *why);

// z max for the corners: the top of the tallest drawn shape of view that
// lies at least partly inside the rectangle of corners (x1, y1, x2, y2),
// rounded up to a whole unit, and kept within what the zmax field takes.
// Returns 1 with *zmax set (and in *why a note where it was kept within);
// or 0 with why in *why.
int level_zmax_inside(const lv_top_view &view, const int32_t corners[4], int32_t *zmax, std::string *why);

// Everything the level tells: the path's settings; else the corners, and
// z max from view, or where view is null from the level's shapes (as
// level_top_view would draw them, without building the whole view).
void level_read_settings(const level &lv, const lv_top_view *view, level_settings *out);
