/*
 * Runs the command line's check command on maps written into temporary folders and compares its
 * exit status, standard output and standard error with exact expectations. The maps come from
 * three sources: the prefab command itself, text built here, and a copied fixture level that a
 * test edits before checking. The expectations rest on one scheme: status 0 with nothing on output
 * or with warnings only, 1 when an error is among the findings, 2 when the check could not be run
 * as asked. Findings go to standard output, refusals and unreadable files to standard error.
 */
#include "cli_test.h"

#include "common/test_support.h"
#include "io/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

// Ends with the brace that closes worldspawn, so a caller appends whole entities starting at "//
// entity 1". Used alone it is a readable map without a helicopter path, which the last test relies
// on.
const char top_header[] = "iwmap 4\n"
                          "\"000_Global\" flags  active\n"
                          "\"The Map\" flags\n"
                          "// entity 0\n"
                          "{\n"
                          "\"classname\" \"worldspawn\"\n"
                          "}\n";

// A top map that places geo.map (a prefab written by the command) at an
// offset: every node lands somewhere else, and the check must follow.
std::string top_placing(const char *model, const char *origin)
{
    // The origin goes in as text, so a fraction such as 250.5 reaches the map file as written.
    return std::string(top_header) + "// entity 1\n{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model +
           "\"\n\"origin\" \"" + origin + "\"\n}\n";
}

// Has the prefab command write geo.map 40 times and checks each result twice: directly, and
// through top.map, which places it. The generator and the check must therefore agree on what a
// valid path is, with and without a placement offset.
TEST(CliCheck, EveryGeneratedPathChecksCleanAloneAndInsideALevel)
{
    temp_dir dir;
    // The seed is fixed so that a failing run can be repeated. The engine's numbers are the same
    // everywhere, but the standard leaves the distribution's mapping open, so another standard
    // library may draw other settings from them.
    std::mt19937 random(16122026);
    auto pick = [&](int lo, int hi) { return std::to_string(std::uniform_int_distribution<int>(lo, hi)(random)); };
    const std::string geo = dir.file("geo.map"), top = dir.file("top.map");
    // Written once, before the loop: it refers to geo.map by name, so each later check of it reads
    // the prefab the current run has just written.
    write_file(top, top_placing("geo.map", "-3000 250.5 64"));
    for (int run = 0; run < 40; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> settings;
        // Run 0 keeps the list empty and so covers the command's defaults. The braced list
        // evaluates its draws from left to right, which keeps the sequence of settings repeatable.
        if (run > 0)
            settings = {"--x1", pick(-20000, 20000), "--y1", pick(-20000, 20000), "--zmax", pick(0, 2000),
                        "--nodes-circle", pick(2, 40), "--nodes-approach", pick(3, 30)};
        // Holds bare pointers into geo and settings, so neither string may change or go away
        // before run_cli returns. From the second run on geo.map already exists, hence --force.
        std::vector<const char *> args = {"prefab", geo.c_str(), "--force"};
        for (const std::string &s : settings)
            args.push_back(s.c_str());
        // Stops the test on failure, since the checks below would otherwise judge the previous
        // run's geo.map.
        ASSERT_EQ(0, run_cli(args).status);
        for (const std::string *map : {&geo, &top}) {
            cli_result r = run_cli({"check", map->c_str()});
            EXPECT_EQ(0, r.status) << *map << "\n" << r.out << r.err;
            // Status 0 does not prove a map free of findings, because warnings leave it at 0 too;
            // only the empty output does.
            EXPECT_EQ("", r.out);
            EXPECT_EQ("", r.err);
        }
    }
}

// A hand-made path inside a prefab, for the unreadable and clearance cases.
std::string hand_made()
{
    // Holds all five named entities the check looks for: the loop runs auto1, auto2 and back to
    // auto1, heli_start and heli_dest both lead to auto3, the crash path ends at auto4, and
    // heli_leave stands alone.
    return std::string(top_header) +
           "// entity 1\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_loop_start\"\n"
           "\"target\" \"auto1\"\n\"origin\" \"0 0 1000\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto1\"\n"
           "\"target\" \"auto2\"\n\"origin\" \"500 0 1000\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto2\"\n"
           "\"target\" \"auto1\"\n\"origin\" \"0 500 1000\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n"
           "\"target\" \"auto3\"\n\"origin\" \"0 3000 900\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto3\"\n"
           "\"origin\" \"0 0 900\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_dest\"\n"
           "\"target\" \"auto3\"\n\"origin\" \"50 50 900\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_crash_start\"\n"
           "\"target\" \"auto4\"\n\"origin\" \"0 0 800\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"auto4\"\n"
           "\"origin\" \"900 900 0\"\n}\n"
           "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_leave\"\n"
           "\"origin\" \"5000 5000 900\"\n}\n";
}

