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
#include <cstdlib>
#include <csignal>
#include <cctype>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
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
    // A text that names what maps hold, and an empty file: no "iwmap" line.
    const std::string text = dir.file("notes.txt"), empty = dir.file("empty.map");
    const std::string notes = "heli_loop_start\nminimap_corner 0 0 0\n\"classname\" \"misc_prefab\"\n";
    write_file(text, notes);
    write_file(empty, "");

    const std::string not_regular = "not a regular file (a device, a pipe or a socket)";
    // What could hang or read without end runs in a child process; a
    // folder and a missing map, which cannot, run in this one (cheaper).
    const struct {
        const char *name;
        std::string path;
        std::string reason;  // "": the missing-map text
        bool child;
        const char *head = "The map cannot be read: ";
    } kinds[] = {
        {"a folder", folder, std::strerror(EISDIR), false},
        {"a pipe", fifo, not_regular, true},
        {"a device", "/dev/zero", not_regular, true},
        {"a file that reports no size and streams", "/proc/self/pagemap", "it changed while being read", true},
        {"a missing map", missing, "", false},
        {"a text file", text, "line 1: no \"iwmap\" header", false, "The file cannot be read as a map: "},
        {"an empty file", empty, "line 1: no \"iwmap\" header", false, "The file cannot be read as a map: "},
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
                : "tessaline: " + std::string(kind.head) + kind.reason + ".\n\n" + kind.path + "\n";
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
    EXPECT_EQ(notes, read_file(text));
    EXPECT_EQ(0u, fs::file_size(empty));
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

// A picture never goes over a map: not over a file whose first line is the
// map's, even with --force, through a link or not, and not over the level
// it draws. Any other file is kept without --force and replaced with it.
TEST(CliFiles, APreviewNeverGoesOverAMap)
{
    temp_dir dir;
    const std::string map = dir.file("pv.map"), link = dir.file("link.svg"), svg = dir.file("old.svg");
    const std::string other_svg = dir.file("other.svg");
    const std::string cr_map = dir.file("cr.map");
    const std::string old_svg = "<?xml version=\"1.0\"?>\n<svg/>\n";
    const std::string cr_level = "iwmap 4\r{\r\"classname\" \"worldspawn\"\r}\r";
    auto is_a_map = [](const std::string &path) {
        return "tessaline: '" + path + "' is a map; a preview is never written over a map, not even with --force\n";
    };
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err;
        bool svg_written;  // old.svg became a preview
    } rows[] = {
        {"a map", {"preview", map}, 1, is_a_map(map), false},
        {"a map, --force", {"preview", map, "--force"}, 1, is_a_map(map), false},
        {"a link to a map, --force", {"preview", link, "--force"}, 1, is_a_map(link), false},
        {"a map whose lines end in CR, --force", {"preview", cr_map, "--force"}, 1, is_a_map(cr_map), false},
        {"the level it draws, --force", {"preview", map, "--level", map, "--force"}, 1, is_a_map(map), false},
        {"another file", {"preview", svg}, 1, "tessaline: '" + svg + "' already exists; give --force to replace it\n",
         false},
        {"another file, --force", {"preview", svg, "--force"}, 0, "", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(map, level);
        write_file(cr_map, cr_level);
        write_file(svg, old_svg);
        if (!fs::is_symlink(link))
            fs::create_symlink(map, link);
        std::vector<const char *> args;
        for (const std::string &arg : row.args)
            args.push_back(arg.c_str());
        cli_result r = run_cli(args);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(row.err, r.err);
        EXPECT_EQ(level, read_file(map));
        EXPECT_EQ(cr_level, read_file(cr_map));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(row.svg_written, read_file(svg) != old_svg);
        EXPECT_EQ(row.svg_written, read_file(svg).find("<svg") != std::string::npos &&
                                       read_file(svg).find("heli_path_circle1") != std::string::npos);
        EXPECT_EQ((std::vector<std::string>{"cr.map", "link.svg", "old.svg", "pv.map"}), names_in(dir.path));
    }
    // A link to a file that is no map: its target gets the preview, the link stays.
    fs::create_symlink(svg, other_svg);
    write_file(svg, old_svg);
    cli_result r = run_cli({"preview", other_svg.c_str(), "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::is_symlink(other_svg));
    EXPECT_EQ(0u, read_file(svg).find("<?xml"));
    EXPECT_NE(old_svg, read_file(svg));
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

// prefab --force and preview --force by replace's rules: another user's
// file in a shared (sticky) folder is refused, a dangling link's target
// gets the file and the link stays, a file with a second name is refused.
// Nothing is left beside the file: no second link, no hidden file.
TEST(CliFiles, ForceFollowsReplacesRulesForOwnersAndLinks)
{
    const std::string program = tessaline_program();
    const std::string svg_text = "<?xml version=\"1.0\"?>\n<svg/>\n";
    enum setup { OTHER_USERS, DANGLING_LINK, HARD_LINK };
    const struct {
        const char *name;
        setup kind;
        const char *command;  // prefab or preview
        bool as_nobody;
        int status;
        const char *err;  // after "tessaline: ", before the blank line and the path; "" none
    } rows[] = {
        {"prefab over another user's file", OTHER_USERS, "prefab", true, 1,
         "The file belongs to another user; a file written over it would become yours. Nothing was written."},
        {"preview over another user's file", OTHER_USERS, "preview", true, 1,
         "The file belongs to another user; a file written over it would become yours. Nothing was written."},
        {"prefab through a dangling link", DANGLING_LINK, "prefab", false, 0, ""},
        {"preview through a dangling link", DANGLING_LINK, "preview", false, 0, ""},
        {"preview over a file with two names", HARD_LINK, "preview", false, 1,
         "The file has 2 hard links; replacing it would part them. Nothing was written."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.as_nobody && geteuid() != 0)
            continue;  // needs two users
        temp_dir dir;
        const std::string file = dir.file("out.file"), target = dir.file("target.file");
        std::vector<std::string> before;
        switch (row.kind) {
        case OTHER_USERS:
            // A shared folder; the file is root's and writable by all.
            fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
            write_file(file, svg_text);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
            before = {"out.file"};
            break;
        case DANGLING_LINK:
            fs::create_symlink("target.file", file);
            before = {"out.file", "target.file"};
            break;
        case HARD_LINK:
            write_file(file, svg_text);
            fs::create_hard_link(file, dir.file("second.file"));
            before = {"out.file", "second.file"};
            break;
        }
        program_result r = run_program({program, row.command, file, "--force"}, row.as_nobody);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(*row.err ? "tessaline: " + std::string(row.err) + "\n\n" + file + "\n" : "", r.err);
        EXPECT_EQ(before, names_in(dir.path));
        if (row.kind == DANGLING_LINK) {
            EXPECT_TRUE(fs::is_symlink(file)) << "the link stays a link";
            const std::string written = read_file(target);
            EXPECT_EQ(std::string(row.command) == "prefab" ? golden_prefab() : written, written);
            EXPECT_EQ(0u, written.find(std::string(row.command) == "prefab" ? "iwmap 4" : "<?xml"));
        } else {
            EXPECT_EQ(svg_text, read_file(file));
        }
    }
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

// --- Modes of new files ---

// A new prefab or preview gets 0666 less the umask, as any program's file;
// a file replaced keeps its mode whatever the umask, and so does its backup.
TEST(CliFiles, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode)
{
    temp_dir dir;
    const struct {
        const char *name;
        std::vector<std::string> args;  // FILE: the file written
        mode_t umask_bits;
        mode_t existing;  // 0: no file before
        mode_t expected;
        std::string out;
    } rows[] = {
        {"a new prefab, umask 022", {"prefab", "FILE"}, 022, 0, 0644, ""},
        {"a new prefab, umask 077", {"prefab", "FILE"}, 077, 0, 0600, ""},
        {"a new prefab, umask 002", {"prefab", "FILE"}, 002, 0, 0664, ""},
        {"a new prefab, umask 027", {"prefab", "FILE"}, 027, 0, 0640, ""},
        {"a new preview, umask 022", {"preview", "FILE"}, 022, 0, 0644, ""},
        {"a new preview, umask 002", {"preview", "FILE"}, 002, 0, 0664, ""},
        {"a new preview, umask 027", {"preview", "FILE"}, 027, 0, 0640, ""},
        {"a new preview, umask 077", {"preview", "FILE"}, 077, 0, 0600, ""},
        {"a prefab over a 0640 file, umask 022", {"prefab", "FILE", "--force"}, 022, 0640, 0640,
         "the previous file is kept as FILE.bak\n"},
        {"a prefab over a 0604 file, umask 077", {"prefab", "FILE", "--force"}, 077, 0604, 0604,
         "the previous file is kept as FILE.bak\n"},
        {"a preview over a 0600 file, umask 0", {"preview", "FILE", "--force"}, 0, 0600, 0600, ""},
        {"a replaced 0664 map, umask 077", {"replace", "FILE"}, 077, 0664, 0664,
         "removed 0 path entities, added 29; the previous map is kept as FILE.bak\n"},
        {"a replaced 0600 map, umask 022", {"replace", "FILE"}, 022, 0600, 0600,
         "removed 0 path entities, added 29; the previous map is kept as FILE.bak\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.file(row.args[0] == "preview" ? "out.svg" : "out.map");
        if (row.existing) {
            // A preview goes over no map: an older picture is there instead.
            write_file(file, row.args[0] == "preview" ? "<svg/>\n" : level);
            ASSERT_EQ(0, chmod(file.c_str(), row.existing));
        }
        std::vector<const char *> args;
        for (const std::string &arg : row.args)
            args.push_back(arg == "FILE" ? file.c_str() : arg.c_str());
        const mode_t before = umask(row.umask_bits);
        cli_result r = run_cli(args);
        umask(before);
        EXPECT_EQ(0, r.status);
        std::string out = row.out;
        if (out.find("FILE") != std::string::npos)
            out.replace(out.find("FILE"), 4, file);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ("", r.err);
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(row.expected, st.st_mode & 07777);
        std::vector<std::string> expected_names = {file.substr(dir.path.size() + 1)};
        // replace, and a prefab over a file, keep what was there as FILE.bak.
        if (row.args[0] == "replace" || (row.args[0] == "prefab" && row.existing)) {
            expected_names.push_back(expected_names[0] + ".bak");
            EXPECT_EQ(level, read_file(file + ".bak"));
            ASSERT_EQ(0, stat((file + ".bak").c_str(), &st));
            EXPECT_EQ(row.existing, st.st_mode & 07777) << "the backup is the map as it was";
        }
        EXPECT_EQ(expected_names, names_in(dir.path));
        for (const std::string &name : expected_names)
            fs::remove(dir.file(name.c_str()));
    }
}

// --- A stop while writing ---

// The program started with its standard error a pipe that is already full,
// so that it waits in its first message until the pipe is read; what the
// pipe held before is prefill.
struct stalled_program {
    started_program child;
    std::string prefill;
};

stalled_program start_stalled(std::vector<std::string> args, int ignored_signal)
{
    stalled_program p;
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return p;
    }
    fcntl(err[1], F_SETPIPE_SZ, 4096);
    fcntl(err[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(512, '.');
    for (;;) {
        ssize_t put = write(err[1], chunk.data(), chunk.size());
        if (put <= 0)
            break;
        p.prefill.append(chunk, 0, (size_t)put);
    }
    fcntl(err[1], F_SETFL, 0);  // the child's writes wait
    std::fflush(nullptr);
    p.child.pid = fork();
    if (p.child.pid == 0) {
        if (ignored_signal)
            signal(ignored_signal, SIG_IGN);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        alarm(20);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    p.child.out = out[0];
    p.child.err = err[0];
    return p;
}

// Waits (20 seconds at most) for a file whose name starts with prefix to be
// made in the folder watched; its name, or "".
std::string await_created(int watch, const std::string &prefix)
{
    for (;;) {
        struct pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 20000) <= 0)
            return "";
        alignas(struct inotify_event) char events[4096];
        ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(events + at);
            if (e->len && std::string(e->name).rfind(prefix, 0) == 0)
                return e->name;
            at += (ssize_t)(sizeof *e + e->len);
        }
    }
}

// A replace of a large map is stopped (a closed terminal, a build's
// timeout) once its new map has been begun beside the old one: the new
// file is gone, the map and its folder are as they were, and the program
// ends by the signal. Each run stalls in its first warning until the
// signal has been sent, so no timing decides the outcome. A signal ignored
// before the start (nohup) stays ignored, and the replace completes.
TEST(CliFiles, AStopDuringAReplaceRemovesItsNewFileAndLeavesTheMap)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    // 4 MiB of comments, and a prefab that is missing: the warning about
    // it comes after the new map has been begun.
    std::string text = level + std::string("{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/gone.map\"\n}\n");
    const std::string comment = "// " + std::string(1021, '-') + "\r\n";
    text.reserve(text.size() + ((size_t)4 << 20));
    while (text.size() < ((size_t)4 << 20))
        text += comment;
    write_file(map, text);
    const std::string warning = "tessaline: warning: " + map +
                                " line 18: the prefab \"prefabs/gone.map\" was not found; the rest of the level is "
                                "read without it\n";
    const struct {
        const char *name;
        int signal_number;
        bool ignored;
    } rows[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGHUP ignored, as under nohup", SIGHUP, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
        stalled_program p = start_stalled({program, "replace", map}, row.ignored ? row.signal_number : 0);
        const std::string created = await_created(watch, ".tessaline-new-");
        close(watch);
        EXPECT_NE("", created) << "the new map was begun beside the old one";
        ASSERT_EQ(0, kill(p.child.pid, row.signal_number));
        program_result r = finish_program(p.child);  // reads the pipe, so a run that goes on finishes
        ASSERT_EQ(0u, r.err.find(p.prefill));
        r.err.erase(0, p.prefill.size());
        if (row.ignored) {
            EXPECT_EQ(0, r.status);
            EXPECT_EQ("removed 0 path entities, added 29; the previous map is kept as " + map + ".bak\n", r.out);
            EXPECT_EQ(warning, r.err);
            EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), names_in(dir.path));
            EXPECT_TRUE(text == read_file(map + ".bak"));
            EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
        } else {
            EXPECT_EQ(128 + row.signal_number, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_EQ("", r.err) << "stopped in its first message";
            EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));
            EXPECT_TRUE(text == read_file(map)) << "the map is as it was";
        }

    }
}

// An append killed between its writes (by the file size limit, whose
// signal ends the process wherever the new map has come): the map is as it
// was, whole, and what the killed run left beside it goes with the next
// write to the map, which then appends. A limit with room for all of it
// appends.
TEST(CliFiles, AnAppendKilledBetweenItsWritesLeavesTheMapAsItWas)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, level);
    ASSERT_EQ(0, run_cli({"append", map.c_str()}).status);
    const std::string appended = read_file(map);
    const long long size = (long long)std::string(level).size(), whole = (long long)appended.size();
    const struct {
        const char *name;
        long long limit;
        bool killed;
    } rows[] = {
        {"no room at all", 0, true},
        {"half the map", size / 2, true},
        {"the map, not its line break", size, true},
        {"the map and the first node", size + 300, true},
        {"all but the last byte", whole - 1, true},
        {"room for all of it", whole, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(map, level);
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            struct rlimit limit = {(rlim_t)row.limit, (rlim_t)row.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            execl(program.c_str(), program.c_str(), "append", map.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        std::vector<std::string> names = names_in(dir.path);
        if (!row.killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(appended, read_file(map));
            EXPECT_EQ((std::vector<std::string>{"level.map"}), names);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_EQ(level, read_file(map)) << "the map is as it was";
        ASSERT_EQ(2u, names.size());
        EXPECT_EQ(0u, names[0].find(".tessaline-new-")) << "the killed run's new map is left";
        cli_result r = run_cli({"append", map.c_str()});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(appended, read_file(map));
        EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path)) << "the next write took it away";
    }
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

// Holds a lock on the whole of path in a child process, taken with fcntl's
// command (F_OFD_SETLK, F_SETLK), until release; ready once it is held.
struct lock_holder {
    pid_t pid = -1;
    int release = -1;
    bool ready = false;
    lock_holder(const std::string &path, int command)
    {
        int held[2], go[2];
        if (pipe(held) != 0 || pipe(go) != 0)
            return;
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            close(held[0]);
            close(go[1]);
            int fd = open(path.c_str(), O_RDWR);
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            char ok = fd >= 0 && fcntl(fd, command, &whole) == 0 ? 'y' : 'n';
            if (write(held[1], &ok, 1) != 1)
                _exit(1);
            char byte;
            while (read(go[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(held[1]);
        close(go[0]);
        release = go[1];
        char ok = 'n';
        ready = read(held[0], &ok, 1) == 1 && ok == 'y';
        close(held[0]);
    }
    ~lock_holder()
    {
        if (release >= 0)
            close(release);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

// Another program holds the map's lock: every writing command says so in the
// same words and leaves the map alone. The holders: another native writer,
// whose lock is an open file description lock, and a Windows program under
// Wine, whose LockFileEx the wineserver keeps as a POSIX record lock on the
// file (taken here as the wineserver takes it).
TEST(CliFiles, AMapHeldByAnotherProgramIsInUse)
{
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, level);
    const std::string in_use =
        "tessaline: the map is in use by another program (is the level editor open?)\n\n" + map + "\n";
    const struct {
        const char *name;
        int command;
    } holders[] = {
        {"a native writer", F_OFD_SETLK},
        {"a Windows writer under Wine", F_SETLK},
    };
    for (const auto &h : holders) {
        lock_holder holder(map, h.command);
        ASSERT_TRUE(holder.ready) << h.name;
        for (std::vector<std::string> args : {std::vector<std::string>{"append", map},
                                              std::vector<std::string>{"replace", map},
                                              std::vector<std::string>{"prefab", map, "--force"}}) {
            SCOPED_TRACE(std::string(h.name) + ": " + args[0]);
            args.insert(args.begin(), program);
            program_result r = run_program(args, false);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_EQ(in_use, r.err);
            EXPECT_EQ(level, read_file(map));
            EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));
        }
    }
    EXPECT_EQ(0, run_program({program, "append", map}, false).status);
}

// Whether another process holds a lock on any of path's bytes.
bool lock_held_on(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool held = fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    close(fd);
    return held;
}

// The lock between the builds, where both are here: TESSALINE_WINDOWS_CLI
// names the Windows command and TESSALINE_WINE the Wine that runs it
// (scripts/test.sh runs this test so after the Windows builds; elsewhere it
// is skipped). An append of either build holds the map's lock, stalled in
// its first warning (a prefab is missing, --force goes on); the other
// build's append meanwhile says the map is in use and changes nothing; the
// first then completes, and the map holds one path.
TEST(CliBetweenBuilds, EachBuildFindsTheMapTheOtherWritesInUse)
{
    const char *windows_cli = std::getenv("TESSALINE_WINDOWS_CLI");
    const char *wine = std::getenv("TESSALINE_WINE");
    if (!windows_cli || !wine)
        GTEST_SKIP() << "TESSALINE_WINDOWS_CLI and TESSALINE_WINE name no Windows command to run";
    const std::string program = tessaline_program();
    temp_dir dir;
    const std::string map = dir.file("level.map");
    const std::string text = level + std::string("{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/gone.map\"\n}\n");
    // The Windows command is given the map on Wine's drive for the root.
    const std::vector<std::string> native = {program, "append", map, "--force"};
    const std::vector<std::string> windows = {wine, windows_cli, "append", "Z:" + map, "--force"};
    const struct {
        const char *name;
        const std::vector<std::string> *holder, *refused;
        std::string in_use;
    } rows[] = {
        {"native holds, Windows refused", &native, &windows,
         "tessaline: the map is in use by another program (is the level editor open?)\n\nZ:" + map + "\n"},
        {"Windows holds, native refused", &windows, &native,
         "tessaline: the map is in use by another program (is the level editor open?)\n\n" + map + "\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(map, text);
        stalled_program held = start_stalled(*row.holder, 0);
        bool locked = false;
        for (int waited = 0; waited < 2000 && !(locked = lock_held_on(map)); waited++)
            usleep(10000);  // Wine takes a second or two to start
        ASSERT_TRUE(locked) << "the first append never took the lock";
        program_result refused = run_program(*row.refused, false);
        std::string err = refused.err;
        for (size_t at = err.find("\r\n"); at != std::string::npos; at = err.find("\r\n", at))
            err.erase(at, 1);
        EXPECT_EQ(1, refused.status);
        EXPECT_EQ(row.in_use, err);
        EXPECT_EQ(text, read_file(map)) << "the refused append changed nothing";
        program_result first = finish_program(held.child);
        EXPECT_EQ(0, first.status) << first.err;
        EXPECT_EQ(1u, count_of(read_file(map), "heli_loop_start"));
        EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in(dir.path));
    }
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
            fs::remove(map + ".1.bak");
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
            // Each backup is a state the map was in; the second comes only
            // after the first, which it never replaced.
            for (const char *suffix : {".bak", ".1.bak"}) {
                if (!exists(map + suffix))
                    continue;
                const std::string backup = read_file(map + suffix);
                ASSERT_TRUE(backup == level || backup == appended || backup == replaced_from_level)
                    << "attempt " << attempt;
            }
            ASSERT_TRUE(exists(map + ".bak") || !exists(map + ".1.bak")) << "attempt " << attempt;
            for (const std::string &name : names_in(dir.path))
                ASSERT_TRUE(name == "level.map" || name == "level.map.bak" || name == "level.map.1.bak") << name;
        }
    }
}

} // namespace

#else // _WIN32

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

const char top_map[] = "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n"
                       "// entity 1\r\n{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"prefabs/lamp.map\"\r\n"
                       "\"origin\" \"0 0 0\"\r\n}\r\n"
                       "// entity 2\r\n{\r\n\"classname\" \"script_origin\"\r\n\"origin\" \"-8 8 0\"\r\n"
                       "\"targetname\" \"minimap_corner\"\r\n}\r\n"
                       "// entity 3\r\n{\r\n\"classname\" \"script_origin\"\r\n\"origin\" \"8 -8 0\"\r\n"
                       "\"targetname\" \"minimap_corner\"\r\n}\r\n";
const char lamp[] = "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n"
                    "// entity 1\r\n{\r\n\"classname\" \"light\"\r\n\"origin\" \"0 0 64\"\r\n}\r\n";

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    return names;
}

