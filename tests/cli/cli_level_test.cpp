// The map commands over a level: a top map and the prefab maps it places.
// has-path, corners, --corners-from, append and replace each on a level
// (path and corners inside a placed prefab, corners as two placements of one
// prefab, a missing prefab, a cycle) beside the same map read alone, the
// preview of a level written in the forms of real maps, and levels and files
// that would cost work without bound or are not maps.
#include "cli_test.h"

#include "io/file_ops.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char world[] = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n}\n}\n";

std::string place(const std::string &model, const std::string &origin, const std::string &extra = "")
{
    return "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model + "\"\n\"origin\" \"" + origin + "\"\n" + extra +
           "}\n";
}

std::string corner(const char *origin)
{
    return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"" + std::string(origin) +
           "\"\n}\n";
}

const std::string light = "{\n\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n}\n";

// The line of the "{" that opens the first entity named as a path node.
size_t first_node_line(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    size_t number = 0, opened = 0;
    while (std::getline(in, line)) {
        number++;
        if (line.rfind("{", 0) == 0)
            opened = number;
        if (line.find("\"targetname\" \"heli_") != std::string::npos)
            return opened;
    }
    return 0;
}

// A level folder: top.map places prefabs/mp/geo.map (written "prefabs/MP/Geo.map", as
// real levels do) at 100 -50 0; the geometry map holds two corners and, when
// with_path, a path this tool appended.
struct geo_level {
    temp_dir dir;
    std::string top, geo;
    std::string named;  // the geometry map as messages name it
    geo_level(bool with_path)
    {
        fs::create_directories(fs::path(dir.path) / "prefabs" / "mp");
        top = dir.file("top.map");
        geo = dir.file("prefabs/mp/geo.map");
        write_file(geo, std::string(world) + corner("-2048.7 1024 0") + corner("4096 -512.9 8"));
        if (with_path) {
            EXPECT_EQ(0, run_cli({"append", geo.c_str()}).status);
        }
        write_file(top, std::string(world) + light + place("prefabs/MP/Geo.map", "100 -50 0"));
        named = geo;  // the folder's own spelling, found ignoring case on every platform
    }
    // "top.map line 12 places ..." for the geometry map.
    std::string chain() const { return top + " line 12 places \"prefabs/MP/Geo.map\""; }
};

// top.map places a one-corner prefab twice, as stock levels do, and names a
// prefab nobody has.
struct corner_level {
    temp_dir dir;
    std::string top, prefab;
    corner_level()
    {
        fs::create_directories(fs::path(dir.path) / "prefabs");
        top = dir.file("top.map");
        prefab = dir.file("prefabs/corner.map");
        write_file(prefab, std::string(world) + corner("0 0 0"));
        write_file(top, std::string(world) + place("prefabs/corner.map", "-17536 4320 240") +
                            place("prefabs\\corner.map", "1232 -14448 240", "\"angles\" \"0 45 0\"\n") +
                            place("prefabs/lamp_missing.map", "0 0 0"));
    }
};

// The warning the reader gives for corner_level's missing prefab.
std::string missing_warning(const std::string &top)
{
    return "tessaline: warning: " + top +
           " line 19: the prefab \"prefabs/lamp_missing.map\" was not found; the rest of the level is read without "
           "it\n";
}