// The fixture level (tests/fixtures/check) in a fresh folder, as a shipped
// level is laid out: a top map with the ground, the minimap corners, lights
// aimed at info_null entities that carry the path nodes' names, a
// script_struct and an AI path node, placing prefabs/mp/heli_path.map, a
// hand-placed path of auto-named nodes. Each change replaces one text of a
// file ("\n" as CR LF there).
struct fixture_level {
    temp_dir dir;
    const std::string path_map = "prefabs/mp/heli_path.map";

    // Copies the two fixture files under their relative names, so the top map's reference to the
    // prefab still holds and edits stay in the copy. The prefab's folder has to exist before the
    // file is written into it.
    fixture_level()
    {
        std::filesystem::create_directories(dir.file("prefabs/mp"));
        for (const std::string &name : {std::string("top.map"), path_map})
            write_file(dir.path + "/" + name, read_file(fixture_dir() + "/check/" + name));
    }

    // Applies one edit to the file as it stands, so a later edit sees the earlier ones. Being void
    // allows the ASSERT macros, but they leave only this method: the failure is recorded and the
    // calling test carries on.
    void change(const std::string &name, const std::string &from, const std::string &to) const
    {
        const std::string file = dir.path + "/" + name;
        std::string text = read_file(file);
        size_t at = text.find(crlf(from));
        ASSERT_NE(std::string::npos, at) << from;
        // The text must occur exactly once, or the edit could hit the wrong node. That is why some
        // edits include the start of the following origin line, as in the one for "auto473" with
        // "1500".
        ASSERT_EQ(std::string::npos, text.find(crlf(from), at + 1)) << "twice: " << from;
        // The length replaced is that of the converted text, which is one byte longer than from
        // for each line break in it.
        write_file(file, text.replace(at, crlf(from).size(), crlf(to)));
    }
};

// A brush of the top map's worldspawn: x -100..100, y 1100..1300 (beneath
// the loop node auto461), from 0 up to top.
std::string roof_brush(int top)
{
    std::string t = std::to_string(top);
    const char *tail = " caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n";
    return "// brush 1\n{\n( 0 0 " + t + " ) ( 0 64 " + t + " ) ( 64 0 " + t + " )" + tail +
           "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 )" + tail + "( 100 0 0 ) ( 100 0 64 ) ( 100 64 0 )" + tail +
           "( -100 0 0 ) ( -100 64 0 ) ( -100 0 64 )" + tail + "( 0 1300 0 ) ( 64 1300 0 ) ( 0 1300 64 )" + tail +
           "( 0 1100 0 ) ( 0 1100 64 ) ( 64 1100 0 )" + tail + "}\n";
}

// The same roof as a flat patch at top, written as the game's maps write
// patches: optional lines before the size line, vertices with a colour and
// a flag.
std::string roof_patch(int top)
{
    std::string t = std::to_string(top);
    std::string s = "// brush 1\n{\nmesh\n{\nroof_tiles\nlightmap_gray\nsmoothing smoothing_hard\n"
                    "layer \"000_Global/roofs\"\ncontents detail;\n2 2 16 8\n";
    for (const char *y : {"1100", "1300"})
        s += std::string("(\nv -100 ") + y + " " + t + " c 255 255 255 255 t 0 0 0 0\nv 100 " + y + " " + t +
             " c 255 255 255 255 t 512 0 1 0 f 1\n)\n";
    return s + "}\n}\n";
}

