// settings MAP: a generated path written as a prefab or appended to the
// fixture level, saved again the level editor's way, and read back into
// options that print the same path; the fixture level without such a path
// (no path, one placed by hand, one changed by hand, no corners), and maps
// that cannot be read.
#include "cli_test.h"

#include "common/test_support.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The fixture level: CR LF, two minimap corners, a ground slab, a column
// whose top is 745.5 inside the corners, and taller shapes that do not
// count (outside the corners, touching their edge, a clip brush, trigger
// brushes, a turned block whose bounds alone reach over a corner).
std::string settings_fixture()
{
    return read_file(fixture_dir() + "/settings_level.map");
}

const char fixture_told[] = "--x1 -1024 --y1 -1536 --x2 2048 --y2 1024 --zmax 746\n";

std::vector<std::string> words_of(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

cli_result run_words(std::vector<std::string> words)
{
    std::vector<const char *> args;
    for (const std::string &w : words)
        args.push_back(w.c_str());
    return run_cli(args);
}

// What print writes for options.
std::string printed(const std::vector<std::string> &options)
{
    std::vector<std::string> words{"print"};
    words.insert(words.end(), options.begin(), options.end());
    cli_result r = run_words(words);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

enum path_home { AS_PREFAB, APPENDED_TO_LEVEL, IN_A_PLACED_PREFAB };

// Writes the path of options where home says, saves it again the level
// editor's way, and returns the map that settings reads.
std::string write_path(const temp_dir &dir, path_home home, const std::vector<std::string> &options)
{
    std::string map = dir.file("level.map"), written = map;
    if (home == IN_A_PLACED_PREFAB) {
        fs::create_directories(dir.file("prefabs"));
        written = dir.file("prefabs/path.map");
        write_file(map, settings_fixture() + crlf("{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/path.map\"\n"
                                                  "\"origin\" \"0 0 0\"\n}\n"));
    } else if (home == APPENDED_TO_LEVEL) {
        write_file(map, settings_fixture());
    }
    std::vector<std::string> words{home == APPENDED_TO_LEVEL ? "append" : "prefab", written};
    words.insert(words.end(), options.begin(), options.end());
    cli_result r = run_words(words);
    EXPECT_EQ(0, r.status) << r.err;
    write_file(written, editor_resaved(read_file(written)));
    return map;
}

// Generated, written, saved again and read back: the options printed print
// the same path, byte for byte. A handful here (the extremes first);
// hundreds run in-process in the path tests. Under Wine two.
TEST(CliSettings, ReadBackOptionsPrintTheSamePath)
{
#ifdef _WIN32
    const int rows[] = {0, 4};
#else
    const int rows[] = {0, 1, 3, 4, 5, 6, 9, ROUND_TRIP_EXTREMES + 1, ROUND_TRIP_EXTREMES + 2};
#endif
    for (int row : rows) {
        const std::vector<std::string> options = settings_options(round_trip_settings(row));
        for (path_home home : {AS_PREFAB, APPENDED_TO_LEVEL, IN_A_PLACED_PREFAB}) {
            // All three homes for the defaults, one in turn for the others.
            if (row != 0 && home != (path_home)(row % 3))
                continue;
            SCOPED_TRACE("row " + std::to_string(row) + ", home " + std::to_string((int)home));
            temp_dir dir;
            const std::string map = write_path(dir, home, options);
            cli_result r = run_cli({"settings", map.c_str()});
            EXPECT_EQ(0, r.status);
            EXPECT_EQ("", r.err);
            const std::vector<std::string> told = words_of(r.out);
            EXPECT_EQ(34u, told.size()) << r.out;
            EXPECT_EQ('\n', r.out.back());
            EXPECT_EQ(printed(options), printed(told)) << r.out;
        }
    }
}

#ifndef _WIN32
// The same through the program itself, its output pasted into print.
TEST(CliSettings, ProgramOutputPastesIntoPrint)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::vector<std::string> options = settings_options(round_trip_settings(ROUND_TRIP_EXTREMES + 3));
    const std::string map = write_path(dir, APPENDED_TO_LEVEL, options);
    program_result told = run_program({program, "settings", map}, false);
    EXPECT_EQ(0, told.status) << told.err;
    std::vector<std::string> print{program, "print"};
    for (const std::string &w : words_of(told.out))
        print.push_back(w);
    program_result again = run_program(print, false);
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ(printed(options), again.out);
}
#endif

// The path the shipped level's designers placed by hand, in its shape:
// auto-named nodes, start chains joining before the dest's target, a crash
// path of three nodes.
const char hand_placed[] =
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_loop_start\"\n\"target\" \"auto20\"\n\"origin\" \"0 0 900\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto20\"\n\"target\" \"auto21\"\n\"origin\" \"500 0 900\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto21\"\n\"target\" \"auto20\"\n\"origin\" \"-500 0 900\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"auto1\"\n\"origin\" \"-2650 0 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"auto2\"\n\"origin\" \"3513 0 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto1\"\n\"target\" \"auto2\"\n\"origin\" \"-1000 0 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto2\"\n\"target\" \"auto3\"\n\"origin\" \"0 100 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto3\"\n\"origin\" \"0 0 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_dest\"\n\"target\" \"auto3\"\n\"origin\" \"10 10 700\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_crash_start\"\n\"target\" \"auto30\"\n\"origin\" \"0 0 800\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto30\"\n\"target\" \"auto31\"\n\"origin\" \"300 300 600\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto31\"\n\"origin\" \"600 600 100\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_leave\"\n\"origin\" \"3000 3000 900\"\n}\n";

// Each map: what settings prints, what it says and its exit status.
TEST(CliSettings, WhatEachMapTells)
{
    temp_dir dir;
    const std::string fixture = settings_fixture();
    std::string no_corners = fixture;
    for (size_t at; (at = no_corners.find("\"minimap_corner\"")) != std::string::npos;)
        no_corners.replace(at, 16, "\"minimap_spot\"");
    const std::string changed = dir.file("changed.map"), ours_alone = dir.file("ours_alone.map");
    write_file(changed, fixture);
    ASSERT_EQ(0, run_cli({"append", changed.c_str()}).status);
    std::string text = read_file(changed);
    const size_t at = text.find("\"script_delay\" \"3\"", text.find("\"targetname\" \"heli_path_circle5\""));
    text.replace(at, 18, "\"script_delay\" \"4\"");
    write_file(changed, text);
    write_file(ours_alone, no_corners);
    ASSERT_EQ(0, run_cli({"append", ours_alone.c_str(), "--nodes-circle", "3"}).status);

    const std::string cycle = dir.file("cycle.map");
    write_file(cycle, crlf("iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"misc_prefab\"\n"
                           "\"model\" \"cycle.map\"\n\"origin\" \"0 0 0\"\n}\n"));
    const struct {
        const char *name;
        std::string file, text;  // text written to file first, unless empty
        int status;
        std::string out, err;
    } rows[] = {
        {"no path", "level.map", fixture, 0, fixture_told,
         "tessaline: the path's settings cannot be read: the level holds no heli path\n"},
        {"a path placed by hand", "hand.map", fixture + crlf(hand_placed), 0, fixture_told,
         "tessaline: the path's settings cannot be read: the level's heli path (DIR/hand.map line 116) was placed "
         "by hand: the path node \"heli_loop_start\" on line 116 leads to \"auto20\", which is not a node of this "
         "tool's path\n"},
        {"a generated path changed by hand", "changed.map", "", 0, fixture_told,
         "tessaline: the path's settings cannot be read: no settings write the level's heli path (DIR/changed.map "
         "line 118) as it lies: \"heli_path_circle5\" (DIR/changed.map line 162) has \"script_delay\" \"4\", where "
         "the settings that write the other nodes give \"script_delay\" \"3\"\n"},
        {"no corners", "no_corners.map", no_corners, 1, "",
         "tessaline: the path's settings cannot be read: the level holds no heli path\n"
         "tessaline: the corners cannot be read: the level has no minimap corners (\"script_origin\" entities whose "
         "\"targetname\" is \"minimap_corner\")\n"},
        {"no corners, but a path this tool wrote", "ours_alone.map", "", 0,
         "--x1 1000 --y1 1000 --x2 -1000 --y2 -1000 --zmax 0 --zoffset 1000 --nodes-approach 5 --nodes-circle 3 "
         "--xradius-expand -100 --yradius-expand -100 --airspeed-approach 50 --airspeed-circle 40 "
         "--airspeed-crash 60 --accel-approach 20 --accel-circle 15 --accel-crash 30 --delay-circle 3\n",
         ""},
        {"not there", "missing.map", "", 2, "",
         "tessaline: File does not exist or no permission!\n\nDIR/missing.map\n\nError code: 0x00000002\n"},
        {"a folder", "folder.map", "", 2, "", "tessaline: The map cannot be read: Is a directory.\n\nDIR/folder.map\n"},
        {"not a map", "broken.map", fixture.substr(0, fixture.size() / 2), 2, "",
         "tessaline: The file cannot be read as a map: line 5: the entity opened here is not closed.\n\n"
         "DIR/broken.map\n"},
        {"a map that places itself", "cycle.map", "", 2, "",
         "tessaline: The level cannot be read: a map places itself: DIR/cycle.map line 5 places \"cycle.map\".\n\n"
         "DIR/cycle.map\n"},
    };
    fs::create_directories(dir.file("folder.map"));
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string map = dir.file(r.file.c_str());
        if (!r.text.empty())
            write_file(map, r.text);
        cli_result got = run_cli({"settings", map.c_str()});
        std::string err = r.err;
        for (size_t at; (at = err.find("DIR/")) != std::string::npos;)
            err.replace(at, 3, dir.path);
        EXPECT_EQ(r.status, got.status);
        EXPECT_EQ(r.out, got.out);
        EXPECT_EQ(err, got.err);
    }
}

} // namespace
