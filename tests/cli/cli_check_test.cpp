#include "cli_test.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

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
    return std::string(top_header) + "// entity 1\n{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model +
           "\"\n\"origin\" \"" + origin + "\"\n}\n";
}

TEST(CliCheck, EveryGeneratedPathChecksCleanAloneAndInsideALevel)
{
    temp_dir dir;
    std::mt19937 random(16122026);
    auto pick = [&](int lo, int hi) { return std::to_string(std::uniform_int_distribution<int>(lo, hi)(random)); };
    const std::string geo = dir.file("geo.map"), top = dir.file("top.map");
    write_file(top, top_placing("geo.map", "-3000 250.5 64"));
    for (int run = 0; run < 40; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> settings;
        if (run > 0)
            settings = {"--x1", pick(-20000, 20000), "--y1", pick(-20000, 20000), "--zmax", pick(0, 2000),
                        "--nodes-circle", pick(2, 40), "--nodes-approach", pick(3, 30)};
        std::vector<const char *> args = {"prefab", geo.c_str(), "--force"};
        for (const std::string &s : settings)
            args.push_back(s.c_str());
        ASSERT_EQ(0, run_cli(args).status);
        for (const std::string *map : {&geo, &top}) {
            cli_result r = run_cli({"check", map->c_str()});
            EXPECT_EQ(0, r.status) << *map << "\n" << r.out << r.err;
            EXPECT_EQ("", r.out);
            EXPECT_EQ("", r.err);
        }
    }
}

// A hand-made path inside a prefab; each row breaks one thing in it and
// expects exactly one finding, on the prefab's line.
std::string hand_made(const std::string &change_from = "", const std::string &change_to = "")
{
    std::string text = std::string(top_header) +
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
    if (!change_from.empty()) {
        size_t at = text.find(change_from);
        EXPECT_NE(std::string::npos, at) << change_from;
        if (at != std::string::npos)
            text.replace(at, change_from.size(), change_to);
    }
    return text;
}

TEST(CliCheck, BrokenPathsInAPrefabGiveTheirFindingOnThePrefabsLine)
{
    struct row { const char *name, *from, *to, *expected; int status; };
    const row rows[] = {
        {"clean", "", "", "", 0},
        {"target misspelt", "\"target\" \"auto2\"", "\"target\" \"autp2\"",
         "prefabs/geo.map:15: error: \"target\" \"autp2\" names no entity of the level (placed by top.map line 9 "
         "places \"prefabs/geo.map\")\n",
         1},
        {"loop does not close", "\"target\" \"auto1\"\n\"origin\" \"0 500", "\"origin\" \"0 500",
         "prefabs/geo.map:9: error: the chain from \"heli_loop_start\" ends at \"auto2\" (prefabs/geo.map:21) "
         "instead of looping (placed by top.map line 9 places \"prefabs/geo.map\")\n",
         1},
        {"no crash path", "\"heli_crash_start\"", "\"heli_crash_begin\"",
         "prefabs/geo.map:9: error: no \"heli_crash_start\" in the level (placed by top.map line 9 places "
         "\"prefabs/geo.map\")\n",
         1},
        {"dest leads elsewhere", "\"target\" \"auto3\"\n\"origin\" \"50", "\"target\" \"auto1\"\n\"origin\" \"50",
         "prefabs/geo.map:38: warning: \"heli_dest\" leads to \"auto1\" (prefabs/geo.map:15), but the approach "
         "chains end at \"auto3\" (prefabs/geo.map:33) (placed by top.map line 9 places \"prefabs/geo.map\")\n",
         0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        std::filesystem::create_directories(dir.file("prefabs"));
        write_file(dir.file("prefabs/geo.map"), crlf(hand_made(r.from, r.to)));
        write_file(dir.file("top.map"), crlf(top_placing("prefabs/geo.map", "0 0 0")));
        // Run from the level's folder, so that file names read as a designer types them.
        std::string cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path);
        cli_result r2 = run_cli({"check", "top.map"});
        std::filesystem::current_path(cwd);
        EXPECT_EQ(r.status, r2.status) << r2.err;
        EXPECT_EQ(r.expected, r2.out);
        EXPECT_EQ("", r2.err);
    }
}