// Each row edits a new copy of the fixture level, runs the check and compares the whole output, so
// an additional, missing or reordered finding fails as well as a wrong one.
TEST(CliCheck, EachRuleGivesExactlyItsFindingOnTheFixtureLevel)
{
    struct edit { const char *file, *from; std::string to; };
    struct row {
        const char *name;
        std::vector<edit> edits;
        const char *clearance;  // nullptr: none given
        std::vector<std::string> expected;  // each line without the placement
        int status;
        // Needs changing only when an edit adds or removes lines above the misc_prefab, as the
        // roofs do; the script_model added further down leaves it at 33.
        int placed = 33;  // the line of the top map's misc_prefab
    };
    const char *const P = "prefabs/mp/heli_path.map";
    const char *const top = "top.map";
    // Builds the place as the check prints it, with the prefab named from the top map's folder:
    // at(25) gives prefabs/mp/heli_path.map:25.
    auto at = [&](int line) { return std::string(P) + ":" + std::to_string(line); };
    // The roof rows follow from auto461 at height 700, flown 30 units higher at 730. A roof at 800
    // is 70 above that and is reported without a clearance being given; a roof at 600 leaves 130,
    // which is reported only because that row asks for 200.
    const row rows[] = {
        {"shared names, as shipped", {}, nullptr, {}, 0},
        {"pointers and the crash path below the clearance", {}, "256", {}, 0},
        {"a crash node aims at an info_null",
         {{P, "\"target\" \"auto481\"", "\"target\" \"auto459\""}},
         nullptr,
         {at(135) + ": error: \"target\" \"auto459\" finds no entity in the game: auto459 is an info_null, which the "
                    "compiled level drops (top.map:66)"},
         1},
        {"a crash node aims at a script_struct",
         {{P, "\"target\" \"auto481\"", "\"target\" \"auto458\""}},
         nullptr,
         {at(135) + ": error: \"target\" \"auto458\" finds no entity in the game: auto458 is a script_struct, which "
                    "the game keeps as script data, not as an entity (top.map:72)"},
         1},
        {"two running entities on one name",
         {{top, "// entity 10\n",
           "{\n\"classname\" \"script_model\"\n\"targetname\" \"auto481\"\n\"model\" \"vehicle_mi24p_hind_desert\"\n"
           "\"origin\" \"1500 1500 -200\"\n}\n// entity 10\n"}},
         nullptr,
         {at(135) + ": error: \"target\" \"auto481\" names 2 entities, and the game's lookup needs exactly one: "
                    "script_model at top.map:77, script_origin at " + at(144)},
         1},
        {"dest unreachable",
         {{P, "\"target\" \"auto470\"\n\"origin\" \"-50 -50 400\"", "\"target\" \"auto461\"\n\"origin\" \"-50 -50 400\""}},
         nullptr,
         {at(54) + ": error: no \"heli_start\" chain reaches \"auto461\" (" + at(25) +
          "), where \"heli_dest\" leads: calling in the helicopter fails"},
         1},
        {"a start chain that ends before the dest's node",
         {{P, "\"target\" \"auto473\"\n\"origin\" \"1500", "\"target\" \"auto481\"\n\"origin\" \"1500"}},
         nullptr,
         {at(103) + ": warning: the chain from this \"heli_start\" ends at \"auto481\" (" + at(144) +
          ") without reaching \"auto470\" (" + at(61) + "), where \"heli_dest\" leads: the game leaves this start out"},
         0},
        {"a start chain that loops",
         {{P, "\"target\" \"auto473\"\n\"origin\" \"1500", "\"target\" \"auto474\"\n\"origin\" \"1500"}},
         nullptr,
         {at(103) + ": error: the chain from this \"heli_start\" loops back to \"auto474\" (" + at(110) +
          ") without reaching \"auto470\" (" + at(61) + "), where \"heli_dest\" leads: the level hangs while loading"},
         1},
        {"a loop returning elsewhere",
         {{P, "\"target\" \"auto460\"\n\"origin\" \"0 -1200", "\"target\" \"auto461\"\n\"origin\" \"0 -1200"}},
         nullptr,
         {at(9) + ": error: the loop never comes back to its first node \"auto460\" (" + at(16) + "): \"auto463\" (" +
          at(45) + ") leads back to \"auto461\" (" + at(25) + "), so the game never counts a lap"},
         1},
        {"airspeed alone",
         {{P, "\"origin\" \"0 1200 700\"\n\"script_airspeed\" \"40\"\n\"script_accel\" \"20\"\n",
           "\"origin\" \"0 1200 700\"\n\"script_airspeed\" \"40\"\n"}},
         nullptr,
         {at(25) + ": warning: node \"auto461\" has \"script_airspeed\" without \"script_accel\": the game ignores it "
                   "and flies the next leg at a random speed"},
         0},
        {"a delay that is no number", {{P, "\"script_delay\" \"1.5\"", "\"script_delay\" \"1,5\""}}, nullptr,
         {at(34) + ": warning: node \"auto462\" has \"script_delay\" \"1,5\", not a number of seconds of at least 0"},
         0},
        {"two faults at once",
         {{P, "\"targetname\" \"heli_loop_start\"", "\"targetname\" \"heli_loop_begin\""},
          {P, "\"target\" \"auto463\"", "\"target\" \"auto499\""}},
         nullptr,
         {at(34) + ": error: \"target\" \"auto499\" names no entity of the level",
          at(54) + ": error: no \"heli_loop_start\" in the level"},
         1},
        {"a loop node inside a roof", {{top, "}\n}\n// entity 1\n", "}\n" + roof_brush(800) + "}\n// entity 1\n"}},
         nullptr,
         {at(25) + ": warning: node \"auto461\": the helicopter flies 70 units below the top of the geometry beneath "
                   "it (it flies 30 units above the node; the top is at 800)"},
         0, 42},
        {"a loop node inside a patch roof", {{top, "}\n}\n// entity 1\n", "}\n" + roof_patch(800) + "}\n// entity 1\n"}},
         nullptr,
         {at(25) + ": warning: node \"auto461\": the helicopter flies 70 units below the top of the geometry beneath "
                   "it (it flies 30 units above the node; the top is at 800)"},
         0, 53},
        {"a loop node too close to a roof", {{top, "}\n}\n// entity 1\n", "}\n" + roof_brush(600) + "}\n// entity 1\n"}},
         "200",
         {at(25) + ": warning: node \"auto461\": the helicopter flies 130 units above the top of the geometry beneath "
                   "it (it flies 30 units above the node; the top is at 600), less than the clearance of 200"},
         0, 42},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so no edit carries over to the next.
        fixture_level level;
        for (const edit &e : r.edits)
            level.change(e.file, e.from, e.to);
        // A named string, because args keeps a pointer to its characters until run_cli has
        // returned.
        const std::string top_map = level.dir.file("top.map");
        std::vector<const char *> args = {"check", top_map.c_str()};
        if (r.clearance)
            args.insert(args.end(), {"--clearance", r.clearance});
        cli_result result = run_cli(args);
        // Adds to each line the placement suffix, which is the same for all findings of a row
        // because they all lie in the one placed prefab.
        std::string expected;
        for (const std::string &line : r.expected)
            expected += line + " (placed by top.map line " + std::to_string(r.placed) +
                        " places \"prefabs/mp/heli_path.map\")\n";
        EXPECT_EQ(expected, result.out);
        EXPECT_EQ(r.status, result.status) << result.err;
        EXPECT_EQ("", result.err);
    }
}

