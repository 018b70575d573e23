#include "cli_test.h"
#include "unprivileged.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const char corners_map[] =
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n"
    "// entity 1\n{\n\"classname\" \"script_origin\"\n\"origin\" \"-1416.5 2616.25 136.0\"\n"
    "\"targetname\" \"minimap_corner\"\n}\n"
    "// entity 2\n{\n\"targetname\" \"minimap_corner\"\n\"origin\" \"3000.9 -2000 0\"\n"
    "\"classname\" \"script_origin\"\n}\n";

TEST(CliCorners, PrintsTheCornerOptions)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, corners_map);
    cli_result r = run_cli({"corners", map.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("--x1 -1416 --y1 2616 --x2 3000 --y2 -2000\n", r.out);
    EXPECT_EQ("", r.err);

    write_file(map, "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n");
    r = run_cli({"corners", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("tessaline: Found 0 minimap corners in the map, 2 are needed")) << r.err;
}

TEST(CliCorners, CornersFromAMapAndExplicitOptionsWin)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, corners_map);
    // An explicit corner wins whether it comes before or after.
    cli_result from_map = run_cli({"print", "--x2", "500", "--corners-from", map.c_str(), "--y1=9"});
    cli_result given = run_cli({"print", "--x1", "-1416", "--y1", "9", "--x2", "500", "--y2", "-2000"});
    EXPECT_EQ(0, from_map.status) << from_map.err;
    EXPECT_EQ(given.out, from_map.out);
    EXPECT_NE(run_cli({"print"}).out, from_map.out);

    cli_result missing = run_cli({"print", "--corners-from", dir.file("none.map").c_str()});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("", missing.out);
}

