// What a level tells of its settings: generated paths written by the map
// writers and saved again the level editor's way, read back; a generated
// path inside a placed prefab, read at its world position (moved up it
// still rebuilds, moved aside or turned it cannot); and the corners and z
// max of a level without such a path, each failure told in a note.
#include "ops/settings_ops.h"

#include "common/test_support.h"
#include "level/level_text.h"
#include "level/level_view.h"
#include "mapfile/map_text.h"
#include "path/generator.h"
#include "path/nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const char settings_world[] = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n";

std::string corner_at(const char *origin)
{
    return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"" +
           std::string(origin) + "\"\n}\n";
}

// The node table as a map's entities, as the level editor saved them.
std::string generated_path(const hp_settings &s)
{
    hp = s;
    EXPECT_NE(0, hp_create());
    std::string text;
    for (const hp_node &n : nodes)
        if (n.used == 1)
            text += n.text;
    return text;
}

struct read_level {
    level lv;
    level_settings told;
};

void read_settings(const temp_dir &dir, read_level *out, const lv_top_view *view = nullptr)
{
    level_error error;
    ASSERT_EQ(1, level_read(dir.file("top.map").c_str(), nullptr, &out->lv, &error)) << error.text;
    level_read_settings(out->lv, view, &out->told);
}

// The defaults, the extremes and 200 random settings: written as a prefab,
// or appended to the fixture level, in the map writers' bytes, then saved
// again the level editor's way (LF, keys in another order, other comments,
// origins without ".0") and read as a level in memory. The settings read
// back from the level build the same nodes, byte for byte.
TEST(LevelSettings, GeneratedPathsReadBackAfterTheEditorSavedThem)
{
    const std::string fixture = read_file(fixture_dir() + "/settings_level.map");
    ASSERT_FALSE(fixture.empty());
    for (int row = 0; row < ROUND_TRIP_EXTREMES + 200; row++) {
        const hp_settings written = round_trip_settings(row);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + settings_line(written));
        const std::string path = generated_path(written);
        std::string text = row % 2 ? fixture : "";
        ASSERT_EQ(1, row % 2 ? hp_emit_append(append_to_string, &text) : hp_emit_prefab(append_to_string, &text));
        // The level of that one map, read in memory.
        level lv;
        auto file = std::make_unique<level_file>();
        file->path = "top.map";
        file->text = editor_resaved(text);
        std::string error;
        ASSERT_EQ(1, map_read(file->text.data(), file->text.size(), &file->entities, &error)) << error;
        level_error failure;
        ASSERT_EQ(1, level_read_placed(std::move(file), nullptr, &lv, &failure)) << failure.text;

        level_settings told;
        level_read_settings(lv, nullptr, &told);
        ASSERT_TRUE(told.from_path) << (told.notes.empty() ? "" : told.notes[0]);
        EXPECT_TRUE(told.notes.empty());
        EXPECT_EQ(path, generated_path(told.settings)) << settings_line(told.settings);
    }
}

// top.map places prefabs/path.map, which holds a generated path, re-saved.
TEST(LevelSettings, PathInAPlacedPrefabAtItsWorldPosition)
{
    // Odd sizes and contractions, the larger corner first as read back.
    hp_settings written = round_trip_settings(5);
    written.y1 = 2000, written.y2 = -7, written.zmax = 40, written.zoffset = 1000;
    const std::string prefab = editor_resaved(std::string(settings_world) + generated_path(written));
    hp_settings raised = written;
    raised.zmax += 500;
    const struct {
        const char *name, *placement;
        bool rebuilt;
        hp_settings expected;
    } rows[] = {
        {"at the origin", "\"origin\" \"0 0 0\"\n", true, written},
        {"at the origin, angles 0", "\"origin\" \"0 0 0\"\n\"angles\" \"0 0 0\"\n", true, written},
        {"raised by 500", "\"origin\" \"0 0 500\"\n", true, raised},
        {"moved east", "\"origin\" \"100 0 0\"\n", false, hp_settings()},
        {"turned", "\"origin\" \"0 0 0\"\n\"angles\" \"0 90 0\"\n", false, hp_settings()},
        {"scaled", "\"origin\" \"0 0 0\"\n\"modelscale\" \"2\"\n", false, hp_settings()},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        write_tree(dir, {{"top.map", std::string(settings_world) + corner_at("-5 -5 0") +
                                         "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/path.map\"\n" +
                                         r.placement + "}\n"},
                         {"prefabs/path.map", prefab}});
        read_level l;
        read_settings(dir, &l);
        EXPECT_EQ(r.rebuilt, l.told.from_path);
        if (r.rebuilt) {
            EXPECT_EQ(settings_line(r.expected), settings_line(l.told.settings));
            if (r.expected.zmax == written.zmax)
                EXPECT_TRUE(l.told.notes.empty());
            else
                EXPECT_EQ(std::vector<std::string>{"the path lies in a prefab that its placement moves (" +
                                                   dir.file("prefabs/path.map") + " line 6 (placed by " +
                                                   dir.file("top.map") + " line 10 places \"prefabs/path.map\")): "
                                                   "these settings write it where it lies in the level; run settings "
                                                   "on " + dir.file("prefabs/path.map") + " for the prefab's own"},
                          l.told.notes);
            continue;
        }
        ASSERT_EQ(2u, l.told.notes.size());
        const std::string &note = l.told.notes[0];
        const std::string prefab_file = dir.file("prefabs/path.map");
        const std::string start = "the path's settings cannot be read: no settings write the level's heli path (" +
                                  prefab_file + " line 6 (placed by " + dir.file("top.map") +
                                  " line 10 places \"prefabs/path.map\")) as it lies: ";
        const std::string end = "; the prefab is placed moved, turned or scaled, so its nodes lie elsewhere than it "
                                "holds them (run settings on " + prefab_file + " for the prefab's own)";
        EXPECT_EQ(start, note.substr(0, start.size()));
        ASSERT_GT(note.size(), end.size());
        EXPECT_EQ(end, note.substr(note.size() - end.size())) << note;
        EXPECT_EQ("the corners cannot be read: the level has 1 minimap corner, where 2 are needed: " +
                      dir.file("top.map") + " line 5",
                  l.told.notes[1]);
    }
}

