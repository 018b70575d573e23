/*
 * Builds small trees of map files in a temporary folder, reads them as a level and checks what
 * comes out: the files, the placements, the world positions, and the warnings or the refusal. A
 * test writes its maps with place and node, calls level_read on the top map, then asks
 * level_find_path, level_corners or level_for_each_entity about the result. Expected line numbers
 * follow from the line counts of the text helpers, so changing what a helper writes shifts the
 * numbers in many tests. Placement 0 is the top map itself, and a placed map's index and parent
 * chain are what the messages are built from. Tests of symbolic links, pipes and names differing
 * only by case are compiled out on Windows.
 */
#include "level/level.h"
#include "mapfile/map_edit.h"

#include "common/test_support.h"
#include "level_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Every map the level editor writes begins with this line.
const char header[] = "iwmap 4\n";
const char world[] = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n}\n}\n";

std::string place(const std::string &model, const std::string &origin, const std::string &extra = "")
{
    return "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model + "\"\n\"origin\" \"" + origin + "\"\n" + extra +
           "}\n";
}

std::string node(const char *classname, const char *name, const char *origin, const char *target = nullptr)
{
    std::string s = "{\n\"classname\" \"" + std::string(classname) + "\"\n\"targetname\" \"" + name +
                    "\"\n\"origin\" \"" + origin + "\"\n";
    if (target)
        s += "\"target\" \"" + std::string(target) + "\"\n";
    return s + "}\n";
}

// The world position of the entity named name; fails the test when absent.
std::vector<double> position_of(const level &lv, const char *name)
{
    std::vector<double> at;
    // The callback's result steers the walk: true goes on to the next entity, false stops it. The
    // first match therefore wins when several entities share the name.
    level_for_each_entity(lv, [&](const level_entity &le) {
        const std::string_view *n = map_value(*le.entity, "targetname");
        // Entities without own_keys, such as the worldspawn of a placed map, are passed over
        // before the name is compared. The null check must come before the dereference, since an
        // entity may have no "targetname".
        if (!le.own_keys || !n || *n != name)
            return true;
        double world[3];
        EXPECT_EQ(1, level_entity_origin(le, world));
        at.assign(world, world + 3);
        return false;
    });
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
    // function returns one. A name not found thus yields an empty vector, and callers must check
    // the size before they index it.
    EXPECT_EQ(3u, at.size()) << name << " not found";
    return at;
}

TEST(Level, GeometryPrefabHoldsThePathAndTheCorners)
{
    temp_dir dir;
    std::string geo = std::string(world) + node("script_origin", "minimap_corner", "-2048 1024 0") +
                      node("script_origin", "heli_loop_start", "10 20 900", "heli_path_circle1") +
                      node("script_origin", "heli_path_circle1", "30 40 900", "heli_loop_start") +
                      node("script_origin", "minimap_corner", "4096.9 -512.9 0");
    write_tree(dir, {{"top.map", std::string(world) + "{\n\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n}\n" +
                                     place("mymap_geo.map", "0 0 0")},
                     {"mymap_geo.map", geo}});
    std::string top = dir.file("top.map");

    level lv;
    std::string error;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    EXPECT_TRUE(lv.warnings.empty());
    ASSERT_EQ(2u, lv.files.size());
    ASSERT_EQ(2u, lv.placements.size()) << "the top map, then its one placement";
    EXPECT_EQ(-1, lv.placements[0].parent);
    // Files are held by owning pointers and placements refer to them by plain pointer, so a
    // placement's file must not be used once the level that holds it is gone or read anew.
    EXPECT_EQ(lv.files[0].get(), lv.placements[0].file);
    EXPECT_EQ(0, lv.placements[1].parent);
    EXPECT_EQ(12u, lv.placements[1].line);

    level_path_place where;
    ASSERT_EQ(1, level_find_path(lv, &where));
    EXPECT_EQ(lv.placements[1].file, where.file);
    EXPECT_EQ(13u, where.line);  // the "{" of heli_loop_start in the geometry map
    EXPECT_EQ(1, where.placement);
    EXPECT_EQ(top + " line 12 places \"mymap_geo.map\"", level_chain(lv, where.placement));

    // Four numbers, x and y of the first corner and then of the second; the height is dropped.
    // Fractions are cut toward zero: 4096.9 gives 4096 and -512.9 gives -512, where rounding down
    // would give -513. The result of level_corners is the number of corners found.
    int32_t corners[4];
    ASSERT_EQ(2, level_corners(lv, corners, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{-2048, 1024, 4096, -512}), std::vector<int32_t>(corners, corners + 4));

    // Every entity of both maps, the placed worldspawn for its brushes only.
    int entities = 0, placed_worlds = 0;
    size_t brushes = 0;
    // The top map gives three entities (worldspawn, light, misc_prefab) and the geometry map five
    // (worldspawn, two corners, two path nodes). One brush from each worldspawn makes two. The
    // placed worldspawn is still visited, with own_keys false, so that its brushes count while its
    // keys do not.
    level_for_each_entity(lv, [&](const level_entity &le) {
        entities++;
        placed_worlds += !le.own_keys;
        brushes += le.entity->blocks.size();
        return true;
    });
    EXPECT_EQ(3 + 5, entities);
    EXPECT_EQ(1, placed_worlds);
    EXPECT_EQ(2u, brushes);

    // Read for the corners or for the path only: the placement, the same
    // answers, and no entity but those asked for and the misc_prefab.
    const struct {
        level_keep_fn keep;
        int entities;
    } kept[] = {{map_is_minimap_corner, 3}, {level_named_as_path_node, 3}};
    // Both filters leave three entities: the misc_prefab and either the two corners or the two
    // path nodes. The misc_prefab has to survive a filter that does not ask for it, since without
    // it the geometry map would never be reached. Line numbers must stay those of the full text,
    // hence 12 and 13 again although the entities before them were dropped.
    for (const auto &k : kept) {
        level part;
        ASSERT_EQ(1, level_read(top.c_str(), nullptr, &part, &failure, k.keep)) << failure.text;
        ASSERT_EQ(2u, part.placements.size());
        EXPECT_EQ(12u, part.placements[1].line);
        int count = 0;
        level_for_each_entity(part, [&](const level_entity &le) {
            EXPECT_TRUE(k.keep(*le.entity) || map_places_map(*le.entity)) << le.entity->line;
            count++;
            return true;
        });
        EXPECT_EQ(k.entities, count);
        if (k.keep == map_is_minimap_corner) {
            int32_t again[4];
            ASSERT_EQ(2, level_corners(part, again, &error)) << error;
            EXPECT_EQ(std::vector<int32_t>(corners, corners + 4), std::vector<int32_t>(again, again + 4));
        } else {
            level_path_place found;
            ASSERT_EQ(1, level_find_path(part, &found));
            EXPECT_EQ(13u, found.line);
            EXPECT_EQ(1, found.placement);
        }
    }

    // Without the placement, the top map alone holds neither.
    write_file(top, std::string(world));
    // Reads into the level filled above, so this also shows that a new read replaces the old
    // contents: a path or corner left over from the first read would make the two checks below
    // fail.
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure));
    EXPECT_EQ(0, level_find_path(lv, &where));
    EXPECT_EQ(0, level_corners(lv, corners, &error));
}