// How many times word stands in text.
size_t times_in(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// has-path's refusal where one placement of the level was left out.
std::string not_known(const std::string &top)
{
    return "tessaline: The level cannot be read: 1 placement was left out (see the warnings), so whether it holds "
           "a path is not known.\n\n" + top + "\n";
}

// a.map places b.map, which places a.map again.
struct cycle_level {
    temp_dir dir;
    std::string top, other;
    cycle_level()
    {
        top = dir.file("a.map");
        other = dir.file("b.map");
        write_file(top, std::string(world) + place("b.map", "0 0 0"));
        write_file(other, std::string(world) + place("a.map", "0 0 0"));
    }
    // The one refusal of this level, whichever command reads it.
    std::string refusal() const
    {
        return "tessaline: The level cannot be read: a map places itself: " + top + " line 8 places \"b.map\", " +
               dir.path + "/b.map line 8 places \"a.map\".\n\n" + top + "\n";
    }
};

TEST(CliLevel, HasPath)
{
    geo_level with(true), without(false);
    corner_level corners;
    cycle_level cycle;
    const std::string geo_text = read_file(with.geo);
    const std::string other_root = without.dir.file("prefabs");
    const struct {
        const char *name;
        int status;
        std::string out, err;
        std::vector<const char *> args;
    } cases[] = {
        {"path in the placed geometry map", 0,
         "has a path\n" + with.named + " line " + std::to_string(first_node_line(geo_text)) + " (placed by " +
             with.chain() + ")\n",
         "", {"has-path", with.top.c_str()}},
        {"the geometry map alone", 0, "has a path\n", "", {"has-path", with.geo.c_str()}},
        {"level without a path", 1, "no path\n", "", {"has-path", without.top.c_str()}},
        {"missing prefab: whether the level holds a path is not known", 2, "",
         missing_warning(corners.top) + not_known(corners.top), {"has-path", corners.top.c_str()}},
        {"cycle", 2, "", cycle.refusal(), {"has-path", cycle.top.c_str()}},
        {"prefabs under another root: none found, so not known", 2, "",
         "tessaline: warning: " + with.top +
             " line 12: the prefab \"prefabs/MP/Geo.map\" was not found; the rest of the level is read without it\n" +
             not_known(with.top),
         {"has-path", with.top.c_str(), "--prefabs", other_root.c_str()}},
        {"prefabs under the given root", 0,
         "has a path\n" + with.named + " line " + std::to_string(first_node_line(geo_text)) + " (placed by " +
             with.chain() + ")\n",
         "", {"has-path", with.top.c_str(), "--prefabs", with.dir.path.c_str()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cli_result r = run_cli(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(CliLevel, Corners)
{
    geo_level geo(false);
    corner_level corners;
    cycle_level cycle;
    const struct {
        const char *name;
        int status;
        std::string out, err;
        std::vector<const char *> args;
    } cases[] = {
        {"corners in the placed geometry map, moved by its origin", 0,
         "--x1 -1948 --y1 974 --x2 4196 --y2 -562\n", "", {"corners", geo.top.c_str()}},
        {"the geometry map alone", 0, "--x1 -2048 --y1 1024 --x2 4096 --y2 -512\n", "",
         {"corners", geo.geo.c_str()}},
        {"two placements of one corner prefab, one missing prefab", 0,
         "--x1 -17536 --y1 4320 --x2 1232 --y2 -14448\n", missing_warning(corners.top),
         {"corners", corners.top.c_str()}},
        {"the corner prefab alone", 1, "",
         "tessaline: Found 1 minimap corner in the map, 2 are needed (\"script_origin\" entities whose "
         "\"targetname\" is \"minimap_corner\"). It is on line 8.\n\n" +
             corners.prefab + "\n",
         {"corners", corners.prefab.c_str()}},
        {"cycle", 1, "", cycle.refusal(), {"corners", cycle.top.c_str()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cli_result r = run_cli(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(CliLevel, CornersFromALevel)
{
    corner_level corners;
    cli_result from_level = run_cli({"print", "--corners-from", corners.top.c_str()});
    cli_result given = run_cli({"print", "--x1", "-17536", "--y1", "4320", "--x2", "1232", "--y2", "-14448"});
    EXPECT_EQ(0, from_level.status);
    EXPECT_EQ(missing_warning(corners.top), from_level.err);
    EXPECT_EQ(given.out, from_level.out);
    EXPECT_NE(run_cli({"print"}).out, from_level.out);

    cycle_level cycle;
    cli_result refused = run_cli({"print", "--corners-from", cycle.top.c_str()});
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("", refused.out);
    EXPECT_EQ(cycle.refusal(), refused.err);
}

TEST(CliLevel, AppendRefusesAPathAnywhereInTheLevel)
{
    geo_level with(true), without(false);
    corner_level corners;
    cycle_level cycle;
    const std::string geo_text = read_file(with.geo);
    const struct {
        const char *name;
        const std::string *map;
        int status;
        std::string err;
    } cases[] = {
        {"path in the placed geometry map", &with.top, 1,
         "tessaline: The level already has a heli path, in the prefab " + with.named + " line " +
             std::to_string(first_node_line(geo_text)) + " (placed by " + with.chain() +
             "). Nothing was written.\n\n" + with.top + "\n"},
        {"the geometry map alone holds one", &with.geo, 1,
         "tessaline: Map file already has a heli path!\n\n" + with.geo + "\n"},
        {"cycle", &cycle.top, 1, cycle.refusal()},
        {"level without a path", &without.top, 0, ""},
        {"missing prefab: the path may lie in it", &corners.top, 1,
         missing_warning(corners.top) +
             "tessaline: The level's heli path may lie in a prefab that cannot be read (see the warnings): " +
             corners.top + " line 19 places \"prefabs/lamp_missing.map\". Nothing was written; append --force "
             "appends the path all the same.\n\n" + corners.top + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_file(*c.map);
        cli_result r = run_cli({"append", c.map->c_str()});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        if (c.status == 0) {
            EXPECT_NE(before, read_file(*c.map));
            EXPECT_EQ(0u, read_file(*c.map).find(before)) << "appended after the map";
        } else {
            EXPECT_EQ(before, read_file(*c.map));
        }
    }
    EXPECT_EQ(geo_text, read_file(with.geo)) << "a prefab is never written";

    // --force goes ahead past the prefab that cannot be read, never past a path.
    const std::string before = read_file(corners.top);
    cli_result forced = run_cli({"append", corners.top.c_str(), "--force"});
    EXPECT_EQ(0, forced.status) << forced.err;
    EXPECT_EQ(missing_warning(corners.top), forced.err);
    EXPECT_EQ(0u, read_file(corners.top).find(before + "\r\n// Circle path node 1\r\n"));
    const std::string with_top = read_file(with.top);
    EXPECT_EQ(1, run_cli({"append", with.top.c_str(), "--force"}).status);
    EXPECT_EQ(with_top, read_file(with.top));
}

TEST(CliLevel, ReplaceLeavesAPrefabsPathToThatPrefab)
{
    geo_level with(true), without(false);
    cycle_level cycle;
    const std::string geo_text = read_file(with.geo);
    // The top map holds a path of its own as well (appended while its
    // prefabs were looked for elsewhere, forced past the one not found):
    // the prefab's still refuses.
    geo_level both(true);
    ASSERT_EQ(0, run_cli({"append", both.top.c_str(), "--prefabs", without.dir.file("prefabs").c_str(), "--force"})
                     .status);
    const struct {
        const char *name;
        const std::string *map;
        int status;
        std::string out, err;
    } cases[] = {
        {"path in the placed geometry map", &with.top, 1, "",
         "tessaline: The level's heli path lies inside the prefab " + with.named + " line " +
             std::to_string(first_node_line(geo_text)) + " (placed by " + with.chain() +
             "); run replace on that file: tessaline replace " + with.named + "\nNothing was changed.\n\n" + with.top +
             "\n"},
        {"the map's own path and the prefab's", &both.top, 1, "",
         "tessaline: The level's heli path lies inside the prefab " + both.named + " line " +
             std::to_string(first_node_line(geo_text)) + " (placed by " + both.chain() +
             "); run replace on that file: tessaline replace " + both.named + "\nNothing was changed.\n\n" + both.top +
             "\n"},
        {"cycle", &cycle.top, 1, "", cycle.refusal()},
        {"level without a path: the path is added", &without.top, 0,
         "removed 0 path entities, added 29; the previous map is kept as " + without.top + ".bak\n", ""},
        {"the geometry map alone: its own path is replaced", &with.geo, 0,
         "removed 29 path entities, added 29; the previous map is kept as " + with.geo + ".bak\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_file(*c.map);
        cli_result r = run_cli({"replace", c.map->c_str()});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        if (c.status != 0) {
            EXPECT_EQ(before, read_file(*c.map));
            EXPECT_FALSE(exists(*c.map + ".bak"));
        } else {
            EXPECT_EQ(before, read_file(*c.map + ".bak"));
        }
    }
}

// The level_forms fixture, written as the game's maps are (CR LF, layer,
// guid, contents, smoothing and toolFlags lines, every vertex form): the
// preview draws all of its 10 brushes and 14 patches (a brush one polygon,
// a patch four cells), without a word. Beside it, the level of broken
// geometry gets one warning that counts each cause and names its first.
TEST(CliLevel, PreviewOfALevelInTheFormsOfRealMaps)
{
    const std::string forms = fixture_dir() + "/level_forms";
    const std::string top = forms + "/top.map", top_invalid = forms + "/top_invalid.map";
    const std::string prefab_invalid = forms + "/prefabs/mp/forms_invalid.map";
    temp_dir dir;
    const std::string svg = dir.file("forms.svg");
    cli_result r = run_cli({"preview", svg.c_str(), "--level", top.c_str(), "--x1", "-300", "--y1", "200", "--x2",
                            "4000", "--y2", "-600"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string text = read_file(svg);
    size_t polygons = 0;
    for (size_t group = text.find("<g class=\"level\""); group != std::string::npos;
         group = text.find("<g class=\"level\"", group + 1))
        for (size_t at = text.find("<polygon", group); at < text.find("</g>", group); at = text.find("<polygon", at + 1))
            polygons++;
    EXPECT_EQ(10u + 14 * 4, polygons);

    const std::string svg_invalid = dir.file("forms_invalid.svg");
    r = run_cli({"preview", svg_invalid.c_str(), "--level", top_invalid.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("tessaline: warning: 5 brushes and 4 patches could not be drawn: 3 brushes with no volume, the first at " +
                  top_invalid + ":9; 1 brush with a number that cannot be read, at " + prefab_invalid +
                  ":30; 1 brush with a coordinate beyond 1000000, at " + prefab_invalid +
                  ":41; 1 patch with no area, at " + prefab_invalid +
                  ":131; 2 patches whose rows do not match their size lines, the first at " + prefab_invalid +
                  ":62; 1 patch with a number that cannot be read, at " + prefab_invalid + ":114\n",
              r.err);
}

// Every command reads each file of a level once, through the door, however
// often it is placed and however many options name the map; its warnings
// are printed once. The door counts its opens: the level's two files, and
// for the preview the SVG's name, which the writer looks at before it
// writes.
TEST(CliLevel, EachFileOfALevelIsOpenedOncePerCommand)
{
    temp_dir dir;
    fs::create_directories(fs::path(dir.path) / "prefabs");
    const std::string top = dir.file("top.map"), prefab = dir.file("prefabs/corner.map");
    write_file(prefab, std::string(world) + corner("0 0 0"));
    write_file(top, std::string(world) + place("prefabs/corner.map", "-17536 4320 240") +
                        place("prefabs\\corner.map", "1232 -14448 240") + place("prefabs/corner.map", "x"));
    const std::string skipped = "tessaline: warning: " + top +
                                " line 18: the placement of \"prefabs/corner.map\" is skipped, its \"origin\" is not "
                                "numbers (\"x\")\n";
    const std::string svg = dir.file("out.svg");
    const struct {
        const char *name;
        std::vector<const char *> args;
        unsigned long opens;
    } rows[] = {
        {"corners", {"corners", top.c_str()}, 2},
        {"--corners-from", {"print", "--corners-from", top.c_str()}, 2},
        {"check", {"check", top.c_str()}, 2},
        {"preview --level and --corners-from on one map", {"preview", svg.c_str(), "--level", top.c_str(),
                                                          "--corners-from", top.c_str(), "--force"}, 3},
        {"has-path", {"has-path", top.c_str()}, 2},
        {"settings", {"settings", top.c_str()}, 2},
        {"append", {"append", top.c_str()}, 2},
        {"replace", {"replace", top.c_str()}, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        unsigned long before = map_file_opens();
        cli_result got = run_cli(r.args);
        EXPECT_EQ(r.opens, map_file_opens() - before) << got.err;
        EXPECT_EQ(1u, times_in(got.err, skipped)) << got.err;
    }
}

// A "model" that names a file outside the level (absolutely, or climbing
// out with "..") is never opened, however endless that file is: such
// placements are one warning per file, and has-path, which then cannot
// know, says so.
TEST(CliLevel, AModelOutsideTheLevelIsNeverRead)
{
    temp_dir dir;
    const std::string top = dir.file("top.map");
    std::string climb;
    for (const char *p = dir.path.c_str(); *p; p++)
        climb += *p == '/' ? "../" : "";
    climb += "proc/self/pagemap";
    write_file(top, std::string(world) + place("/proc/self/pagemap", "0 0 0") + place(climb, "0 0 0") +
                        corner("1 2 0") + corner("3 4 0"));
    const std::string warnings = "tessaline: warning: 2 placements in " + top +
                                 " are skipped: their \"model\" leads outside the level's folder; the first on "
                                 "line 8, of \"/proc/self/pagemap\"\n";
    unsigned long opens = map_file_opens();
    cli_result r = run_cli({"corners", top.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("--x1 1 --y1 2 --x2 3 --y2 4\n", r.out);
    EXPECT_EQ(warnings, r.err);
    r = run_cli({"has-path", top.c_str()});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(warnings +
                  "tessaline: The level cannot be read: 2 placements were left out (see the warnings), so whether it "
                  "holds a path is not known.\n\n" + top + "\n",
              r.err);
    EXPECT_EQ(2u, map_file_opens() - opens) << "the top map alone, once per command";
}

// --- Names and what messages quote ---

// Writes each file of a tree under folder (names UTF-8 on every platform).
void write_files(const std::string &folder, const std::map<std::string, std::string> &files)
{
    for (const auto &f : files) {
        fs::path path = fs::u8path(folder + "/" + f.first);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << f.second;
    }
}

// Every file under folder, by its name relative to it, with its bytes.
std::map<std::string, std::string> files_under(const std::string &folder)
{
    std::map<std::string, std::string> files;
    const fs::path root = fs::u8path(folder);
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().lexically_relative(root).generic_u8string()] = bytes.str();
    }
    return files;
}

// A placed map's name matches by Unicode's simple case folding on every
// platform, so the level answers alike on Linux and on Windows; where two
// files match one name (a level unpacked on Linux), the level says which it
// took and the exact spelling wins. Nothing is written.
TEST(CliLevel, NamesMatchIgnoringCaseAsWindowsMatchesThem)
{
    temp_dir dir;
    const std::string corners_a = corner("-2048 1024 0") + corner("4096 -512 8");
    const std::string corners_b = corner("1 2 0") + corner("3 4 0");
    std::map<std::string, std::string> tree = {
        {"unicode/top.map", std::string(world) + place("prefabs/ünÏCODE 预制/角.MAP", "100 -50 0")},
        {"unicode/prefabs/ÜnïCode 预制/角.map", std::string(world) + corners_a},
    };
#ifndef _WIN32
    // Windows keeps no two names that differ only by case in one folder.
    tree["twins/exact.map"] = std::string(world) + place("prefabs/lamp.map", "0 0 0");
    tree["twins/neither.map"] = std::string(world) + place("prefabs/Lamp.map", "0 0 0");
    tree["twins/prefabs/lamp.map"] = std::string(world) + corners_a;
    tree["twins/prefabs/LAMP.map"] = std::string(world) + corners_b;
#endif
    write_files(dir.path, tree);
    const std::string p = dir.path + "/";
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        bool twins_only;
    } rows[] = {
        {"corners through a Unicode name in another case", {"corners", p + "unicode/top.map"}, 0,
         "--x1 -1948 --y1 974 --x2 4196 --y2 -562\n", "", false},
        {"has-path reads the same prefab", {"has-path", p + "unicode/top.map"}, 1, "no path\n", "", false},
        {"twins: the exact spelling wins", {"corners", p + "twins/exact.map"}, 0,
         "--x1 -2048 --y1 1024 --x2 4096 --y2 -512\n",
         "tessaline: warning: " + p + "twins/exact.map line 8: \"lamp.map\" matches " + p + "twins/prefabs/lamp.map and " +
             p + "twins/prefabs/LAMP.map, which differ only by case; " + p + "twins/prefabs/lamp.map is used\n",
         true},
        {"twins, neither spelled so: the first in byte order", {"corners", p + "twins/neither.map"}, 0,
         "--x1 1 --y1 2 --x2 3 --y2 4\n",
         "tessaline: warning: " + p + "twins/neither.map line 8: \"Lamp.map\" matches " + p +
             "twins/prefabs/LAMP.map and " + p + "twins/prefabs/lamp.map, which differ only by case; " + p +
             "twins/prefabs/LAMP.map is used\n",
         true},
    };
    const auto before = files_under(dir.path);
    for (const auto &row : rows) {
#ifdef _WIN32
        if (row.twins_only)
            continue;
#endif
        SCOPED_TRACE(row.name);
        std::vector<const char *> args;
        for (const std::string &arg : row.args)
            args.push_back(arg.c_str());
        cli_result r = run_cli(args);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ(row.out, r.out);
        EXPECT_EQ(row.err, r.err);
        EXPECT_EQ(before, files_under(dir.path));
    }
}

// Whatever a map or the user wrote is quoted with its control characters
// escaped, in refusals, warnings and findings alike, and a '%' in it is
// text, never a conversion: no terminal sequence of a hostile map reaches
// the terminal, and nothing is written.
TEST(CliLevel, MessagesQuoteWhatWasWrittenWithItsControlCharactersEscaped)
{
    temp_dir dir;
    const std::string esc = "\x1b";
    write_files(dir.path,
                {{"corner.map", std::string(world) + corner("\x1b[2J%n%n%s 0 0") + corner("1 2 0")},
                 {"model.map", std::string(world) + place("prefabs/\x1b]0;owned\x07.map", "0 0 0") +
                                   place("prefabs/x.map", "1 2 \x1b[5m") + corner("0 0 0") + corner("5 5 0")},
                 {"check.map", std::string(world) +
                                   "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_loop_start\"\n"
                                   "\"target\" \"\x1b[31mloop\"\n\"origin\" \"0 0 0\"\n}\n"},
                 {"hand.map", std::string(world) +
                                  "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_path_crash1\"\n"
                                  "\"target\" \"%n\x1b[2J\"\n\"origin\" \"0 0 0\"\n}\n"
                                  "{\n\"classname\" \"info_null\"\n\"targetname\" \"%n\x1b[2J\"\n"
                                  "\"origin\" \"0 0 0\"\n}\n"},
                 {"value.map", std::string(world) + place("prefabs/x.map", "1 2 \x1b[2J\x07")}});
    const std::string p = dir.path + "/";
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out, err;  // err: the whole of it; a finding: one line of out
    } rows[] = {
        {"a corner's origin in a refusal", {"corners", p + "corner.map"}, 1, "",
         "tessaline: The map's minimap corners cannot be used: the minimap corner on line 8 has no usable origin "
         "(\"\\x1b[2J%n%n%s 0 0\")\n\n" + p + "corner.map\n"},
        {"a model and an origin in warnings", {"corners", p + "model.map"}, 0, "--x1 0 --y1 0 --x2 5 --y2 5\n",
         "tessaline: warning: " + p + "model.map line 8: the prefab \"prefabs/\\x1b]0;owned\\x07.map\" was not "
         "found; the rest of the level is read without it\ntessaline: warning: " + p + "model.map line 13: the "
         "placement of \"prefabs/x.map\" is skipped, its \"origin\" is not numbers (\"1 2 \\x1b[5m\")\n"},
        {"a target in a finding", {"check", p + "check.map"}, 1,
         "check.map:8: error: \"target\" \"\\x1b[31mloop\" names no entity of the level\n",
         "tessaline: warning: 1 brush could not be drawn: 1 brush with no volume, at " + p + "check.map:4\n"},
        {"a path placed by hand, refused by replace", {"replace", p + "hand.map"}, 1, "",
         "tessaline: The map holds a helicopter path that this tool did not write: the path node "
         "\"heli_path_crash1\" on line 8 leads to \"%n\\x1b[2J\", which is not a node of this tool's path; "
         "replace --hand-made replaces a path placed by hand. Nothing was changed.\n\n" + p + "hand.map\n"},
        {"a value in has-path's warning", {"has-path", p + "value.map"}, 2, "",
         "tessaline: warning: " + p + "value.map line 8: the placement of \"prefabs/x.map\" is skipped, its "
         "\"origin\" is not numbers (\"1 2 \\x1b[2J\\x07\")\ntessaline: The level cannot be read: 1 placement "
         "was left out (see the warnings), so whether it holds a path is not known.\n\n" + p + "value.map\n"},
        {"a map name that the user typed", {"has-path", p + "missing\x1b[2J.map"}, 2, "",
         "tessaline: File does not exist or no permission!\n\n" + p +
             "missing\\x1b[2J.map\n\nError code: 0x00000002\n"},
        {"an option that the user typed", {"corners", p + "corner.map", "--\x1b[2J"}, 2, "",
         "tessaline: unknown option '--\\x1b[2J' for 'corners' (try 'tessaline --help')\n"},
    };
    const auto before = files_under(dir.path);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<const char *> args;
        for (const std::string &arg : row.args)
            args.push_back(arg.c_str());
        cli_result r = run_cli(args);
        EXPECT_EQ(row.status, r.status);
        if (row.args[0] == "check")
            EXPECT_NE(std::string::npos, r.out.find(row.out)) << r.out;
        else
            EXPECT_EQ(row.out, r.out);
        EXPECT_EQ(row.err, r.err);
        for (const std::string *text : {&r.out, &r.err})
            for (char c : *text)
                EXPECT_TRUE(c == '\n' || (unsigned char)c >= 0x20) << "a raw control character in " << *text;
        EXPECT_EQ(std::string::npos, (r.out + r.err).find(esc));
        EXPECT_EQ(before, files_under(dir.path));
    }
}

// A point entity of a path: a script_origin named name, led to target.
std::string node(const std::string &name, const std::string &target, const std::string &origin)
{
    return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"" + name + "\"\n" +
           (target.empty() ? "" : "\"target\" \"" + target + "\"\n") + "\"origin\" \"" + origin + "\"\n}\n";
}

// A whole path whose loop is heli_loop_start at (-r, -r) and three nodes at
// the other corners of the square of side 2r, all at height 1000; a start,
// the dest, crash and leave nodes lie near the middle. r as written.
std::string square_path(const std::string &r)
{
    const std::string m = "-" + r;
    return node("heli_loop_start", "sq1", m + " " + m + " 1000") + node("sq1", "sq2", r + " " + m + " 1000") +
           node("sq2", "sq3", r + " " + r + " 1000") + node("sq3", "sq1", m + " " + r + " 1000") +
           node("heli_start", "centre", "0 300 800") + node("heli_dest", "centre", "50 50 800") +
           node("centre", "", "0 0 800") +
           node("heli_crash_start", "crash", "0 0 900") + node("crash", "", "90 90 0") +
           node("heli_leave", "", "500 500 800");
}

// The path of square_path(100) with starts heli_start entities leading into
// one chain of length nodes c0 .. c(length-1) that ends at "centre" (or,
// with back >= 0, leads from its last node back to c(back)); start i enters
// the chain at c(i % length).
std::string shared_chain(int starts, int length, int back)
{
    std::string text = square_path("100");
    for (int i = 0; i < length; i++) {
        const std::string next = i + 1 < length ? "c" + std::to_string(i + 1)
                                 : back >= 0   ? "c" + std::to_string(back)
                                               : "centre";
        text += node("c" + std::to_string(i), next, std::to_string(10 * i) + " 20 800");
    }
    for (int i = 0; i < starts; i++)
        text += node("heli_start", "c" + std::to_string(i % length), std::to_string(-10 * i) + " 400 800");
    return text;
}

// n placements of model, each with the given origin.
std::string places(int n, const std::string &model, const std::string &origin, const std::string &extra = "")
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += place(model, origin, extra);
    return text;
}

// Every regular file under folder, by its path below it, with its bytes.
std::map<std::string, std::string> tree_of(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).generic_string()] = read_file(e.path().string());
    return files;
}

// Levels that would cost work without bound, and files that are not maps:
// each row a folder of maps (CR LF), one command on it, the exact exit,
// output and messages ("@" stands for the folder), and every file of the
// folder as it was afterwards. Only a replace that succeeds changes its map
// (the old one kept as MAP.bak, a prefix of the new); nothing else is
// written, no backup or temporary file is left.
TEST(CliLevel, BoundedWorkAndFilesThatAreNotMaps)
{
    const std::string header = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n";
    // 1,000 placements whose origin is not numbers, 1,100 times over:
    // 1.1 million placements, each counted though none is placed.
    const std::string bad_leaf = header + places(1000, "lamp.map", "x y z");
    const std::string long_value(1 << 20, 'x');
    const std::string nuls(1 << 20, '\0');
    const std::string replaced = "removed 0 path entities, added 29; the previous map is kept as @/top.map.bak\n";
    const std::string no_header = "tessaline: The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n@/";
    auto not_known = [](const char *count) {
        return "tessaline: The level cannot be read: " + std::string(count) +
               " left out (see the warnings), so whether it holds a path is not known.\n\n@/top.map\n";
    };
    const std::string limit =
        "tessaline: The level cannot be read: the level grows past 1000000 placements, more than any level holds: "
        "@/top.map line 50 places \"mid.map\", @/mid.map line 495 places \"leaf.map\", @/leaf.map line 4450 places "
        "\"lamp.map\".\n\n@/top.map\n";
    const std::string skipped_warning =
        "tessaline: warning: 1,000 placements in @/leaf.map are skipped: their \"origin\" is not numbers; the first "
        "on line 5, of \"lamp.map\" (\"x y z\") (placed by @/top.map line 5 places \"leaf.map\")\n";
    const std::string scale_warning =
        "tessaline: warning: 2 placements in @/top.map are skipped: their \"modelscale\" is not above 0; the first "
        "on line 5, of \"path.map\" (\"0\")\n";
    const std::string corners = node("minimap_corner", "", "-1000.9 -1000.9 0") +
                                node("minimap_corner", "", "1000.9 1000.9 0");
    struct row {
        const char *name;
        std::map<std::string, std::string> files;
        std::vector<std::string> args;  // the command, then files of the folder
        int status;
        std::string out, err;
        const char *changed;  // the one map a replace rewrites, or null
    } rows[] = {
        {"starts entering one chain at every node: each walked to its end",
         {{"top.map", header + shared_chain(24, 12, -1)}}, {"check", "top.map"}, 0, "", "", nullptr},
        {"a shared chain that loops back: every start told where",
         {{"top.map", header + shared_chain(3, 4, 1)}}, {"check", "top.map"}, 1,
         "top.map:86: error: the chain from this \"heli_start\" loops back to \"c1\" "
         "(top.map:68) without reaching \"centre\" (top.map:41), where \"heli_dest\" leads: the level hangs while loading\n"
         "top.map:92: error: the chain from this \"heli_start\" loops back to \"c1\" "
         "(top.map:68) without reaching \"centre\" (top.map:41), where \"heli_dest\" leads: the level hangs while loading\n"
         "top.map:98: error: the chain from this \"heli_start\" loops back to \"c1\" "
         "(top.map:68) without reaching \"centre\" (top.map:41), where \"heli_dest\" leads: the level hangs while loading\n",
         "", nullptr},
        {"has-path: skipped placements fanned out past the limit",
         {{"top.map", header + places(11, "mid.map", "0 0 0")}, {"mid.map", header + places(100, "leaf.map", "0 0 0")},
          {"leaf.map", bad_leaf}},
         {"has-path", "top.map"}, 2, "", limit, nullptr},
        {"check: skipped placements fanned out past the limit",
         {{"top.map", header + places(11, "mid.map", "0 0 0")}, {"mid.map", header + places(100, "leaf.map", "0 0 0")},
          {"leaf.map", bad_leaf}},
         {"check", "top.map"}, 2, "", limit, nullptr},
        {"skipped placements below the limit: one warning for the file",
         {{"top.map", header + places(10, "leaf.map", "0 0 0")}, {"leaf.map", bad_leaf}}, {"has-path", "top.map"}, 2,
         "", skipped_warning + not_known("10000 placements were"), nullptr},
        {"replace: a pair line of a mebibyte",
         {{"top.map", header + "{\n\"classname\" \"info_null\"\n\"note\" \"" + long_value + "\"\n}\n"}},
         {"replace", "top.map"}, 0, replaced, "", "top.map"},
        {"replace: a line of a mebibyte of NULs, as a crash leaves",
         {{"top.map", header + nuls + "\n"}}, {"replace", "top.map"}, 0, replaced, "", "top.map"},
        {"has-path: the pair line of a mebibyte",
         {{"top.map", header + "{\n\"classname\" \"info_null\"\n\"note\" \"" + long_value + "\"\n}\n"}},
         {"has-path", "top.map"}, 1, "no path\n", "", nullptr},
        {"replace: a shopping list", {{"list.txt", "milk\neggs\nbread\n"}}, {"replace", "list.txt"}, 1, "",
         no_header + "list.txt\n", nullptr},
        {"replace: an empty file", {{"empty.map", ""}}, {"replace", "empty.map"}, 1, "", no_header + "empty.map\n",
         nullptr},
        {"replace: NULs only", {{"nuls.map", nuls}}, {"replace", "nuls.map"}, 1, "", no_header + "nuls.map\n",
         nullptr},
        {"corners at 1000.9 hold loop nodes at 1000.5",
         {{"top.map", header + corners + square_path("1000.5")}}, {"check", "top.map"}, 0, "", "", nullptr},
        {"a loop node past the corners is told",
         {{"top.map", header + corners + square_path("1001")}}, {"check", "top.map"}, 0,
         "top.map:21: warning: loop node \"sq1\" at 1001 -1001 lies outside the minimap corners "
         "(-1000.9 -1000.9, 1000.9 1000.9)\n"
         "top.map:27: warning: loop node \"sq2\" at 1001 1001 lies outside the minimap corners "
         "(-1000.9 -1000.9, 1000.9 1000.9)\n"
         "top.map:33: warning: loop node \"sq3\" at -1001 1001 lies outside the minimap corners "
         "(-1000.9 -1000.9, 1000.9 1000.9)\n",
         "", nullptr},
        {"has-path: modelscale 0 and below skip the placement",
         {{"top.map", header + place("path.map", "0 0 0", "\"modelscale\" \"0\"\n") +
                          place("path.map", "0 0 0", "\"modelscale\" \"-1\"\n")},
          {"path.map", header + square_path("100")}},
         {"has-path", "top.map"}, 2, "", scale_warning + not_known("2 placements were"), nullptr},
        {"check: modelscale 0 leaves the prefab's path out",
         {{"top.map", header + place("path.map", "0 0 0", "\"modelscale\" \"0\"\n") +
                          place("path.map", "0 0 0", "\"modelscale\" \"-1\"\n")},
          {"path.map", header + square_path("100")}},
         {"check", "top.map"}, 1,
         "top.map:1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", \"heli_dest\", "
         "\"heli_crash_start\" or \"heli_leave\" node)\n",
         scale_warning, nullptr},
        {"a placed text file is not a map",
         {{"top.map", header + place("list.map", "0 0 0")}, {"list.map", "milk\neggs\n"}}, {"has-path", "top.map"}, 2,
         "",
         "tessaline: warning: @/top.map line 5: the prefab @/list.map is not a map (no \"iwmap\" header); the rest of "
         "the level is read without it\n" + not_known("1 placement was"),
         nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        auto at = [&](std::string text) {
            for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + dir.path.size()))
                text.replace(i, 1, dir.path);
            return text;
        };
        std::map<std::string, std::string> before;
        for (const auto &f : r.files)
            write_file(dir.file(f.first.c_str()), before[f.first] = crlf(f.second));
        std::vector<std::string> args = {r.args[0]};  // the command, then files of the folder
        for (size_t i = 1; i < r.args.size(); i++)
            args.push_back(dir.file(r.args[i].c_str()));
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        cli_result got = run_cli(argv);
        EXPECT_EQ(r.status, got.status);
        EXPECT_EQ(at(r.out), got.out);
        EXPECT_EQ(at(r.err), got.err);
        std::map<std::string, std::string> after = tree_of(dir.path);
        if (r.changed) {
            const std::string map = r.changed, now = after[map];
            EXPECT_EQ(before[map], after[map + ".bak"]) << "the old map kept as the backup";
            EXPECT_GT(now.size(), before[map].size());
            EXPECT_EQ(0, now.compare(0, before[map].size(), before[map])) << "the old map a prefix of the new";
            after.erase(map + ".bak");
            after[map] = before[map];
        }
        EXPECT_TRUE(before == after) << "files changed, added or removed";
    }
}

} // namespace
