// The settings a level tells (see settings_ops.h): the path's nodes
// handed to the settings' reader at their world positions, the corners as
// the corners command finds them, and z max from the top view.
#include "ops/settings_ops.h"

#include "level/level_view.h"
#include "ops/map_ops.h"
#include "mapfile/map_edit.h"
#include "path/recover.h"
#include "path/report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

// Compares exactly, without tolerance, so a placement off by the least rounding counts as moved.
// The answer chooses the wording about prefabs and never changes the settings.
static bool is_identity(const lv_transform &t)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            if (t.m[i][j] != lv_identity.m[i][j])
                return false;
    return true;
}

// Checks the path's shape in its own file first, then gathers its nodes at world positions for
// hp_recover_settings. Only that last call writes *out, and only on success, so a refusal at any
// step leaves the caller's settings as they were.
int level_path_settings(const level &lv, hp_settings *out, std::string *why)
{
    level_path_place where;
    if (!level_find_path(lv, &where)) {
        *why = "the level holds no heli path";
        return 0;
    }
    const std::string place = op_place_text(lv, where);
    const level_file &file = *where.file;
    path_removal removal;
    std::string problem;
    if (!map_find_path(file.text, file.entities, &removal, &problem)) {
        *why = "the level's heli path (" + place + ") was placed by hand: " + problem;
        return 0;
    }
    if (removal.entities == 0) {
        *why = "the level's heli path (" + place + ") was placed by hand: none of its nodes is named as this tool "
               "names them";
        return 0;
    }

    // Null for placement 0, which therefore gets no remark about a moved prefab. The loop below
    // still indexes placements with where.placement, so it must be a valid index even then.
    const lv_transform *placed = where.placement > 0 ? &lv.placements[(size_t)where.placement].transform : nullptr;
    std::vector<hp_read_node> found;
    for (const map_entity &e : file.entities) {
        const std::string_view *name = map_value(e, "targetname");
        if (!name || !is_path_node_name(*name))
            continue;
        hp_read_node n;
        n.where = escape_controls(file.path) + " line " + std::to_string(e.line);
        for (const map_pair &p : e.pairs)
            n.keys.push_back({std::string(p.key), std::string(p.value)});
        const level_entity le = {&file, &e, where.placement, true, &lv.placements[(size_t)where.placement].transform};
        // A missing origin is not refused here: hp_recover_settings turns the node down, quoting
        // the file and line kept in where.
        n.has_origin = level_entity_origin(le, n.origin) != 0;
        found.push_back(std::move(n));
    }
    // An empty why on success means there is nothing to remark, so any older text must go.
    why->clear();
    if (!hp_recover_settings(found, out, &problem)) {
        *why = "no settings write the level's heli path (" + place + ") as it lies: " + problem;
        // The recovery takes whole units only: a scale of 0.5 brings a node at x 101 to 50.5, and
        // the path is refused.
        if (placed && !is_identity(*placed))
            *why += "; the prefab is placed moved, turned or scaled, so its nodes lie elsewhere than it holds them "
                    "(run settings on " + escape_controls(file.path) + " for the prefab's own)";
        return 0;
    }
    if (placed && !is_identity(*placed))
        *why = "the path lies in a prefab that its placement moves (" + place + "): these settings write it where it "
               "lies in the level; run settings on " + escape_controls(file.path) + " for the prefab's own";
    return 1;
}

// z max from the tallest top inside the corners (found 0: none).
static int zmax_of(int found, double top, int32_t *zmax, std::string *why)
{
    why->clear();
    if (!found) {
        *why = "no drawn brush or patch of the level lies inside the corners";
        return 0;
    }
    // Rounded up so that the shape does not stand above z max: 128.25 gives 129. A top of -0.5
    // gives negative zero, which is not below 0 and so yields 0 without a note, while -3.2 gives
    // -3 and the note.
    const double up = std::ceil(top);
    char told[160];
    if (up < 0) {
        std::snprintf(told, sizeof told,
                      "z max is 0: the tallest shape inside the corners tops out at %.0f, and z max takes "
                      "nothing below 0",
                      up);
        *zmax = 0;
        *why = told;
    } else if (up > INT32_MAX) {
        // Tested in double before the cast below, since converting a value beyond the 32-bit range
        // to int32_t is undefined.
        std::snprintf(told, sizeof told,
                      "z max is 2147483647: the tallest shape inside the corners tops out at %.0f, and z max "
                      "takes nothing above that",
                      up);
        *zmax = INT32_MAX;
        *why = told;
    } else {
        *zmax = (int32_t)up;
    }
    return 1;
}

// The corners' box, low ends first.
static void corner_box(const int32_t corners[4], double box[4])
{
    // Corners (500, -200) and (-100, 300) give the box -100, -200, 500, 300, whichever of the two
    // comes first.
    box[0] = std::fmin(corners[0], corners[2]);
    box[1] = std::fmin(corners[1], corners[3]);
    box[2] = std::fmax(corners[0], corners[2]);
    box[3] = std::fmax(corners[1], corners[3]);
}

int level_zmax_inside(const lv_top_view &view, const int32_t corners[4], int32_t *zmax, std::string *why)
{
    double box[4], top = 0;
    corner_box(corners, box);
    const int found = lv_tallest_inside(view, box[0], box[1], box[2], box[3], &top);
    return zmax_of(found, top, zmax, why);
}

void level_read_settings(const level &lv, const lv_top_view *view, level_settings *out)
{
    *out = level_settings();
    // Set first, because a failed path reading leaves them untouched; the corners and z max then
    // overwrite at most five fields.
    out->settings = hp_defaults();
    std::string why;
    if (level_path_settings(lv, &out->settings, &why)) {
        out->from_path = true;
        if (!why.empty())
            out->notes.push_back(why);
        return;
    }
    out->notes.push_back("the path's settings cannot be read: " + why);

    int32_t corners[4];
    const int found = level_corners(lv, corners, &why);
    if (found != 2) {
        if (found < 0)
            out->notes.push_back("the corners cannot be read: " + why);
        else if (found == 0)
            out->notes.push_back("the corners cannot be read: the level has no minimap corners (\"script_origin\" "
                                 "entities whose \"targetname\" is \"minimap_corner\")");
        else
            out->notes.push_back("the corners cannot be read: the level has " + std::to_string(found) +
                                 (found == 1 ? " minimap corner" : " minimap corners") + ", where 2 are needed: " +
                                 op_corner_places(lv));
        // Without exactly two corners there is no rectangle to look in, so z max is not tried and
        // keeps its default.
        return;
    }
    out->has_corners = true;
    // Stored as found, not sorted: hp_create takes the smaller and larger of each pair itself.
    out->settings.x1 = corners[0];
    out->settings.y1 = corners[1];
    out->settings.x2 = corners[2];
    out->settings.y2 = corners[3];

    int32_t zmax;
    int told;
    // Both ways end in zmax_of, so rounding, limits and notes agree; only the way without a view
    // can add to warnings.
    if (view) {
        told = level_zmax_inside(*view, corners, &zmax, &why);
    } else {
        double box[4], top = 0;
        int found;
        corner_box(corners, box);
        level_tallest_inside(lv, box[0], box[1], box[2], box[3], &found, &top, &out->warnings);
        told = zmax_of(found, top, &zmax, &why);
    }
    if (told) {
        out->has_zmax = true;
        out->settings.zmax = zmax;
        if (!why.empty())
            out->notes.push_back(why);
    } else {
        out->notes.push_back("z max cannot be read: " + why);
    }
}