TEST(CliReplace, ReplacesAndReportsWhatWentAndCame)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, corners_map);
    ASSERT_EQ(0, run_cli({"append", map.c_str(), "--nodes-circle", "3"}).status);
    const std::string with_path = read_file(map);

    cli_result r = run_cli({"replace", map.c_str(), "--corners-from", map.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 24 path entities, added 29; the previous map is kept as " + map + ".bak\n", r.out);
    EXPECT_EQ(with_path, read_file(map + ".bak"));

    const std::string expected = dir.file("expected.map");
    write_file(expected, corners_map);
    ASSERT_EQ(0, run_cli({"append", expected.c_str(), "--corners-from", expected.c_str()}).status);
    EXPECT_EQ(read_file(expected), read_file(map));

    EXPECT_EQ(1, run_cli({"replace", dir.file("none.map").c_str()}).status);
    EXPECT_FALSE(exists(dir.file("none.map")));
}

// The shipped level's shape (tests/fixtures/check): its path lies in the
// geometry prefab, placed by hand. The top map points there with the
// command; the prefab refuses without --hand-made, naming it; with it the
// 19 nodes go, named, the rest stays, and the level checks clean.
TEST(CliReplace, HandPlacedPathOfTheShippedShape)
{
    temp_dir dir;
    fs::copy(fixture_dir() + "/check", dir.path, fs::copy_options::recursive);
    const std::string top = dir.file("top.map"), geo = dir.file("prefabs/mp/heli_path.map");
    const std::string top_text = read_file(top), geo_text = read_file(geo);

    cli_result r = run_cli({"replace", top.c_str(), "--corners-from", top.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: The level's heli path lies inside the prefab " + geo + " line 9 (placed by " + top +
                  " line 33 places \"prefabs/mp/heli_path.map\"), where it was placed by hand; run replace on that "
                  "file: tessaline replace " + geo + " --hand-made --x1 -2000 --y1 2000 --x2 2000 --y2 -2000\n"
                  "Nothing was changed.\n\n" + top + "\n",
              r.err);
    r = run_cli({"replace", geo.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("; replace --hand-made replaces a path placed by hand. Nothing was "
                                            "changed.")) << r.err;
    EXPECT_EQ(top_text, read_file(top));
    EXPECT_EQ(geo_text, read_file(geo));
    EXPECT_FALSE(exists(geo + ".bak"));

    r = run_cli({"replace", geo.c_str(), "--hand-made", "--x1", "-2000", "--y1", "2000", "--x2", "2000", "--y2",
                 "-2000"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 19 hand-placed path entities (heli_loop_start, auto460, auto461, auto462, auto463, "
              "heli_dest, auto470, heli_start, and 11 more), added 29; the previous map is kept as " + geo + ".bak\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(geo_text, read_file(geo + ".bak"));
    EXPECT_EQ(top_text, read_file(top));
    // What stays is the header and the worldspawn; the path follows as an append writes it.
    const std::string expected = dir.file("expected.map");
    write_file(expected, geo_text.substr(0, geo_text.find("// entity 1\r\n")));
    ASSERT_EQ(0, run_cli({"append", expected.c_str(), "--corners-from", top.c_str()}).status);
    EXPECT_EQ(read_file(expected), read_file(geo));

    r = run_cli({"check", top.c_str()});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", r.out);
    // Now the path is this tool's: replaced without the option. The map as
    // the first replace left it is a backup of its own; the hand-placed path
    // stays in the first, byte for byte.
    const std::string first_generated = read_file(geo);
    r = run_cli({"replace", geo.c_str(), "--corners-from", top.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 29 path entities, added 29; the previous map is kept as " + geo + ".1.bak\n", r.out);
    EXPECT_EQ(geo_text, read_file(geo + ".bak"));
    EXPECT_EQ(first_generated, read_file(geo + ".1.bak"));
    // Once more, with the same settings: the newest backup holds the map as
    // it is already, so it is the backup, and nothing more is written.
    r = run_cli({"replace", geo.c_str(), "--corners-from", top.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 29 path entities, added 29; the previous map is kept as " + geo + ".1.bak\n", r.out);
    EXPECT_EQ(geo_text, read_file(geo + ".bak"));
    EXPECT_EQ(first_generated, read_file(geo + ".1.bak"));
    EXPECT_FALSE(exists(geo + ".2.bak"));
    // Another path (the map before it is that backup still), then back: the
    // map with the other path is a backup after the newest; the first is
    // never touched.
    r = run_cli({"replace", geo.c_str(), "--corners-from", top.c_str(), "--nodes-circle", "5"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 29 path entities, added 26; the previous map is kept as " + geo + ".1.bak\n", r.out);
    const std::string five = read_file(geo);
    r = run_cli({"replace", geo.c_str(), "--corners-from", top.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("removed 26 path entities, added 29; the previous map is kept as " + geo + ".2.bak\n", r.out);
    EXPECT_EQ(geo_text, read_file(geo + ".bak"));
    EXPECT_EQ(first_generated, read_file(geo + ".1.bak"));
    EXPECT_EQ(five, read_file(geo + ".2.bak"));
    EXPECT_EQ(first_generated, read_file(geo));
}

// append while the prefab that holds the level's path cannot be read: the
// path may lie there, so it refuses, naming the prefab; --force goes ahead.
TEST(CliReplace, AppendRefusedWhileThePrefabCannotBeRead)
{
    temp_dir dir;
    fs::copy(fixture_dir() + "/check", dir.path, fs::copy_options::recursive);
    const std::string top = dir.file("top.map"), geo = dir.file("prefabs/mp/heli_path.map");
    const std::string top_text = read_file(top);
    write_file(geo, "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n");  // the reader refuses it
    cli_result r = run_cli({"append", top.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: warning: " + top + " line 33: the prefab " + geo +
                  " cannot be read as a map (line 2: the entity opened here is not closed); the rest of the level is "
                  "read without it\n"
                  "tessaline: The level's heli path may lie in a prefab that cannot be read (see the warnings): " +
                  top + " line 33 places \"prefabs/mp/heli_path.map\". Nothing was written; append --force appends "
                  "the path all the same.\n\n" + top + "\n",
              r.err);
    EXPECT_EQ(top_text, read_file(top));
    r = run_cli({"append", top.c_str(), "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(top_text + "\r\n" + golden_prefab().substr(99), read_file(top));
}

#ifndef _WIN32

TEST(CliReplace, NoRightToWriteTheFolderChangesNothing)
{
    const std::string program = tessaline_program();
    ASSERT_TRUE(exists(program)) << program;
    temp_dir dir;
    // The folder lets nobody in but not create files; the map itself is writable.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string map = dir.file("level.map");
    write_file(map, corners_map);
    write_file(map + ".bak", "older backup");
    fs::permissions(map, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    give_to_nobody(map);

    program_result r = run_unprivileged({program, "replace", map});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("tessaline: Access denied for creating a file beside the map (13: Permission denied)\n\n" +
                  map + "\n\nThe map file was left as it was.\n",
              r.err);
    EXPECT_EQ(corners_map, read_file(map));
    EXPECT_EQ("older backup", read_file(map + ".bak"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
}

// A disk that fills up while the new map is written: strace makes the
// kernel copy of the map's bytes fail with ENOSPC.
TEST(CliReplace, FullDiskChangesNothing)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, corners_map);
    ASSERT_EQ(0, run_cli({"append", map.c_str()}).status);
    const std::string before = read_file(map);
    write_file(map + ".bak", "older backup");

    const std::string command = "strace -f -o /dev/null -e inject=copy_file_range:error=ENOSPC " + program +
                                " replace " + map + " --nodes-circle 5 2>" + dir.file("err.txt");
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    const std::string err = read_file(dir.file("err.txt"));
    fs::remove(dir.file("err.txt"));
    EXPECT_NE(std::string::npos, err.find("tessaline: Error writing file (28: No space left on device)")) << err;
    EXPECT_NE(std::string::npos, err.find("The map file was left as it was.")) << err;
    EXPECT_EQ(before, read_file(map));
    EXPECT_EQ("older backup", read_file(map + ".bak"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
}

#endif // _WIN32

} // namespace