// A level without a path this tool wrote gives the corners and z max: the
// tallest drawn shape inside them, its top rounded up.
TEST(LevelSettings, CornersAndZmaxWithoutAPath)
{
    // The box x0..x1, y0..y1, z0..z1, each face's points turned as box_faces' are.
    auto box_at = [](double x0, double y0, double z0, double x1, double y1, double z1) {
        return brush_text({{{{0, 0, z1}, {0, 64, z1}, {64, 0, z1}}, "caulk"},
                           {{{0, 0, z0}, {64, 0, z0}, {0, 64, z0}}, "caulk"},
                           {{{x1, 0, 0}, {x1, 0, 64}, {x1, 64, 0}}, "caulk"},
                           {{{x0, 0, 0}, {x0, 64, 0}, {x0, 0, 64}}, "caulk"},
                           {{{0, y1, 0}, {64, y1, 0}, {0, y1, 64}}, "caulk"},
                           {{{0, y0, 0}, {0, y0, 64}, {64, y0, 0}}, "caulk"}});
    };
    const std::string corners = corner_at("0 0 0") + corner_at("1000 -500 0");
    const std::string hand_path = "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_loop_start\"\n"
                                  "\"target\" \"auto3\"\n\"origin\" \"0 0 900\"\n}\n";
    const struct {
        const char *name;
        std::string top;
        bool corners, zmax;
        int32_t expected_zmax;
        std::vector<std::string> notes;
    } rows[] = {
        {"a shape inside, its top rounded up",
         "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_at(100, -200, 0, 200, -100, 300.25) + "}\n" + corners,
         true, true, 301, {"the path's settings cannot be read: the level holds no heli path"}},
        {"a path placed by hand",
         "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_at(100, -200, 0, 200, -100, 300) + "}\n" + corners +
             hand_path,
         true, true, 300,
         {"the path's settings cannot be read: the level's heli path (TOP line 23) was placed by hand: the path has "
          "\"heli_loop_start\" on line 23 but no \"heli_path_approach_center\""}},
        {"the ground below 0",
         "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_at(-100, -600, -300, 1100, 100, -20.5) + "}\n" + corners,
         true, true, 0,
         {"the path's settings cannot be read: the level holds no heli path",
          "z max is 0: the tallest shape inside the corners tops out at -20, and z max takes nothing below 0"}},
        {"nothing drawn inside",
         "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_at(1000, 0, 0, 1100, 100, 300) + "}\n" + corners, true,
         false, 0,
         {"the path's settings cannot be read: the level holds no heli path",
          "z max cannot be read: no drawn brush or patch of the level lies inside the corners"}},
        {"no corners", std::string(settings_world), false, false, 0,
         {"the path's settings cannot be read: the level holds no heli path",
          "the corners cannot be read: the level has no minimap corners (\"script_origin\" entities whose "
          "\"targetname\" is \"minimap_corner\")"}},
        {"a corner without an origin",
         std::string(settings_world) + corner_at("0 0 0") +
             "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n}\n",
         false, false, 0,
         {"the path's settings cannot be read: the level holds no heli path",
          "the corners cannot be read: the minimap corner on TOP line 10 has no usable origin (\"\")"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        write_tree(dir, {{"top.map", r.top}});
        read_level l;
        read_settings(dir, &l);
        EXPECT_FALSE(l.told.from_path);
        EXPECT_EQ(r.corners, l.told.has_corners);
        EXPECT_EQ(r.zmax, l.told.has_zmax);
        hp_settings expected = hp_defaults();
        if (r.corners)
            expected.x1 = 0, expected.y1 = 0, expected.x2 = 1000, expected.y2 = -500;
        if (r.zmax)
            expected.zmax = r.expected_zmax;
        EXPECT_EQ(settings_line(expected), settings_line(l.told.settings));
        std::vector<std::string> notes;
        for (std::string note : r.notes) {
            const size_t at = note.find("TOP");
            if (at != std::string::npos)
                note.replace(at, 3, dir.file("top.map"));
            notes.push_back(note);
        }
        EXPECT_EQ(notes, l.told.notes);
    }
}

// A top view given is the one z max comes from (the editor's, already
// built): the level's own shapes are not looked at again.
TEST(LevelSettings, ZmaxFromTheViewGiven)
{
    temp_dir dir;
    write_tree(dir, {{"top.map", std::string(settings_world) + corner_at("0 0 0") + corner_at("100 100 0")}});
    lv_top_view view;
    lv_shape tall;
    for (double x : {10.0, 20.0})
        for (double y : {10.0, 20.0})
            for (double z : {0.0, 1234.4})
                tall.points.push_back({x, y, z});
    lv_top_view_add(&view, tall, lv_identity);
    lv_top_view_finish(&view);
    read_level l;
    read_settings(dir, &l, &view);
    EXPECT_TRUE(l.told.has_zmax);
    EXPECT_EQ(1235, l.told.settings.zmax);
}

} // namespace
