// The commands against files that are not plain maps of the caller's: pipes,
// devices, folders, links, write-protected and other users' maps, names that
// leave no room, and two commands on one map at once. Each case runs the
// real program in a child process (a hang ends in an alarm, not in a stuck
// test), as root and, where ownership matters, as nobody.
#include "cli_test.h"
#include "unprivileged.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char level[] = "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n"
                     "// entity 1\n{\n\"classname\" \"script_origin\"\n\"origin\" \"-1416.5 2616.25 136.0\"\n"
                     "\"targetname\" \"minimap_corner\"\n}\n"
                     "// entity 2\n{\n\"classname\" \"script_origin\"\n\"origin\" \"3000.9 -2000 0\"\n"
                     "\"targetname\" \"minimap_corner\"\n}\n";

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

size_t count_of(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// --- Pipes, devices and folders ---

// Every command that reads a map, on every kind of file that is not one:
// refused at once (a hang ends in the child's alarm), in the same words
// whichever command reads it, with exit 2 where the command's answer would
// be a lie (has-path, check), else 1; and nothing is written anywhere.
TEST(CliFiles, WhatIsNoMapIsRefusedAtOnceInOneWordingByEveryCommand)
{
    const std::string program = tessaline_program();
    ASSERT_TRUE(exists(program)) << program;
    temp_dir dir;
    const std::string fifo = dir.file("pipe.map");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);
    const std::string missing = dir.file("missing.map");
    const std::string svg = dir.file("out.svg");

    const std::string not_regular = "not a regular file (a device, a pipe or a socket)";
    // What could hang or read without end runs in a child process; a
    // folder and a missing map, which cannot, run in this one (cheaper).
    const struct {
        const char *name;
        std::string path;
        std::string reason;  // "": the missing-map text
        bool child;
    } kinds[] = {
        {"a folder", folder, std::strerror(EISDIR), false},
        {"a pipe", fifo, not_regular, true},
        {"a device", "/dev/zero", not_regular, true},
        {"a file that reports no size and streams", "/proc/self/pagemap", "it changed while being read", true},
        {"a missing map", missing, "", false},
    };
    const struct {
        const char *name;
        std::vector<std::string> args;  // MAP: the map
        int status;
    } commands[] = {
        {"check", {"check", "MAP"}, 2},
        {"preview --level", {"preview", svg, "--level", "MAP"}, 1},
        {"corners", {"corners", "MAP"}, 1},
        {"has-path", {"has-path", "MAP"}, 2},
        {"append", {"append", "MAP"}, 1},
        {"replace", {"replace", "MAP"}, 1},
        {"settings", {"settings", "MAP"}, 2},
        {"--corners-from", {"print", "--corners-from", "MAP"}, 1},
        {"preview --level and --corners-from alike", {"preview", svg, "--level", "MAP", "--corners-from", "MAP"}, 1},
    };
    const std::vector<std::string> before = names_in(dir.path);
    for (const auto &kind : kinds) {
        const std::string refusal =
            kind.reason.empty()
                ? "tessaline: File does not exist or no permission!\n\n" + kind.path + "\n\nError code: 0x00000002\n"
                : "tessaline: The map cannot be read: " + kind.reason + ".\n\n" + kind.path + "\n";
        for (const auto &command : commands) {
            SCOPED_TRACE(std::string(command.name) + " on " + kind.name);
            std::vector<std::string> args = command.args;
            for (std::string &arg : args)
                if (arg == "MAP")
                    arg = kind.path;
            program_result got;
            if (kind.child) {
                args.insert(args.begin(), program);
                got = run_program(args, false);
            } else {
                std::vector<const char *> in_process;
                for (const std::string &arg : args)
                    in_process.push_back(arg.c_str());
                cli_result r = run_cli(in_process);
                got = {r.status, r.out, r.err};
            }
            EXPECT_EQ(command.status, got.status) << got.err;
            EXPECT_EQ("", got.out);
            EXPECT_EQ(refusal, got.err);
            EXPECT_EQ(before, names_in(dir.path));
        }
    }
    struct stat st;
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_empty(folder));
}