// Whether another handle's read of path is refused while a lock is held.
bool lock_holds_reads(const std::string &path)
{
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    char byte;
    DWORD got = 0;
    bool refused = other != INVALID_HANDLE_VALUE && !ReadFile(other, &byte, 1, &got, nullptr) &&
                   GetLastError() == ERROR_LOCK_VIOLATION;
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    return refused;
}

// A map another program holds, opened without sharing (the level editor
// saving, a file copy) or with the bytes locked (another writer), is "in
// use" for every command that reads it, as for those that write it: its
// own refusal for the map given, the reason in the warning for a prefab it
// places. Nothing is written.
TEST(CliFiles, AMapHeldByAnotherProgramIsInUseForEveryCommand)
{
    temp_dir dir;
    const std::string map = dir.file("level.map"), prefab = dir.file("prefabs/lamp.map");
    const std::string svg = dir.file("level.svg");
    fs::create_directory(fs::u8path(dir.file("prefabs")));
    write_file(map, top_map);
    write_file(prefab, lamp);
    const std::string in_use =
        "tessaline: the map is in use by another program (is the level editor open?)\n\n" + map + "\n";
    const std::string prefab_in_use = "tessaline: warning: " + map + " line 7: the prefab " + prefab +
                                      " cannot be read as a map (it is in use by another program); the rest of "
                                      "the level is read without it\n";
    const std::string corners = "--x1 -8 --y1 8 --x2 8 --y2 -8\n";
    // NO_DELETE: open for reading and writing by others, but the file may
    // not be moved or deleted meanwhile (as a program saving it holds it).
    enum { UNSHARED, LOCKED, NO_DELETE };
    const struct {
        const char *name;
        int hold;
        const std::string *held;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } rows[] = {
        {"check, unshared", UNSHARED, &map, {"check", map}, 2, "", in_use},
        {"has-path, unshared", UNSHARED, &map, {"has-path", map}, 2, "", in_use},
        {"corners, unshared", UNSHARED, &map, {"corners", map}, 1, "", in_use},
        {"settings, unshared", UNSHARED, &map, {"settings", map}, 2, "", in_use},
        {"preview --level, unshared", UNSHARED, &map, {"preview", svg, "--level", map}, 1, "", in_use},
        {"append, unshared", UNSHARED, &map, {"append", map}, 1, "", in_use},
        {"replace, unshared", UNSHARED, &map, {"replace", map}, 1, "", in_use},
        {"check, locked", LOCKED, &map, {"check", map}, 2, "", in_use},
        {"has-path, locked", LOCKED, &map, {"has-path", map}, 2, "", in_use},
        {"corners, locked", LOCKED, &map, {"corners", map}, 1, "", in_use},
        {"preview --level, locked", LOCKED, &map, {"preview", svg, "--level", map}, 1, "", in_use},
        {"append, held without delete sharing", NO_DELETE, &map, {"append", map}, 1, "", in_use},
        {"replace, held without delete sharing", NO_DELETE, &map, {"replace", map}, 1, "", in_use},
        {"prefab --force, held without delete sharing", NO_DELETE, &map, {"prefab", map, "--force"}, 1, "", in_use},
        {"corners, held without delete sharing: reading goes on", NO_DELETE, &map, {"corners", map}, 0, corners, ""},
        {"a placed prefab, unshared", UNSHARED, &prefab, {"corners", map}, 0, corners, prefab_in_use},
        {"a placed prefab, locked", LOCKED, &prefab, {"corners", map}, 0, corners, prefab_in_use},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE h = CreateFileA(row.held->c_str(), GENERIC_READ | GENERIC_WRITE,
                               row.hold == UNSHARED ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        OVERLAPPED whole = {};
        if (row.hold == LOCKED) {
            ASSERT_TRUE(LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
            if (!lock_holds_reads(*row.held)) {
                CloseHandle(h);
                continue;  // Wine takes the lock but lets every handle read on
            }
        }
        std::vector<const char *> args;
        for (const std::string &arg : row.args)
            args.push_back(arg.c_str());
        cli_result r = run_cli(args);
        CloseHandle(h);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ(row.out, r.out);
        EXPECT_EQ(row.err, r.err);
        EXPECT_EQ(top_map, read_file(map));
        EXPECT_EQ(lamp, read_file(prefab));
        EXPECT_EQ((std::vector<std::string>{"level.map", "prefabs"}), names_in(dir.path));
    }
}

// A map keeps the spelling its name has on disk, however the command names
// it (in another case, or with the dot or space that Windows takes off a
// name's end), and so does its backup: no run renames the map or leaves a
// backup named after the typing.
TEST(CliFiles, AMapKeepsTheSpellingOfItsNameOnDisk)
{
    const struct {
        const char *name;
        const char *typed;
        std::vector<std::string> args;  // MAP: the typed path
        std::vector<std::string> after;
    } rows[] = {
        {"replace, in capitals", "MP_GEO.MAP", {"replace", "MAP"}, {"mp_geo.map", "mp_geo.map.bak"}},
        {"append, in capitals", "Mp_Geo.Map", {"append", "MAP"}, {"mp_geo.map"}},
        {"prefab --force, in capitals", "MP_GEO.MAP", {"prefab", "MAP", "--force"}, {"mp_geo.map", "mp_geo.map.bak"}},
        {"replace, a dot at the end", "mp_geo.map.", {"replace", "MAP"}, {"mp_geo.map", "mp_geo.map.bak"}},
        {"replace, a space at the end", "mp_geo.map ", {"replace", "MAP"}, {"mp_geo.map", "mp_geo.map.bak"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        temp_dir dir;
        write_file(dir.file("mp_geo.map"), top_map);
        fs::create_directory(fs::u8path(dir.file("prefabs")));
        write_file(dir.file("prefabs/lamp.map"), lamp);
        const std::string typed = dir.file(row.typed);
        std::vector<const char *> args;
        for (const std::string &a : row.args)
            args.push_back(a == "MAP" ? typed.c_str() : a.c_str());
        cli_result r = run_cli(args);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        std::vector<std::string> names = names_in(dir.path);
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = row.after;
        expected.push_back("prefabs");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, names);
        if (expected.size() == 3) {
            EXPECT_EQ(top_map, read_file(dir.file("mp_geo.map.bak")));
            EXPECT_NE(std::string::npos, r.out.find("kept as " + dir.path + "/mp_geo.map.bak\n")) << r.out;
        }
        EXPECT_NE(top_map, read_file(dir.file("mp_geo.map")));
    }
}

} // namespace

#endif // _WIN32