TEST(Level, HoldsAPathByTheSingleFileRule)
{
    // Each map text as a map alone (map_path_line, the rule append judges a
    // map by) and as a level's top map and as a placed prefab
    // (level_find_path): all three agree, and the line is the node's "{" or
    // the loop start's own line.
    const std::string brush = "{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n}\n";
    const struct {
        const char *name;
        std::string text;
        size_t line;  // 0: no path
    } cases[] = {
        {"loop start node", std::string(world) + node("script_origin", "heli_loop_start", "0 0 0"), 8},
        {"numbered node of another class", std::string(world) + node("info_null", "heli_path_circle3", "0 0 0"), 8},
        {"only a target names the loop start",
         std::string(world) + node("script_origin", "x", "0 0 0", "heli_loop_start"), 12},
        {"a brush entity with a node's name",
         std::string(world) + "{\n\"classname\" \"trigger_multiple\"\n\"targetname\" \"heli_dest\"\n" + brush +
             "}\n",
         0},
        {"a name the generator never gives", std::string(world) + node("script_origin", "heli_path_circle0", "0 0 0"),
         0},
        {"no path", std::string(world) + node("script_origin", "minimap_corner", "0 0 0"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_tree(dir, {{"alone.map", c.text}, {"top.map", std::string(world) + place("alone.map", "5 5 5")}});
        const std::string alone = dir.file("alone.map"), top = dir.file("top.map");
        // The first of the three judgements: the text is parsed on its own, with no level and no
        // files involved, and its answer is the one the level's answers are then held to.
        std::vector<map_entity> entities;
        std::string problem;
        ASSERT_EQ(1, map_read(c.text.data(), c.text.size(), &entities, &problem)) << problem;
        EXPECT_EQ(c.line, map_path_line(entities, c.text, false));

        level lv;
        std::string error;
        level_error failure;
        level_path_place where;
        ASSERT_EQ(1, level_read(alone.c_str(), nullptr, &lv, &failure)) << failure.text;
        ASSERT_EQ(c.line ? 1 : 0, level_find_path(lv, &where));
        // level_find_path also looks in the top map, while level_find_placed_path leaves it out.
        // For a map read alone the first may succeed and the second must not, whatever the row.
        EXPECT_EQ(0, level_find_placed_path(lv, &where)) << "the map alone places nothing";
        if (c.line) {
            ASSERT_EQ(1, level_find_path(lv, &where));
            EXPECT_EQ(c.line, where.line);
            EXPECT_EQ(0, where.placement);
        }

        // The whole level, and the level read for its path only.
        for (level_keep_fn keep : {(level_keep_fn) nullptr, level_named_as_path_node}) {
            ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure, keep)) << failure.text;
            ASSERT_EQ(c.line ? 1 : 0, level_find_placed_path(lv, &where)) << (keep ? "path only" : "whole");
            if (c.line) {
                EXPECT_EQ(c.line, where.line);
                EXPECT_EQ(1, where.placement);
                EXPECT_EQ(lv.placements[1].file, where.file);
            }
        }
    }
}