// A prefab outside the checked map's folder is named whole; the files
// inside are named from that folder, wherever the command runs.
TEST(CliCheck, FilesOutsideTheMapsFolderAreNamedWhole)
{
    fixture_level level;
    // Provokes a single warning, so that there is a line of output whose file name can be
    // compared. The script_delay that follows picks out node auto462.
    level.change(level.path_map, "\"script_accel\" \"20\"\n\"script_delay\"", "\"script_delay\"");
    std::filesystem::create_directories(level.dir.file("maps/mp"));
    // Moves only the top map, so the prefabs folder now lies beside maps instead of below the
    // checked map's folder, and the check is still expected to find the prefab. The target folder
    // is made first because rename does not create it.
    std::filesystem::rename(level.dir.file("top.map"), level.dir.file("maps/mp/top.map"));
    const std::string top_map = level.dir.file("maps/mp/top.map");
    cli_result r = run_cli({"check", top_map.c_str()});
    std::string prefab = full_path(level.dir.file("prefabs/mp/heli_path.map").c_str());
    // The prefab appears with its full path, while top.map, which lies in the checked folder
    // itself, keeps its bare name.
    EXPECT_EQ(prefab + ":34: warning: node \"auto462\" has \"script_airspeed\" without \"script_accel\": the game "
                       "ignores it and flies the next leg at a random speed (placed by top.map line 33 places "
                       "\"prefabs/mp/heli_path.map\")\n",
              r.out);
    EXPECT_EQ(0, r.status) << r.err;
}

// Covers three outcomes in turn: a refused option and a missing file, both with status 2 and a
// message on standard error, then a readable map without a path, which is a finding with status 1.
TEST(CliCheck, ClearanceAndUnreadableMaps)
{
    temp_dir dir;
    const std::string map = dir.file("geo.map");
    write_file(map, crlf(hand_made()));
    // The map given here exists and holds a whole path, so the refusal can only come from the
    // clearance value.
    cli_result r = run_cli({"check", map.c_str(), "--clearance", "x"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("tessaline: --clearance 'x' refused: must be a whole number of units\n", r.err);

    const std::string missing = dir.file("missing.map");
    r = run_cli({"check", missing.c_str()});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    // Only the file's name is required, which leaves the wording of the message open.
    EXPECT_NE(std::string::npos, r.err.find("missing.map")) << r.err;

    write_file(map, crlf(std::string(top_header)));
    r = run_cli({"check", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("geo.map:1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", "
                    "\"heli_dest\", \"heli_crash_start\" or \"heli_leave\" node)\n",
              r.out);
}

} // namespace
