/*
 * Each test writes its input files, runs one command line, mostly through run_cli, and compares
 * the exit status, both output streams and the bytes left on disk exactly. The prefab tests fix
 * the golden text that the append and replace tests build on: its first HEADER_BYTES bytes are the
 * header, the rest is the path that those commands add. Tables of cases share one loop, with the
 * map's name filled in where the file is made per row. The permission test at the end starts the
 * built program as a separate process instead, because its cases depend on which user runs it.
 */
#include "cli_test.h"
#include "unprivileged.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Length of the golden prefab's opening, which does not change with the settings and which an
// append leaves out. It has to match the golden text byte for byte, since both halves are cut at
// this offset.
const size_t HEADER_BYTES = 99;

// A path past the node table is a refused value: a usage error, nothing written.
const char node_limit_refusal[] = "tessaline: --nodes-circle '236' refused: must be at most 235 with 5 approach nodes\n";

// --- prefab ---

TEST(CliPrefab, WritesTheDefaultPrefabAndKeepsAnExistingFileWithoutForce)
{
    temp_dir dir;
    const std::string path = dir.file("new.map");
    cli_result r = run_cli({"prefab", path.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(golden_prefab(), read_file(path));

    // The old text differs from the prefab, so a refused write shows as unchanged bytes and a
    // forced one must replace the whole file. Anything left over from the old map would break the
    // last comparison.
    write_file(path, "old map\n");
    r = run_cli({"prefab", path.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: '" + path + "' already exists; give --force to replace it\n", r.err);
    EXPECT_EQ("old map\n", read_file(path));

    r = run_cli({"prefab", path.c_str(), "--force"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(golden_prefab(), read_file(path));

    // The folder is never created, so the open itself fails with system error 2. That is a failure
    // at run time and exits with 1, where a refused argument exits with 2.
    const std::string unreachable = dir.file("missing") + "/new.map";
    r = run_cli({"prefab", unreachable.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Error opening file for writing (2: No such file or directory)\n\n" + unreachable + "\n", r.err);
}

TEST(CliPrefab, SettingsGiveTheHeaderAndThePrintedBlocks)
{
    temp_dir dir;
    const std::string path = dir.file("custom.map");
    // The settings mix both spellings, "--name value" and "--name=value", and -1000 has to be read
    // as the value of --x1 and not as another option.
    cli_result r = run_cli({"prefab", path.c_str(), "--x1", "-1000", "--nodes-circle=3", "--delay-circle", "7"});
    EXPECT_EQ(0, r.status) << r.err;
    // The same settings go to print, whose output ends lines with LF. With CR LF put in and the
    // fixed header in front, it must equal the file, so the two commands cannot drift apart.
    cli_result printed = run_cli({"print", "--x1", "-1000", "--nodes-circle=3", "--delay-circle", "7"});
    ASSERT_EQ(0, printed.status);
    EXPECT_EQ(golden_prefab().substr(0, HEADER_BYTES) + crlf(printed.out), read_file(path));
}

TEST(CliPrefab, AFullTableWritesNothing)
{
    temp_dir dir;
    const std::string fresh = dir.file("fresh.map");
    const std::string kept = dir.file("kept.map");
    write_file(kept, "kept\n");
    // The argument lists hold bare pointers into fresh and kept, so both strings have to outlive
    // the table. 236 is one more than the 235 circle nodes allowed beside the default 5 approach
    // nodes.
    const struct {
        const char *name;
        std::vector<const char *> args;
    } cases[] = {
        {"new file", {"prefab", fresh.c_str(), "--nodes-circle", "236"}},
        {"existing file, forced", {"prefab", kept.c_str(), "--nodes-circle", "236", "--force"}},
        {"append", {"append", kept.c_str(), "--nodes-circle", "236"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cli_result r = run_cli(c.args);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(node_limit_refusal, r.err);
        // Both files are checked after each case. The refusal has to come before any file is
        // opened for writing, because --force would otherwise already have emptied the kept map.
        EXPECT_FALSE(exists(fresh));
        EXPECT_EQ("kept\n", read_file(kept));
    }
}

// --- append ---

TEST(CliAppend, ChecksTheMapThenAppendsOnce)
{
    temp_dir dir;
    const std::string missing = dir.file("missing.map");
    cli_result r = run_cli({"append", missing.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: File does not exist or no permission!\n\n" + missing + "\n\nError code: 0x00000002\n",
              r.err);
    // Opening a file for appending can create it, so the command has to find the map missing
    // before it opens it that way.
    EXPECT_FALSE(exists(missing));

    const std::string holding = dir.file("holding.map");
    // The name pair stands in a comment line of the map, outside any entity, and the append still
    // refuses. The check before an append therefore also counts text that the game would skip.
    const std::string with_path = "iwmap 4\n// \"targetname\" \"heli_loop_start\"\n";
    write_file(holding, with_path);
    r = run_cli({"append", holding.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Map file already has a heli path!\n\n" + holding + "\n", r.err);
    EXPECT_EQ(with_path, read_file(holding));

    const std::string map = dir.file("map.map");
    // The map ends without a line end and uses LF. The append puts CR LF between the last brace
    // and the path, and leaves the map's own LF ends as they were, so the result holds both kinds.
    const std::string original = "iwmap 4\n{\n}";
    write_file(map, original);
    r = run_cli({"append", map.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("", r.out);
    const std::string appended = original + "\r\n" + golden_prefab().substr(HEADER_BYTES);
    EXPECT_EQ(appended, read_file(map));

    // The second run must recognise the path that the first one wrote. Without that the map would
    // end up with two sets of nodes under the same names.
    r = run_cli({"append", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Map file already has a heli path!\n\n" + map + "\n", r.err);
    EXPECT_EQ(appended, read_file(map));
}

// --- has-path ---

TEST(CliHasPath, AnswersWithOutputAndStatus)
{
    temp_dir dir;
    const std::string with_path = dir.file("with.map");
    // The status carries the answer: 0 for a path, 1 for none, 2 when the question could not be
    // answered. A script can thus tell "no path" from a failure without reading the text.
    write_file(with_path, "iwmap 4\r\n{\r\n\"targetname\" \"heli_loop_start\"\r\n}\r\n");
    const std::string without = dir.file("without.map");
    // The same name in other letter case is not a path, so the comparison must stay case
    // sensitive.
    write_file(without, "iwmap 4\r\n{\r\n\"targetname\" \"Heli_Loop_Start\"\r\n}\r\n");
    const std::string empty = dir.file("empty.map");
    // A header with no entities is still a readable map, which gives the plain answer "no path"
    // and no error.
    write_file(empty, "iwmap 4\r\n");
    const std::string missing = dir.file("missing.map");
    // Cut off in the middle of a node: its name is there, but the map ends.
    const std::string cut = dir.file("cut.map");
    write_file(cut, "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n{\r\n\"classname\" \"script_origin\"\r\n"
                    "\"targetname\" \"heli_path_circle1\"\r\n");
    const struct {
        const char *name;
        int status;
        std::string out, err;
        std::vector<const char *> args;
    } cases[] = {
        {"holds a path", 0, "has a path\n", "", {"has-path", with_path.c_str()}},
        {"cut off: not known, not 'no path'", 2, "",
         "tessaline: The file cannot be read as a map: line 5: the entity opened here is not closed.\n\n" + cut + "\n",
         {"has-path", cut.c_str()}},
        {"other case only", 1, "no path\n", "", {"has-path", without.c_str()}},
        {"empty map", 1, "no path\n", "", {"has-path", empty.c_str()}},
        {"missing map", 2, "",
         "tessaline: File does not exist or no permission!\n\n" + missing + "\n\nError code: 0x00000002\n",
         {"has-path", missing.c_str()}},
        {"no map named", 2, "", "tessaline: 'has-path' needs a file name (try 'tessaline --help')\n",
         {"has-path"}},
        {"takes no settings", 2, "", "tessaline: unknown option '--x1' for 'has-path' (try 'tessaline --help')\n",
         {"has-path", with_path.c_str(), "--x1", "5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cli_result r = run_cli(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// Every command reads CR LF, LF and a CR alone as line ends alike: the
// same answers, the same line in a message, and a map written only where
// the command succeeds (a replace keeps the map's own bytes before the path).
TEST(CliLineEnds, EveryCommandReadsEachLineEndAlike)
{
    // The two corner entities give x1 -1000, y1 1000, x2 1000 and y2 -1000, which is what the
    // corners command has to print. They differ on purpose from the settings of the path added
    // below.
    const std::string corners = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n"
                                "{\n\"classname\" \"script_origin\"\n\"origin\" \"-1000 1000 0\"\n"
                                "\"targetname\" \"minimap_corner\"\n}\n"
                                "{\n\"classname\" \"script_origin\"\n\"origin\" \"1000 -1000 0\"\n"
                                "\"targetname\" \"minimap_corner\"\n}\n";
    const std::string stray = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n}\n";
    // The path as the append writes it, then the whole map in LF.
    const std::string path_lf = [] {
        std::string appended = golden_prefab().substr(HEADER_BYTES);
        // Erasing the CR leaves the LF at the same index, so the search can go on from there
        // without skipping a pair that follows directly.
        for (size_t at = appended.find("\r\n"); at != std::string::npos; at = appended.find("\r\n", at))
            appended.erase(at, 1);
        return appended;
    }();
    // The single line end between the two parts stands for the CR LF that an append writes before
    // the path.
    const std::string with_path = corners + "\n" + path_lf;
    // Turns each LF into the wanted line end. The input must hold no CR, or the CR LF form would
    // come out as CR CR LF; that is why the path is stripped first.
    auto in_form = [](const std::string &lf, const char *end) {
        std::string text;
        for (char c : lf)
            text += c == '\n' ? std::string(end) : std::string(1, c);
        return text;
    };
    // These are the values the path was generated with, starting at x1 1000, although the map's
    // corners say -1000. The settings command must therefore read them back from the path and not
    // from the corners.
    const std::string settings_line =
        "--x1 1000 --y1 1000 --x2 -1000 --y2 -1000 --zmax 0 --zoffset 1000 --nodes-approach 5 --nodes-circle 8 "
        "--xradius-expand -100 --yradius-expand -100 --airspeed-approach 50 --airspeed-circle 40 --airspeed-crash 60 "
        "--accel-approach 20 --accel-circle 15 --accel-crash 30 --delay-circle 3\n";
    const struct {
        const char *name;
        const std::string *lf;
        std::vector<std::string> args;  // MAP: the map
        int status;
        std::string out, err;  // "@": the map's path
        bool written;
    } rows[] = {
        {"has-path", &with_path, {"has-path", "MAP"}, 0, "has a path\n", "", false},
        {"corners", &with_path, {"corners", "MAP"}, 0, "--x1 -1000 --y1 1000 --x2 1000 --y2 -1000\n", "", false},
        {"settings", &with_path, {"settings", "MAP"}, 0, settings_line, "", false},
        {"check", &with_path, {"check", "MAP"}, 0, "", "", false},
        {"append", &with_path, {"append", "MAP"}, 1, "", "tessaline: Map file already has a heli path!\n\n@\n", false},
        {"append, an error's line", &stray, {"append", "MAP"}, 1, "",
         "tessaline: The file cannot be read as a map: line 5: '}' without an open entity.\n\n@\n", false},
        {"check, an error's line", &stray, {"check", "MAP"}, 2, "",
         "tessaline: The file cannot be read as a map: line 5: '}' without an open entity.\n\n@\n", false},
        {"replace", &with_path, {"replace", "MAP", "--no-backup"}, 0, "removed 29 path entities, added 29\n", "", true},
        {"replace, no path yet", &corners, {"replace", "MAP", "--no-backup"}, 0, "removed 0 path entities, added 29\n",
         "", true},
    };
    // Nine rows in three forms make 27 runs. The expected output is the same for the three forms,
    // so a command that treats one line end differently fails in that form alone.
    for (const char *end : {"\n", "\r\n", "\r"}) {
        const std::string form = std::string(end) == "\r" ? "CR" : std::string(end) == "\n" ? "LF" : "CR LF";
        for (const auto &row : rows) {
            SCOPED_TRACE(form + ": " + row.name);
            // A new folder for each run, because the replace rows change their map and would spoil
            // the input of the next one.
            temp_dir dir;
            const std::string map = dir.file("level.map");
            const std::string before = in_form(*row.lf, end);
            write_file(map, before);
            std::vector<const char *> args;
            // The pointers refer to the row's strings and to map, which both live until the
            // command has returned.
            for (const std::string &a : row.args)
                args.push_back(a == "MAP" ? map.c_str() : a.c_str());
            cli_result r = run_cli(args);
            std::string err = row.err;
            // One replacement is enough here, as no row of this table names the map more than
            // once.
            if (err.find('@') != std::string::npos)
                err.replace(err.find('@'), 1, map);
            EXPECT_EQ(row.status, r.status);
            EXPECT_EQ(row.out, r.out);
            EXPECT_EQ(err, r.err);
            const std::string after = read_file(map);
            if (!row.written) {
                EXPECT_EQ(before, after);
                continue;
            }
            // The map's own bytes, then the path as the append writes it.
            const std::string kept = in_form(corners, end);
            // Both replace rows end in the same bytes, whether a path was there before or not. The
            // old path goes together with the line end before it, and the new one is written with
            // CR LF even in an LF or CR map.
            EXPECT_EQ(kept, after.substr(0, kept.size()));
            EXPECT_EQ("\r\n" + golden_prefab().substr(HEADER_BYTES), after.substr(kept.size()));
        }
    }
}

// A value of a map that runs to megabytes (here 64 KiB) is shortened in
// every message that quotes it, which stays short and whole; the command's
// answer is as it would be for a short value.
TEST(CliMessages, LongValuesAreShortenedInMessages)
{
    // 65536 characters, of which a message shows the first 80 and the last 40 with three dots
    // between, 123 in all.
    const std::string value(64 << 10, 'v');
    const std::string shown = std::string(80, 'v') + "..." + std::string(40, 'v');
    const std::string head = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n";
    // The target matches the name of a real entity, so the link does not dangle. The refusal is
    // about where it leads: to an entity that is no node of the tool's path.
    const std::string long_target =
        head + "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"" + value + "\"\n}\n" +
        "{\n\"classname\" \"script_origin\"\n\"targetname\" \"" + value + "\"\n}\n";
    // No file of this name exists, so the placement is left out with a warning. The prefab might
    // have held the path, which makes the answer unknown, status 2, and not "no path".
    const std::string long_model =
        head + "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + value + "\"\n\"origin\" \"0 0 0\"\n}\n";
    const std::string long_origin = head + "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n"
                                           "\"origin\" \"" + value + "\"\n}\n";
    const struct {
        const char *name;
        const std::string *map;
        std::vector<std::string> args;  // MAP: the map
        int status;
        std::string err;  // "@": the map's path
    } rows[] = {
        {"replace: a node leading to a long name", &long_target, {"replace", "MAP"}, 1,
         "tessaline: The map holds a helicopter path that this tool did not write: the path node \"heli_start\" on "
         "line 5 leads to \"" + shown + "\", which is not a node of this tool's path; replace --hand-made replaces a "
         "path placed by hand. Nothing was changed.\n\n@\n"},
        {"has-path: a prefab with a long name", &long_model, {"has-path", "MAP"}, 2,
         "tessaline: warning: @ line 5: the prefab \"" + shown + "\" was not found; the rest of the level is read "
         "without it\ntessaline: The level cannot be read: 1 placement was left out (see the warnings), so whether it "
         "holds a path is not known.\n\n@\n"},
        {"corners: a long origin", &long_origin, {"corners", "MAP"}, 1,
         "tessaline: The map's minimap corners cannot be used: the minimap corner on line 5 has no usable origin (\"" +
             shown + "\")\n\n@\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        temp_dir dir;
        const std::string map = dir.file("level.map");
        write_file(map, *row.map);
        std::vector<const char *> args;
        for (const std::string &a : row.args)
            args.push_back(a == "MAP" ? map.c_str() : a.c_str());
        cli_result r = run_cli(args);
        std::string err = row.err;
        // The has-path row names the map twice, so each mark is replaced. The search goes on
        // behind the inserted name, which keeps it from finding a mark inside the name itself and
        // looping.
        for (size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at + map.size()))
            err.replace(at, 1, map);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(*row.map, read_file(map));
    }
}

TEST(CliMapHelp, ListsTheMapCommands)
{
    cli_result r = run_cli({"--help"});
    EXPECT_EQ(0, r.status);
    // The searched text includes the spacing and the final line end, so an added option or a
    // changed column fails here as well.
    for (const char *line : {"tessaline prefab   FILE [SETTINGS] [--force]\n", "tessaline append   MAP [SETTINGS] [--force]\n",
                             "tessaline has-path MAP\n"})
        EXPECT_NE(std::string::npos, r.out.find(line)) << line;
}

#ifndef _WIN32

// --- Refusals the file system makes, from the tessaline program ---
// Root ignores permission bits, so when the tests run as root the program
// runs under setpriv as nobody.

TEST(CliMapPermissions, ReadOnlyFilesAreReportedAndLeftAlone)
{
    const std::string program = tessaline_program();
    ASSERT_TRUE(exists(program)) << program << ": build the tessaline program first";
    temp_dir dir;
    // Another user needs read and search permission on the folder to reach the map at all. Without
    // them the open would fail because of the folder and has-path could not answer.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string path = dir.file("read-only.map");
    const std::string original = "iwmap 4\r\n// entity 0\r\n{\r\n}\r\n";
    write_file(path, original);
    // The write permission goes only after the content is in place. Read permission stays for all
    // users, so has-path can still work.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // The argument lists start with the program, because here a whole command is run and not just
    // the arguments that run_cli takes.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {"prefab --force",
         {program, "prefab", path, "--force"},
         "",
         "tessaline: Access denied for opening file for writing (13: Permission denied)\n\n" + path +
             "\n"},
        {"append",
         {program, "append", path},
         "",
         "tessaline: Access denied for opening file for appending (13: Permission denied)\n\n" + path +
             "\n"},
        {"has-path reads it", {program, "has-path", path}, "no path\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_unprivileged(c.args);
        // One status fits all three cases, for two reasons: the writes fail with 1, and has-path
        // answers 1 because the map has no path.
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(original, read_file(path));
    }
}

#endif // _WIN32

} // namespace