TEST(Level, CornersFromTwoPlacementsOfOneCornerPrefab)
{
    // The corner lies at 0 0 0 in its prefab, so each world position is simply the placement's
    // origin. The yaw of 45 on the second one must change nothing, since turning a point at the
    // centre leaves it there.
    temp_dir dir;
    write_tree(dir, {{"top.map", std::string(world) + place("prefabs/mp/corner.map", "-17536 4320 240") +
                                     place("prefabs/mp/corner.map", "1232 -14448 240", "\"angles\" \"0 45 0\"\n")},
                     {"prefabs/mp/corner.map", std::string(world) + node("script_origin", "minimap_corner", "0 0 0")}});
    std::string top = dir.file("top.map");
    level lv;
    std::string error;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    // Two files but three placements: the top map and the prefab twice. The parsed file is shared,
    // while position and line belong to the placement, so anything stored per file would be wrong
    // for one of the two.
    EXPECT_EQ(2u, lv.files.size()) << "the corner prefab is read once";
    EXPECT_EQ(3u, lv.placements.size());
    int32_t corners[4];
    ASSERT_EQ(2, level_corners(lv, corners, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{-17536, 4320, 1232, -14448}), std::vector<int32_t>(corners, corners + 4));
}

// Angles are given as pitch, yaw, roll in degrees. Yaw 90 turns (100, 20, 3) into (-20, 100, 3),
// and adding the origin gives (980, 2100, 3). Pitch 90 gives (3, 20, -100) and roll 90 gives (100,
// -3, 20) before the origin is added. With modelscale 2 the probe becomes (200, 40, 6), turns to
// (-40, 200, 6) and lands at (960, 2200, 6), so the placement's own origin is not scaled.
TEST(Level, PlacementTransforms)
{
    // A probe at (100, 20, 3) in the placed map, the placement at (1000, 2000, 0).
    const struct { const char *name, *extra; double x, y, z; } cases[] = {
        {"no angles", "", 1100, 2020, 3},
        {"yaw 90: x to y", "\"angles\" \"0 90 0\"\n", 980, 2100, 3},
        {"pitch 90: x down", "\"angles\" \"90 0 0\"\n", 1003, 2020, -100},
        {"roll 90: y up", "\"angles\" \"0 0 90\"\n", 1100, 1997, 20},
        {"modelscale before rotation", "\"angles\" \"0 90 0\"\n\"modelscale\" \"2\"\n", 960, 2200, 6},
        {"exponent and minus zero", "\"angles\" \"-0 9e1 0\"\n", 980, 2100, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_tree(dir, {{"top.map", std::string(world) + place("probe.map", "1000 2000 0", c.extra)},
                         {"probe.map", std::string(world) + node("info_null", "probe", "100 20 3")}});
        level lv;
        std::string error;
        level_error failure;
        std::string top = dir.file("top.map");
        ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
        std::vector<double> at = position_of(lv, "probe");
        // Stops here when the probe was not found, since the indexing below would read past an
        // empty vector. The tolerance of 1e-9 leaves room for the rounding in sine and cosine,
        // where a quarter turn does not come out exact.
        ASSERT_EQ(3u, at.size());
        EXPECT_NEAR(c.x, at[0], 1e-9);
        EXPECT_NEAR(c.y, at[1], 1e-9);
        EXPECT_NEAR(c.z, at[2], 1e-9);
    }
}

TEST(Level, NestedPlacementsCompose)
{
    // mid at (1000, 2000, 0) yaw 90 places leaf at (10, 0, 0) yaw 90:
    // (100, 20, 3) -> (-20, 100, 3) + (10, 0, 0) = (-10, 100, 3)
    //              -> (-100, -10, 3) + (1000, 2000, 0) = (900, 1990, 3).
    temp_dir dir;
    // The inner placement must be applied first and the outer one last. Both turn by 90 degrees,
    // so the order shows in the offsets: the leaf's (10, 0, 0) is itself turned by the outer yaw
    // and ends up along y.
    write_tree(dir, {{"top.map", std::string(world) + place("prefabs/mid.map", "1000 2000 0", "\"angles\" \"0 90 0\"\n")},
                     {"prefabs/mid.map", std::string(world) + place("prefabs/leaf.map", "10 0 0", "\"angles\" \"0 90 0\"\n")},
                     {"prefabs/leaf.map", std::string(world) + node("info_null", "probe", "100 20 3")}});
    level lv;
    std::string error;
    level_error failure;
    std::string top = dir.file("top.map");
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    std::vector<double> at = position_of(lv, "probe");
    ASSERT_EQ(3u, at.size());
    EXPECT_NEAR(900, at[0], 1e-9);
    EXPECT_NEAR(1990, at[1], 1e-9);
    EXPECT_NEAR(3, at[2], 1e-9);
    ASSERT_EQ(3u, lv.placements.size());
    EXPECT_EQ(1, lv.placements[2].parent);
    EXPECT_EQ(top + " line 8 places \"prefabs/mid.map\", " + lv.placements[1].file->path +
                  " line 8 places \"prefabs/leaf.map\"",
              level_chain(lv, 2));
}

TEST(Level, FindingFiles)
{
    temp_dir dir;
    write_tree(dir, {{"levels/mp_x/top.map", world},
                     {"levels/prefabs/mp/lamp_off.map", world},
                     {"levels/prefabs/mp/Lamp_On.map", world},
                     {"levels/prefabs/ÜnïCode 预制/角.map", world},
                     {"levels/prefabs/\xe2\x84\xaa" "elvin.map", world},
                     {"levels/prefabs/\xc4\xb0stanbul.map", world},
                     {"levels/mp_x/prefabs/local.map", world},
                     {"elsewhere/prefabs/only_here.map", world}});
    std::string top = dir.file("levels/mp_x/top.map");
    // With a null root the search starts in the top map's folder and goes up through its
    // ancestors, so "levels/prefabs" is found from "levels/mp_x". With a root given, just that
    // folder is searched: lamp_off.map, found a few rows earlier, is then no longer found. A row
    // without ends_with expects nothing to be found.
    const struct { const char *name, *model, *root, *ends_with; } cases[] = {
        {"beside the top map", "prefabs/local.map", nullptr, "levels/mp_x/prefabs/local.map"},
        {"in an ancestor folder", "prefabs/mp/lamp_off.map", nullptr, "levels/prefabs/mp/lamp_off.map"},
        {"case differs in folder and file", "Prefabs/MP/lamp_oFF.map", nullptr, "levels/prefabs/mp/lamp_off.map"},
        {"backslashes", "prefabs\\mp\\Lamp_On.map", nullptr, "levels/prefabs/mp/Lamp_On.map"},
        {"backslashes and case", "PREFABS\\mp\\lamp_on.MAP", nullptr, "levels/prefabs/mp/Lamp_On.map"},
        {"Unicode letters, folded as Windows folds them", "prefabs/ünÏCODE 预制/角.MAP", nullptr,
         "levels/prefabs/ÜnïCode 预制/角.map"},
        {"the Kelvin sign folds to k", "prefabs/kelvin.map", nullptr, "levels/prefabs/\xe2\x84\xaa" "elvin.map"},
        {"dotted capital I folds to no i", "prefabs/istanbul.map", nullptr, ""},
        {"missing", "prefabs/mp/lamp_broken.map", nullptr, ""},
        {"a folder is not a map", "prefabs/mp", nullptr, ""},
        {"under a given root only", "prefabs/only_here.map", "elsewhere", "elsewhere/prefabs/only_here.map"},
        {"a given root hides the ancestors", "prefabs/mp/lamp_off.map", "elsewhere", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = c.root ? dir.file(c.root) : std::string();
        std::string found = level_resolve(top, c.root ? root.c_str() : nullptr, c.model);
        if (!*c.ends_with) {
            EXPECT_EQ("", found);
            continue;
        }
        ASSERT_FALSE(found.empty());
        // The names hold letters outside ASCII and the paths are UTF-8, so u8path is needed; on
        // Windows a plain narrow string would be read in another encoding. The comparison is made
        // by file and not by text, so separators and spelling cannot make it fail.
        std::filesystem::path expected = std::filesystem::u8path(dir.path + "/" + c.ends_with);
        EXPECT_TRUE(std::filesystem::equivalent(expected, std::filesystem::u8path(found))) << found;
        // Where names differ in case, the name found is the folder's own,
        // on every platform.
        EXPECT_EQ(std::string(c.ends_with).substr(std::string(c.ends_with).rfind('/') + 1),
                  found.substr(found.find_last_of("/\\") + 1))
            << "the name as the folder spells it";
    }
}

#ifndef _WIN32
// Names that differ only by case (a level copied from Linux, or unpacked
// there): the reference's exact spelling wins, else the first in byte
// order whatever order the folder lists them in, and the level says which
// it took, naming all of them, once however often the model is placed.
TEST(Level, NamesThatDifferOnlyByCaseAreAWarning)
{
    // In byte order capitals come before small letters, so the three lamps sort as LAMP.map,
    // Lamp.MAP, lamp.map. The two folders differ in what they hold, a.map in geo and b.map in GEO,
    // which lets a row tell which of them was entered.
    temp_dir dir;
    write_tree(dir, {{"top.map", world},
                     {"prefabs/lamp.map", std::string(world) + node("info_null", "lower", "0 0 0")},
                     {"prefabs/LAMP.map", std::string(world) + node("info_null", "upper", "0 0 0")},
                     {"prefabs/Lamp.MAP", std::string(world) + node("info_null", "mixed", "0 0 0")},
                     {"prefabs/single.map", world},
                     {"maps/geo/a.map", world},
                     {"maps/GEO/b.map", world}});
    const std::string top = dir.file("top.map"), p = dir.path + "/";
    // The message names the match that was used first and the others after it in byte order.
    // Folders are settled one path part at a time with no way back: "maps/Geo/a.map" enters GEO,
    // which holds just b.map, and so finds nothing although geo has the file. The twins text is
    // filled in even then, as it explains the miss.
    const struct {
        const char *name, *model, *ends_with, *twins;
    } cases[] = {
        {"the exact spelling", "prefabs/lamp.map", "prefabs/lamp.map",
         "\"lamp.map\" matches PREFIX/prefabs/lamp.map, PREFIX/prefabs/LAMP.map and PREFIX/prefabs/Lamp.MAP, which "
         "differ only by case; PREFIX/prefabs/lamp.map is used"},
        {"another exact spelling", "prefabs/Lamp.MAP", "prefabs/Lamp.MAP",
         "\"Lamp.MAP\" matches PREFIX/prefabs/Lamp.MAP, PREFIX/prefabs/LAMP.map and PREFIX/prefabs/lamp.map, which "
         "differ only by case; PREFIX/prefabs/Lamp.MAP is used"},
        {"none spelled so: the first in byte order", "prefabs/lAmP.map", "prefabs/LAMP.map",
         "\"lAmP.map\" matches PREFIX/prefabs/LAMP.map, PREFIX/prefabs/Lamp.MAP and PREFIX/prefabs/lamp.map, which "
         "differ only by case; PREFIX/prefabs/LAMP.map is used"},
        {"no twins", "PREFABS/Single.map", "prefabs/single.map", ""},
        {"twin folders, the exact one", "maps/geo/a.map", "maps/geo/a.map",
         "\"geo\" matches PREFIX/maps/geo and PREFIX/maps/GEO, which differ only by case; PREFIX/maps/geo is used"},
        {"twin folders, the first in byte order", "maps/Geo/b.map", "maps/GEO/b.map",
         "\"Geo\" matches PREFIX/maps/GEO and PREFIX/maps/geo, which differ only by case; PREFIX/maps/GEO is used"},
        {"twin folders: the one taken need not hold the file, and the level says so", "maps/Geo/a.map", "",
         "\"Geo\" matches PREFIX/maps/GEO and PREFIX/maps/geo, which differ only by case; PREFIX/maps/GEO is used"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string twins;
        std::string found = level_resolve(top, nullptr, c.model, &twins);
        EXPECT_EQ(*c.ends_with ? p + c.ends_with : "", found);
        std::string expected = c.twins;
        // Puts the temporary folder in for each PREFIX/, a marker of seven characters, and
        // searches again from the start until none is left. The folder's own path must not contain
        // the marker, or the loop would not end.
        for (size_t at; (at = expected.find("PREFIX/")) != std::string::npos;)
            expected.replace(at, 7, p);
        EXPECT_EQ(expected, twins);
    }

    // In a level: one warning per model, the placement's line first.
    write_tree(dir, {{"top.map", std::string(world) + place("prefabs/lAmP.map", "0 0 0") +
                                     place("prefabs/lAmP.map", "9 0 0") + place("prefabs/lamp.map", "0 0 0")}});
    level lv;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    ASSERT_EQ(2u, lv.warnings.size());
    EXPECT_EQ(top + " line 8: \"lAmP.map\" matches " + p + "prefabs/LAMP.map, " + p + "prefabs/Lamp.MAP and " + p +
                  "prefabs/lamp.map, which differ only by case; " + p + "prefabs/LAMP.map is used",
              lv.warnings[0]);
    EXPECT_EQ(top + " line 18: \"lamp.map\" matches " + p + "prefabs/lamp.map, " + p + "prefabs/LAMP.map and " + p +
                  "prefabs/Lamp.MAP, which differ only by case; " + p + "prefabs/lamp.map is used",
              lv.warnings[1]);
    ASSERT_EQ(4u, lv.placements.size());
    EXPECT_EQ(p + "prefabs/LAMP.map", lv.placements[1].file->path);
    // The same model resolves to the same shared file, so the pointers are equal. The exact
    // spelling after it must not be given that file, though the two names differ only by case.
    EXPECT_EQ(lv.placements[1].file, lv.placements[2].file);
    EXPECT_EQ(p + "prefabs/lamp.map", lv.placements[3].file->path);
}
#endif

TEST(Level, BadPlacementsAreWarningsAndTheRestIsRead)
{
    temp_dir dir;
    std::string top_text = std::string(world) +                                  // lines 1-7
                           place("prefabs/missing.map", "0 0 0") +                // line 8
                           place("prefabs/broken.map", "0 0 0") +                 // line 13
                           place("prefabs/good.map", "one two three") +           // line 18
                           place("prefabs/good.map", "0 0 0", "\"angles\" \"0 x 0\"\n") +  // line 23
                           place("prefabs/good.map", "5 0 0");                    // line 29
    write_tree(dir, {{"top.map", top_text},
                     {"prefabs/broken.map", header + std::string("{\n\"classname\" \"worldspawn\"\n")},
                     {"prefabs/good.map", std::string(world) + node("script_origin", "minimap_corner", "1 2 3")}});
    std::string top = dir.file("top.map");
    level lv;
    std::string error;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    // One warning for each of the four bad placements, in the order they stand in the top map. A
    // bad "origin" or "angles" skips the placement even though its file is fine; taking the number
    // as 0 would put a corner in a wrong place without a word.
    ASSERT_EQ(4u, lv.warnings.size());
    EXPECT_EQ(top + " line 8: the prefab \"prefabs/missing.map\" was not found; the rest of the level is read without it",
              lv.warnings[0]);
    EXPECT_NE(std::string::npos, lv.warnings[1].find(top + " line 13: the prefab "));
    EXPECT_NE(std::string::npos, lv.warnings[1].find("broken.map cannot be read as a map (line 2: the entity opened here is not closed)"));
    EXPECT_EQ(top + " line 18: the placement of \"prefabs/good.map\" is skipped, its \"origin\" is not numbers (\"one two three\")",
              lv.warnings[2]);
    EXPECT_EQ(top + " line 23: the placement of \"prefabs/good.map\" is skipped, its \"angles\" is not numbers (\"0 x 0\")",
              lv.warnings[3]);
    ASSERT_EQ(2u, lv.placements.size());
    EXPECT_EQ(29u, lv.placements[1].line);
    int32_t corners[4];
    EXPECT_EQ(1, level_corners(lv, corners, &error));
}

TEST(Level, CyclesAndDeepNestingAreErrorsNamingTheChain)
{
    {
        SCOPED_TRACE("a map placing itself");
        temp_dir dir;
        write_tree(dir, {{"top.map", std::string(world) + place("top.map", "0 0 0")}});
        std::string top = dir.file("top.map");
        level lv;
        std::string error;
        level_error failure;
        // A cycle fails the whole read, unlike a missing or broken prefab, which costs a warning.
        // The failure text gives the chain down to the placement that closes the circle.
        EXPECT_EQ(0, level_read(top.c_str(), nullptr, &lv, &failure));
        EXPECT_EQ(LEVEL_BROKEN, failure.failure);
        EXPECT_EQ("a map places itself: " + top + " line 8 places \"top.map\"", failure.text);
    }
    {
        SCOPED_TRACE("through others");
        temp_dir dir;
        write_tree(dir, {{"top.map", std::string(world) + place("a.map", "0 0 0")},
                         {"a.map", header + place("b.map", "0 0 0")},
                         {"b.map", header + place("A.MAP", "0 0 0")}});
        std::string top = dir.file("top.map");
        level lv;
        std::string error;
        level_error failure;
        EXPECT_EQ(0, level_read(top.c_str(), nullptr, &lv, &failure));
        EXPECT_EQ(0u, failure.text.find("a map places itself: " + top + " line 8 places \"a.map\", "));
        EXPECT_NE(std::string::npos, failure.text.find("a.map line 2 places \"b.map\", "));
        EXPECT_NE(std::string::npos, failure.text.find("b.map line 2 places \"A.MAP\""));
    }
    // The two depths sit on either side of the limit: 32 nested placements are read and 33 are
    // refused.
    for (int depth : {32, 33}) {
        SCOPED_TRACE(depth);
        temp_dir dir;
        // Builds a chain in which the top map places d1, d1 places d2 and so on, with the corner
        // in the last map. Each placement moves its contents by 1 along x, so at depth 32 the
        // corner ends up at x = 32, which shows that every link was applied exactly once.
        std::map<std::string, std::string> files{{"top.map", header + place("d1.map", "1 0 0")}};
        for (int i = 1; i <= depth; i++)
            files["d" + std::to_string(i) + ".map"] =
                header + (i < depth ? place("d" + std::to_string(i + 1) + ".map", "1 0 0")
                                    : node("script_origin", "minimap_corner", "0 0 0"));
        write_tree(dir, files);
        std::string top = dir.file("top.map");
        level lv;
        std::string error;
        level_error failure;
        if (depth == 32) {
            ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
            int32_t corners[4];
            ASSERT_EQ(1, level_corners(lv, corners, &error));
            EXPECT_EQ(32, corners[0]);
        } else {
            EXPECT_EQ(0, level_read(top.c_str(), nullptr, &lv, &failure));
            EXPECT_EQ(LEVEL_BROKEN, failure.failure);
            EXPECT_EQ(0u, failure.text.find("placements nest deeper than 32: " + top + " line 2 places \"d1.map\", "));
            // The chain in the message ends with the placement that goes one too deep, d32 placing
            // d33, so the mapper can see where to cut it.
            EXPECT_NE(std::string::npos, failure.text.find("d32.map line 2 places \"d33.map\""));
        }
    }
}

TEST(Level, UnreadableTopMapIsAnError)
{
    temp_dir dir;
    std::string top = dir.file("none.map");
    level lv;
    level_error failure;
    // A top map that cannot be opened is refused, whereas a missing prefab is a warning: without
    // the top map there is no level to read. The system's error number is kept in the failure, and
    // level_refusal prints it in hexadecimal, so ENOENT, which is 2, shows as 0x00000002.
    EXPECT_EQ(0, level_read(top.c_str(), nullptr, &lv, &failure));
    EXPECT_EQ(LEVEL_TOP_UNREADABLE, failure.failure);
    EXPECT_EQ(MAP_FAILED, failure.status);
    EXPECT_EQ(ENOENT, failure.error);
    EXPECT_EQ("File does not exist or no permission!\n\n" + top + "\n\nError code: 0x00000002",
              level_refusal(top.c_str(), failure));
    // A file that is no map: the reader's problem, or the missing "iwmap"
    // line of any other file (a text, an empty file, a map cut before it).
    const struct {
        // The header is checked before anything else: a lone "}" is reported as a missing header,
        // and as a stray brace only when the header stands above it. Well-formed entities without
        // a header are refused too.
        const char *text, *problem;
    } rows[] = {
        {"iwmap 4\n}\n", "line 2: '}' without an open entity"},
        {"}\n", "line 1: no \"iwmap\" header"},
        {"", "line 1: no \"iwmap\" header"},
        {"iwma", "line 1: no \"iwmap\" header"},
        {"{\n\"classname\" \"worldspawn\"\n}\n", "line 1: no \"iwmap\" header"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        write_file(top, r.text);
        // Clears what the row before left behind, so that the checks below cannot pass on an old
        // failure.
        failure = level_error();
        EXPECT_EQ(0, level_read(top.c_str(), nullptr, &lv, &failure));
        EXPECT_EQ(LEVEL_TOP_NOT_A_MAP, failure.failure);
        EXPECT_EQ(r.problem, failure.text);
        EXPECT_EQ("The file cannot be read as a map: " + std::string(r.problem) + ".\n\n" + top,
                  level_refusal(top.c_str(), failure));
    }
}

// A "model" is a path under the level's root: one that is absolute or
// climbs above the folder it is looked for under is skipped with a warning,
// however it is spelled, and nothing outside the root is opened.
TEST(Level, AModelLeadingOutsideTheRootIsSkipped)
{
    temp_dir dir;
    write_tree(dir, {{"outside.map", header + node("script_origin", "minimap_corner", "1 2 3")},
                     {"level/prefabs/inside.map", header + node("script_origin", "minimap_corner", "4 5 6")}});
    // A file that does exist and can be read, so the rows that lead to it would place it if the
    // path were not refused. A row naming a missing file could not tell a refusal from a failed
    // search.
    const std::string outside = dir.file("outside.map");
    const struct {
        const char *name;
        std::string model;
        bool placed;
    } rows[] = {
        {"absolute", outside, false},
        {"absolute, backslashes", "\\" + outside.substr(1), false},
        {"a drive", "C:/maps/outside.map", false},
        {"climbing out", "../outside.map", false},
        {"climbing out past a folder", "prefabs/../../outside.map", false},
        {"climbing out with backslashes", "prefabs\\..\\..\\outside.map", false},
        {"down and up again", "prefabs/../prefabs/inside.map", true},
        {"a dot", "./prefabs/inside.map", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string top = dir.file("level/top.map");
        write_file(top, std::string(world) + place(r.model, "0 0 0"));
        level lv;
        level_error failure;
        // The counter runs on across tests, so the difference is what matters. One open is the top
        // map alone, which shows that a refused model was turned away by its path and its file
        // never opened; two are the top map and the prefab.
        unsigned long opens = map_file_opens();
        ASSERT_EQ(1, level_read(top.c_str(), dir.file("level").c_str(), &lv, &failure)) << failure.text;
        EXPECT_EQ(r.placed ? 2u : 1u, map_file_opens() - opens);
        EXPECT_EQ(r.placed ? 2u : 1u, lv.placements.size());
        EXPECT_EQ(r.placed ? 0u : 1u, lv.left_out);
        if (!r.placed) {
            ASSERT_EQ(1u, lv.warnings.size());
            EXPECT_EQ(top + " line 8: the placement of \"" + r.model +
                          "\" is skipped, its \"model\" leads outside the level's folder",
                      lv.warnings[0]);
        }
    }
}

#ifndef _WIN32
// A top map reached through a symbolic link from another folder (a level
// linked into a work folder) is read where the file lies: its prefabs are
// found beside it, and one placing the map itself is the cycle it is.
TEST(Level, ALinkedTopMapFindsItsPrefabsWhereItLies)
{
    temp_dir dir;
    // The file keep.txt is there just to make the work folder exist, as the links are created in
    // it. That folder has no prefabs of its own, so a search starting at the link would find
    // nothing.
    write_tree(dir, {{"levels/mp_x/top.map", std::string(world) + place("prefabs/corner.map", "10 0 0")},
                     {"levels/mp_x/prefabs/corner.map", header + node("script_origin", "minimap_corner", "1 2 3")},
                     {"levels/mp_y/top.map", std::string(world) + place("prefabs/self.map", "0 0 0")},
                     {"levels/mp_y/prefabs/self.map", header + place("top.map", "0 0 0")},
                     {"work/keep.txt", ""}});
    // A relative link target is read from the folder the link lies in, hence "../levels". The
    // second row points at the link made by the first, so the rows must run in this order.
    const struct {
        const char *name, *target, *link;
    } rows[] = {
        {"a link to the map", "../levels/mp_x/top.map", "work/top.map"},
        {"a link to a link", "top.map", "work/again.map"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, symlink(r.target, dir.file(r.link).c_str()));
        level lv;
        level_error failure;
        ASSERT_EQ(1, level_read(dir.file(r.link).c_str(), nullptr, &lv, &failure)) << failure.text;
        // The message after << is evaluated only when the check fails, so warnings[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(lv.warnings.empty()) << lv.warnings[0];
        ASSERT_EQ(2u, lv.placements.size());
        EXPECT_EQ(dir.file(r.link), lv.files[0]->path) << "messages name the map as given";
        int32_t corners[4];
        std::string error;
        EXPECT_EQ(1, level_corners(lv, corners, &error)) << error;
        // The placement's 10 plus the corner's 1: the prefab was found and its placement applied.
        EXPECT_EQ(11, corners[0]);
    }
    // The prefab places "top.map", but the level was opened as self.map. The work folder also
    // holds a top.map, the link made above to the other level. The circle is therefore seen only
    // if the link is followed to the real file; the message still names the path as it was given.
    ASSERT_EQ(0, symlink("../levels/mp_y/top.map", dir.file("work/self.map").c_str()));
    level lv;
    level_error failure;
    EXPECT_EQ(0, level_read(dir.file("work/self.map").c_str(), nullptr, &lv, &failure));
    EXPECT_EQ(LEVEL_BROKEN, failure.failure);
    EXPECT_EQ(0u, failure.text.find("a map places itself: " + dir.file("work/self.map") + " line 8 places "
                                    "\"prefabs/self.map\", "))
        << failure.text;
}

// A placed map goes through the door like a top map: a pipe, a device or a
// file that goes on past its size is refused at once, with a warning in the
// door's words, and the rest of the level is read.
TEST(Level, PlacedMapsAreOpenedThroughTheDoor)
{
    temp_dir dir;
    write_tree(dir, {{"prefabs/good.map", header + node("script_origin", "minimap_corner", "1 2 3")}});
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // Were the pipe opened like an ordinary file, this test would hang instead of failing.
    ASSERT_EQ(0, mkfifo(dir.file("prefabs/pipe.map").c_str(), 0666));
    std::filesystem::create_directory(dir.file("prefabs/folder.map"));
    const std::string top = dir.file("top.map");
    write_file(top, std::string(world) + place("prefabs/pipe.map", "0 0 0") + place("prefabs/folder.map", "0 0 0") +
                        place("prefabs/good.map", "0 0 0"));
    level lv;
    level_error failure;
    unsigned long opens = map_file_opens();
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    // The folder adds nothing to the count: it is passed over while the name is looked up, which
    // is why its warning says "not found" and not "cannot be read". The pipe is found and opened,
    // and refused after that.
    EXPECT_EQ(3u, map_file_opens() - opens) << "the top map, the pipe (refused before a byte) and the good map";
    ASSERT_EQ(2u, lv.warnings.size());
    EXPECT_EQ(top + " line 8: the prefab " + dir.file("prefabs/pipe.map") +
                  " cannot be read as a map (not a regular file (a device, a pipe or a socket)); the rest of the "
                  "level is read without it",
              lv.warnings[0]);
    EXPECT_EQ(top + " line 13: the prefab \"prefabs/folder.map\" was not found; the rest of the level is read "
                    "without it",
              lv.warnings[1]);
    EXPECT_EQ(2u, lv.placements.size());
    EXPECT_EQ(2u, lv.left_out);
}
#endif

// Every placement the reader skips is listed with its place, each time it
// is met: what a command names when the path may lie in what was not read.
TEST(Level, EachPlacementLeftOutIsListedWithItsPlace)
{
    temp_dir dir;
    write_tree(dir, {{"prefabs/good.map", std::string(world) + place("prefabs/deeper_missing.map", "0 0 0")}});
    const std::string top = dir.file("top.map");
    write_file(top, std::string(world) + place("prefabs/missing.map", "0 0 0") + place("prefabs/good.map", "1 2 3") +
                        place("prefabs/missing.map", "9 9 9") +
                        "{\n\"classname\" \"misc_prefab\"\n\"origin\" \"0 0 0\"\n}\n" +
                        place("prefabs/good.map", "x y z"));
    level lv;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    std::vector<std::string> texts;
    for (const level_skipped &s : lv.skipped)
        texts.push_back(level_skipped_text(lv, s));
    const std::string good = dir.file("prefabs/good.map");
    EXPECT_EQ((std::vector<std::string>{
                  top + " line 8 places \"prefabs/missing.map\"",
                  top + " line 18 places \"prefabs/missing.map\"",
                  top + " line 23 places a prefab without a \"model\"",
                  top + " line 27 places \"prefabs/good.map\"",
                  good + " line 8 places \"prefabs/deeper_missing.map\" (placed by " + top +
                      " line 13 places \"prefabs/good.map\")",
              }),
              texts);
    EXPECT_EQ(lv.skipped.size(), lv.left_out);
}

} // namespace