// A block of the level beneath the loop node "auto1" (500 0 1000): x 400..600,
// y -100..100, from the ground to top.
std::string roof(int top)
{
    std::string t = std::to_string(top);
    const char *tail = " caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n";
    return std::string("{\n") + "( 0 0 " + t + " ) ( 0 64 " + t + " ) ( 64 0 " + t + " )" + tail +
           "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 )" + tail + "( 600 0 0 ) ( 600 0 64 ) ( 600 64 0 )" + tail +
           "( 400 0 0 ) ( 400 64 0 ) ( 400 0 64 )" + tail + "( 0 100 0 ) ( 64 100 0 ) ( 0 100 64 )" + tail +
           "( 0 -100 0 ) ( 0 -100 64 ) ( 64 -100 0 )" + tail + "}\n";
}

// The same roof as a patch, flat at top, written as the game's maps write
// patches: its optional lines before the size line, vertices with a colour.
std::string patch_roof(int top)
{
    std::string t = std::to_string(top);
    std::string s = " {\n  mesh\n  {\n   roof_tiles\n   lightmap_gray\n   smoothing smoothing_hard\n"
                    "   layer \"000_Global/roofs\"\n   contents detail;\n   2 2 16 8\n";
    for (const char *y : {"-100", "100"})
        s += std::string("   (\n") + "    v 400 " + y + " " + t + " c 255 255 255 255 t 0 0 0 0\n" + "    v 600 " + y +
             " " + t + " c 255 255 255 255 t 512 0 1 0 f 1\n   )\n";
    return s + "  }\n }\n";
}

TEST(CliCheck, LoopNodesClearTheGeometryBeneathThem)
{
    struct row { const char *name; std::string roof; const char *clearance; const char *expected; };
    const row rows[] = {
        {"node inside a roof", roof(1200), nullptr,
         ":23: warning: node \"auto1\" is -200 units above the level geometry beneath it (top at 1200), less "
         "than the clearance of 0\n"},
        {"node above a roof, clear", roof(950), nullptr, ""},
        {"node above a roof, too close", roof(950), "100",
         ":23: warning: node \"auto1\" is 50 units above the level geometry beneath it (top at 950), less than "
         "the clearance of 100\n"},
        {"node inside a patch roof", patch_roof(1200), nullptr,
         ":34: warning: node \"auto1\" is -200 units above the level geometry beneath it (top at 1200), less "
         "than the clearance of 0\n"},
        {"node above a patch roof, too close", patch_roof(950), "100",
         ":34: warning: node \"auto1\" is 50 units above the level geometry beneath it (top at 950), less than "
         "the clearance of 100\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        const std::string map = dir.file("geo.map");
        write_file(map, crlf(hand_made("\"classname\" \"worldspawn\"\n", "\"classname\" \"worldspawn\"\n" + r.roof)));
        std::vector<const char *> args = {"check", map.c_str()};
        if (r.clearance) {
            args.push_back("--clearance");
            args.push_back(r.clearance);
        }
        cli_result result = run_cli(args);
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ(*r.expected ? map + r.expected : std::string(), result.out);
        EXPECT_EQ("", result.err);
    }
}

TEST(CliCheck, ClearanceAndUnreadableMaps)
{
    temp_dir dir;
    const std::string map = dir.file("geo.map");
    write_file(map, crlf(hand_made()));
    cli_result r = run_cli({"check", map.c_str(), "--clearance", "x"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("tessaline: --clearance 'x' refused: must be a whole number of units\n", r.err);

    const std::string missing = dir.file("missing.map");
    r = run_cli({"check", missing.c_str()});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("missing.map")) << r.err;

    write_file(map, crlf(std::string(top_header)));
    r = run_cli({"check", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(map + ":1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", "
                    "\"heli_dest\", \"heli_crash_start\" or \"heli_leave\" node)\n",
              r.out);
}

} // namespace