// The writers refuse to write over a pipe or a device, and over a folder.
TEST(CliFiles, NothingIsWrittenOverAPipeADeviceOrAFolder)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string fifo = dir.file("pipe.map");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    const std::string device = dir.file("device.map");
    const bool have_device = geteuid() == 0 && mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);
    const std::string not_regular =
        "The file cannot be written: not a regular file (a device, a pipe or a socket).\n\n";
    struct row {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<row> rows = {
        {"prefab over a pipe", {"prefab", fifo, "--force"}, not_regular + fifo},
        {"preview over a pipe", {"preview", fifo, "--force"}, not_regular + fifo},
        {"prefab over a folder", {"prefab", folder, "--force"},
         "Error opening file for writing (21: " + std::string(std::strerror(EISDIR)) + ")\n\n" + folder},
    };
    if (have_device)
        rows.push_back({"prefab over a device", {"prefab", device, "--force"}, not_regular + device});
    const std::vector<std::string> before = names_in(dir.path);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), program);
        program_result got = run_program(args, false);
        EXPECT_EQ(1, got.status) << got.err;
        EXPECT_EQ("", got.out);
        EXPECT_EQ("tessaline: " + r.err + "\n", got.err);
        EXPECT_EQ(before, names_in(dir.path));
        EXPECT_TRUE(fs::is_empty(folder));
    }
    struct stat st;
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (have_device) {
        ASSERT_EQ(0, lstat(device.c_str(), &st));
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// --- Names mistyped, links, owners ---

TEST(CliFiles, PreviewKeepsAnExistingFileWithoutForce)
{
    temp_dir dir;
    const std::string map = dir.file("pv.map");
    write_file(map, level);
    const std::string link = dir.file("link.svg");
    fs::create_symlink(map, link);
    for (const std::string &path : {map, link}) {
        SCOPED_TRACE(path);
        cli_result r = run_cli({"preview", path.c_str()});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tessaline: '" + path + "' already exists; give --force to replace it\n", r.err);
        EXPECT_EQ(level, read_file(map));
    }
    // With --force the link's target gets the preview and the link stays.
    cli_result r = run_cli({"preview", link.c_str(), "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(0u, read_file(map).find("<?xml"));
}

TEST(CliFiles, ReplaceFollowsALinkAndRefusesHardLinks)
{
    temp_dir dir;
    fs::create_directory(dir.file("maps"));
    const std::string map = dir.file("maps/level.map");
    write_file(map, level);
    const std::string link = dir.file("link.map");
    fs::create_symlink(map, link);

    cli_result r = run_cli({"replace", link.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
    EXPECT_EQ(level, read_file(map + ".bak"));
    EXPECT_EQ((std::vector<std::string>{"link.map", "maps"}), names_in(dir.path));
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), names_in(dir.file("maps")));

    // Two names for one map: replacing would leave the second name on the old map.
    const std::string second = dir.file("maps/second.map");
    fs::create_hard_link(map, second);
    const std::string with_path = read_file(map);
    r = run_cli({"replace", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: The map has 2 hard links; replacing it would part them. Nothing was changed.\n\n" + map + "\n",
              r.err);
    EXPECT_EQ(with_path, read_file(map));
    EXPECT_EQ(with_path, read_file(second));
    EXPECT_EQ(level, read_file(map + ".bak"));
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak", "second.map"}), names_in(dir.file("maps")));
}

// prefab --force by replace's rules: a link's target gets the prefab and the
// backup beside it; a file with a second name is refused, both names kept.
TEST(CliFiles, PrefabFollowsALinkKeepsABackupAndRefusesHardLinks)
{
    temp_dir dir;
    fs::create_directory(dir.file("maps"));
    const std::string map = dir.file("maps/level.map");
    write_file(map, level);
    const std::string link = dir.file("link.map");
    fs::create_symlink(map, link);

    cli_result r = run_cli({"prefab", link.c_str(), "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(golden_prefab(), read_file(map));
    EXPECT_EQ(level, read_file(map + ".bak"));
    EXPECT_EQ((std::vector<std::string>{"link.map", "maps"}), names_in(dir.path));
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), names_in(dir.file("maps")));

    const std::string second = dir.file("maps/second.map");
    fs::create_hard_link(map, second);
    const std::string prefab = read_file(map);
    r = run_cli({"prefab", map.c_str(), "--force", "--nodes-circle", "3"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: The file has 2 hard links; replacing it would part them. Nothing was written.\n\n" + map +
                  "\n",
              r.err);
    EXPECT_EQ(prefab, read_file(map));
    EXPECT_EQ(2u, fs::hard_link_count(second));
    EXPECT_EQ(level, read_file(map + ".bak"));
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak", "second.map"}), names_in(dir.file("maps")));
}

TEST(CliFiles, ReplaceRefusesWriteProtectedAndOtherUsersMapsAndKeepsModeAndOwner)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");

    write_file(map, level);
    fs::permissions(map, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    program_result r = run_program({program, "replace", map}, false);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: The map is write-protected. Nothing was changed.\n\n" + map + "\n", r.err);
    EXPECT_EQ(level, read_file(map));
    EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));

    if (geteuid() != 0)
        return;  // the rest needs two users
    // A shared folder; the map is root's and writable by all.
    fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(map, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    r = run_unprivileged({program, "replace", map});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: The map belongs to another user; a replaced map would become yours. Nothing was "
              "changed.\n\n" + map + "\n",
              r.err);
    EXPECT_EQ(level, read_file(map));
    EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));

    // Replaced by root, nobody's map stays nobody's, with its mode.
    give_to_nobody(map);
    fs::permissions(map, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    r = run_program({program, "replace", map}, false);
    EXPECT_EQ(0, r.status) << r.err;
    struct stat st;
    ASSERT_EQ(0, stat(map.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(getpwnam("nobody")->pw_uid, st.st_uid);
    EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
}

TEST(CliFiles, ReplaceWorksOnANameThatLeavesNoRoomForASuffix)
{
    temp_dir dir;
    const std::string map = dir.file((std::string(246, 'n') + ".map").c_str());
    write_file(map, level);
    cli_result r = run_cli({"replace", map.c_str(), "--no-backup"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
    EXPECT_EQ(1u, names_in(dir.path).size());
}

TEST(CliFiles, APathThatLostItsLoopStartIsStillAPath)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, level);
    ASSERT_EQ(0, run_cli({"append", map.c_str()}).status);
    std::string text = read_file(map);
    const size_t at = text.find("// Heli loop start");
    ASSERT_NE(std::string::npos, at);
    text.erase(at, text.find("}\r\n", at) + 3 - at);
    ASSERT_EQ(std::string::npos, text.find("heli_loop_start"));
    write_file(map, text);

    cli_result r = run_cli({"has-path", map.c_str()});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("has a path\n", r.out);
    r = run_cli({"append", map.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Map file already has a heli path!\n\n" + map + "\n", r.err);
    EXPECT_EQ(text, read_file(map));
}

// --- Standard output that cannot be written ---

TEST(CliFiles, ResultsThatCannotReachStandardOutputFail)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, level);
    const struct {
        const char *name;
        std::vector<const char *> args;
    } rows[] = {
        {"help", {"--help"}},
        {"version", {"--version"}},
        {"help of a command", {"print", "--help"}},
        {"replace's summary", {"replace", map.c_str()}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<const char *> args = row.args;
        args.insert(args.begin(), "tessaline");
        FILE *full = std::fopen("/dev/full", "w");
        ASSERT_NE(nullptr, full);
        FILE *err = std::tmpfile();
        int status = cli_main((int)args.size(), args.data(), full, err);
        std::fclose(full);
        const std::string message = slurp(err);
        EXPECT_EQ(1, status);
        EXPECT_EQ(0u, message.find("tessaline: ")) << message;
    }
    EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
}

// --- Two commands on one map at once ---

// Another program holds the map's lock: every writing command says so in the
// same words and leaves the map alone.
TEST(CliFiles, AMapHeldByAnotherProgramIsInUse)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, level);
    int held = open(map.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const std::string in_use =
        "tessaline: the map is in use by another program (is the level editor open?)\n\n" + map + "\n";
    for (const char *command : {"append", "replace"}) {
        SCOPED_TRACE(command);
        program_result r = run_program({program, command, map}, false);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(in_use, r.err);
        EXPECT_EQ(level, read_file(map));
        EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));
    }
    close(held);
    EXPECT_EQ(0, run_program({program, "append", map}, false).status);
}

// Two commands at once, 210 times in all: the map never holds two paths,
// and MAP.bak is always a map as it was before some command changed it.
TEST(CliFiles, TwoCommandsAtOnceNeverGiveTwoPathsOrAWrongBackup)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    // The states the map can pass through.
    write_file(map, level);
    ASSERT_EQ(0, run_cli({"append", map.c_str()}).status);
    const std::string appended = read_file(map);
    write_file(map, level);
    ASSERT_EQ(0, run_cli({"replace", map.c_str(), "--nodes-circle", "5", "--no-backup"}).status);
    const std::string replaced_from_level = read_file(map);
    write_file(map, appended);
    ASSERT_EQ(0, run_cli({"replace", map.c_str(), "--nodes-circle", "5", "--no-backup"}).status);
    ASSERT_EQ(replaced_from_level, read_file(map));

    const struct {
        const char *name;
        std::vector<std::string> first, second;
    } pairs[] = {
        {"append and replace", {"append", map}, {"replace", map, "--nodes-circle", "5"}},
        {"two appends", {"append", map}, {"append", map}},
        {"two replaces", {"replace", map, "--nodes-circle", "5"}, {"replace", map, "--nodes-circle", "5"}},
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.name);
        for (int attempt = 0; attempt < 70; attempt++) {
            write_file(map, level);
            fs::remove(map + ".bak");
            std::vector<std::string> first = pair.first, second = pair.second;
            first.insert(first.begin(), program);
            second.insert(second.begin(), program);
            started_program a = start_program(first, false);
            started_program b = start_program(second, false);
            int status_a = finish_program(a).status, status_b = finish_program(b).status;
            ASSERT_LE(status_a, 1);
            ASSERT_LE(status_b, 1);
            ASSERT_TRUE(status_a == 0 || status_b == 0) << "attempt " << attempt;
            const std::string now = read_file(map);
            ASSERT_EQ(1u, count_of(now, "heli_loop_start")) << "attempt " << attempt;
            ASSERT_TRUE(now == appended || now == replaced_from_level) << "attempt " << attempt;
            if (exists(map + ".bak")) {
                const std::string backup = read_file(map + ".bak");
                ASSERT_TRUE(backup == level || backup == appended || backup == replaced_from_level)
                    << "attempt " << attempt;
            }
            for (const std::string &name : names_in(dir.path))
                ASSERT_TRUE(name == "level.map" || name == "level.map.bak") << name;
        }
    }
}

} // namespace

#endif // _WIN32
