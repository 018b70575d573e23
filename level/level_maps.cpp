// The level checks of the map commands and the editor: corners over the
// whole level and the path that a placed prefab holds. The single-file
// checks in mapfile/ run as well and keep their messages; a map that
// places nothing gets exactly their results.
#include "level/level_maps.h"

#include "mapfile/map_edit.h"
#include "mapfile/file_ops.h"
#include "mapfile/replace.h"
#include "path/report.h"


int hp_read_level(const char *map, const char *prefabs_root, level *lv, level_warning_fn warn, const char *outcome,
                  level_keep_fn keep)
{
    // A pipe or a device is never opened here (a read could wait forever):
    // the single-file code refuses it with its own message.
    if (path_kind(map) != 1)
        return -1;
    std::string error;
    if (!level_read(map, prefabs_root, lv, &error, keep)) {
        // The top map is files[0] once read; without it, the reason is the
        // single-file code's to give.
        if (lv->files.empty())
            return -1;
        std::string message = "The level cannot be read: " + error + ".";
        if (outcome && *outcome)
            message += std::string(" ") + outcome;
        message += std::string("\n\n") + map;
        hp_report(message.c_str());
        return 0;
    }
    if (warn)
        for (const std::string &w : lv->warnings)
            warn(w.c_str());
    return 1;
}

std::string hp_level_place_text(const level &lv, const level_path_place &where)
{
    std::string text = where.file->path + " line " + std::to_string(where.line);
    if (where.placement >= 0)
        text += " (placed by " + level_chain(lv, where.placement) + ")";
    return text;
}

int hp_read_level_corners(const char *map, const char *prefabs_root, int32_t corners[4], level_warning_fn warn)
{
    level lv;
    int read = hp_read_level(map, prefabs_root, &lv, warn, "", map_is_minimap_corner);
    if (read == 0)
        return 0;
    if (read < 0)
        return hp_read_map_corners(map, corners);
    return hp_level_corners(map, lv, corners);
}

int hp_level_corners(const char *map, const level &lv, int32_t corners[4])
{
    if (lv.placements.empty()) {
        // The map alone, already read: its corners as the single-file code gives them.
        map_corner_finder finder;
        for (const map_entity &e : lv.files[0]->entities)
            finder.entity(e);
        return hp_map_corners_found(map, finder, corners);
    }
    std::string problem;
    int found = level_corners(lv, corners, &problem);
    if (found < 0) {
        std::string message = "The level's minimap corners cannot be used: " + problem + "\n\n" + map;
        hp_report(message.c_str());
        return 0;
    }
    if (found != 2) {
        std::string places;
        level_for_each_entity(lv, [&](const level_entity &le) {
            if (le.own_keys && map_is_minimap_corner(*le.entity)) {
                level_path_place p = {le.file, le.entity->line, le.placement};
                places += (places.empty() ? "" : "; ") + hp_level_place_text(lv, p);
            }
            return true;
        });
        std::string message = "Found " + std::to_string(found) +
                              " minimap corners in the level, 2 are needed (\"script_origin\" entities whose "
                              "\"targetname\" is \"minimap_corner\").";
        if (found > 0)
            message += (found == 1 ? " It is on " : " They are on ") + places + ".";
        message += std::string("\n\n") + map;
        hp_report(message.c_str());
        return 0;
    }
    return 1;
}

// Reads the level and finds a path in a placed map: 1 with where filled;
// 0 when there is none (or the map is the single-file code's to refuse);
// -1 after reporting a level that cannot be read.
static int placed_path(const char *map, const char *prefabs_root, level *lv, level_warning_fn warn,
                       const char *outcome, level_path_place *where)
{
    int read = hp_read_level(map, prefabs_root, lv, warn, outcome, level_named_as_path_node);
    if (read == 0)
        return -1;
    return read > 0 && level_find_placed_path(*lv, where);
}

int hp_check_level_append(const char *map, const char *prefabs_root, level_warning_fn warn)
{
    level lv;
    level_path_place where;
    int found = placed_path(map, prefabs_root, &lv, warn, "Nothing was written.", &where);
    if (found > 0) {
        std::string message = "The level already has a heli path, in the prefab " + hp_level_place_text(lv, where) +
                              ". Nothing was written.\n\n" + map;
        hp_report(message.c_str());
    }
    return found == 0;
}

int hp_check_level_replace(const char *map, const char *prefabs_root, level_warning_fn warn)
{
    level lv;
    level_path_place where;
    int found = placed_path(map, prefabs_root, &lv, warn, "Nothing was changed.", &where);
    if (found > 0) {
        std::string message = "The level's heli path lies inside the prefab " + hp_level_place_text(lv, where) +
                              "; run replace on that file. Nothing was changed.\n\n" + map;
        hp_report(message.c_str());
    }
    return found == 0;
}

int hp_plan_level_replace(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                          level_warning_fn warn)
{
    *plan = std::make_unique<hp_replace_plan>();
    if (!hp_plan_replace(map, plan->get()))
        return 0;
    if (!(*plan)->places_maps)
        return 1;
    plan->reset();
    if (!hp_check_level_replace(map, prefabs_root, warn))
        return 0;
    *plan = std::make_unique<hp_replace_plan>();
    return hp_plan_replace(map, plan->get());
}
