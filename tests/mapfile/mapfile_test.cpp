#include "mapfile/mapfile.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const size_t HEADER_BYTES = 99;

void build_defaults()
{
    init_hp();
    ASSERT_NE(0, hp_create());
}

// --- Writers ---

TEST(PrefabFile, DefaultSettingsGiveTheGoldenFile)
{
    build_defaults();
    temp_dir dir;
    const std::string fresh = dir.file("fresh.map");
    const std::string longer = dir.file("longer.map");
    write_file(longer, std::string(20000, 'x') + "\n");

    report_capture reports;
    for (const std::string &path : {fresh, longer}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(1, hp_write_prefab(path.c_str()));
        EXPECT_EQ(golden_prefab(), read_file(path));
    }
    EXPECT_TRUE(reports.messages.empty());
}

TEST(AppendFile, OriginalBytesStayAndTheAppendFollowsExactly)
{
    build_defaults();
    const std::string append = "\r\n" + golden_prefab().substr(HEADER_BYTES);
    const struct {
        const char *name;
        std::string original;
    } maps[] = {
        {"LF, ends with a line break", "iwmap 4\n// entity 0\n{\n}\n"},
        {"LF, no final line break", "iwmap 4\n// entity 0\n{\n}"},
        {"CR LF, ends with a line break", "iwmap 4\r\n// entity 0\r\n{\r\n}\r\n"},
        {"CR LF, no final line break", "iwmap 4\r\n// entity 0\r\n{\r\n}"},
        {"bytes a text stream would change", std::string("iwmap 4\n// a\x1a\r\0b\n{\n}\r", 21)},
    };
    temp_dir dir;
    report_capture reports;
    for (const auto &m : maps) {
        SCOPED_TRACE(m.name);
        const std::string path = dir.file("map.map");
        write_file(path, m.original);
        EXPECT_EQ(0, file_has_hp(path.c_str()));
        EXPECT_EQ(1, hp_write_append_map(path.c_str()));
        EXPECT_EQ(m.original + append, read_file(path));
        EXPECT_EQ(1, file_has_hp(path.c_str())) << "the appended path is found afterwards";
    }
    EXPECT_TRUE(reports.messages.empty());
}

TEST(Writers, AFailedOpenIsReportedAndCreatesNothing)
{
    build_defaults();
    temp_dir dir;
    const std::string no_folder = dir.file("missing") + "/x.map";
    const std::string no_file = dir.file("missing.map");
    const struct {
        const char *name;
        int (*writer)(const char *);
        std::string path;
        const char *format;  // %s: the path
    } cases[] = {
        {"prefab into a missing folder", hp_write_prefab, no_folder, "Error opening file for writing (2: No such file or directory)\n\n%s"},
        {"append to a missing file", hp_write_append_map, no_file, "Error opening file for appending (2: No such file or directory)\n\n%s"},
        {"append into a missing folder", hp_write_append_map, no_folder,
         "Error opening file for appending (2: No such file or directory)\n\n%s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        EXPECT_EQ(0, c.writer(c.path.c_str()));
        char expected[700];
        std::snprintf(expected, sizeof expected, c.format, c.path.c_str());
        ASSERT_EQ(1u, reports.messages.size());
        EXPECT_EQ(expected, reports.messages[0]);
        EXPECT_FALSE(exists(c.path));
    }
}

TEST(Writers, MessagesAreBoundedTo639Characters)
{
    build_defaults();
    temp_dir dir;
    const std::string path = dir.file(std::string(200, 'd').c_str()) + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + ".map";
    report_capture reports;
    EXPECT_EQ(0, hp_write_append_map(path.c_str()));
    ASSERT_EQ(1u, reports.messages.size());
    const std::string &message = reports.messages[0];
    // The error number for so long a path differs between platforms.
    const std::string lead = "Error opening file for appending (";
    ASSERT_EQ(0u, message.find(lead));
    // The path gives way in its middle; the message keeps its end.
    const std::string around = message.substr(0, message.find(')') + 1) + "\n\n";
    ASSERT_GT(around.size() + path.size(), 639u);
    EXPECT_EQ(639u, message.size());
    const size_t keep = 639 - around.size() - 3;
    EXPECT_EQ(around + path.substr(0, keep / 2) + "..." + path.substr(path.size() - (keep - keep / 2)), message);
}

// A path too long for a message's bound gives way in its middle; the words
// around it, the last sentence included, always stay whole.
TEST(Messages, LongPathsAreShortenedInTheMiddle)
{
    const std::string long_path = "/" + std::string(1000, 'a') + "/" + std::string(999, 'z') + ".map";
    const char *format = "Error writing file (28: No space left on device)\n\n%s\n\nThe map file was left as it was.";
    const struct {
        const char *name;
        std::string path;
        size_t size;
        std::string expected;
    } rows[] = {
        {"fits", "/maps/level.map", 640,
         "Error writing file (28: No space left on device)\n\n/maps/level.map\n\nThe map file was left as it was."},
        {"2,000 characters", long_path, 640,
         "Error writing file (28: No space left on device)\n\n/" + std::string(275, 'a') + "..." +
             std::string(272, 'z') + ".map\n\nThe map file was left as it was."},
        {"room for five characters", long_path, 90,
         "Error writing file (28: No space left on device)\n\n/...p\n\nThe map file was left as it was."},
        {"no room for the path", long_path, 86,
         "Error writing file (28: No space left on device)\n\n\n\nThe map file was left as it was."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        char text[640];
        hp_format_about(text, row.size, format, row.path.c_str());
        EXPECT_EQ(row.expected, text);
        EXPECT_LT(std::string(text).size(), row.size);
    }
    char text[640];
    hp_format_map_in_use(text, sizeof text, long_path.c_str());
    EXPECT_EQ(0u, std::string(text).find("the map is in use by another program (is the level editor open?)\n\n/aaa"));
    EXPECT_EQ(639u, std::string(text).size());
}

// --- Checks ---

// What is not a map, or holds a path already, takes no path: the shared
// check and the writer (which checks again, locked) both refuse it with the
// reader's message and line, and not a byte changes.
TEST(AppendCheck, RefusesWhatIsNotAMapFreeOfAPath)
{
    build_defaults();
    temp_dir dir;
    const std::string path = dir.file("level.map");
    const std::string lost_loop_start =
        "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"script_origin\"\n"
        "\"targetname\" \"heli_path_circle1\"\n\"target\" \"heli_path_circle2\"\n}\n";
    const struct {
        const char *name;
        std::string bytes;
        const char *message;  // %s: the path
    } rows[] = {
        {"empty file", "", "The file cannot be read as a map: line 1: no \"iwmap\" header. Nothing was written.\n\n%s"},
        {"random binary", std::string("\x7f" "ELF\x02\x01\0\0{\xff}", 11),
         "The file cannot be read as a map: line 1: no \"iwmap\" header. Nothing was written.\n\n%s"},
        {"UTF-16 text", std::string("\xff\xfei\0w\0m\0a\0p\0 \0" "4\0", 16),
         "The file cannot be read as a map: line 1: no \"iwmap\" header. Nothing was written.\n\n%s"},
        {"no iwmap header", "{\n\"classname\" \"worldspawn\"\n}\n",
         "The file cannot be read as a map: line 1: no \"iwmap\" header. Nothing was written.\n\n%s"},
        {"an entity never closed", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) x 0 0 0\n}\n",
         nullptr},
        {"a path that lost its loop start", lost_loop_start, "Map file already has a heli path!\n\n%s"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(path, row.bytes);
        for (int (*step)(const char *) : {hp_check_append_map, hp_write_append_map}) {
            report_capture reports;
            EXPECT_EQ(0, step(path.c_str()));
            ASSERT_EQ(1u, reports.messages.size());
            if (row.message)
                EXPECT_EQ(std::string(row.message).replace(std::string(row.message).find("%s"), 2, path),
                          reports.messages[0]);
            else
                EXPECT_EQ(0u, reports.messages[0].find("The file cannot be read as a map: line ")) << reports.messages[0];
            EXPECT_EQ(row.bytes, read_file(path));
        }
    }
    // A folder gives the system's reason, not "already has a path".
    report_capture reports;
    EXPECT_EQ(0, hp_check_append_map(dir.path.c_str()));
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ("cannot read '" + dir.path + "': " + std::strerror(EISDIR), reports.messages[0]);
    EXPECT_NE(1, file_has_hp(dir.path.c_str()));
}

TEST(FileChecks, MissingAndUnreadableMaps)
{
    temp_dir dir;
    const std::string present = dir.file("present.map");
    write_file(present, "");
    const std::string missing = dir.file("missing.map");
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);

    EXPECT_EQ(1, file_exists(present.c_str()));
    errno = 0;
    EXPECT_EQ(0, file_exists(missing.c_str()));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(2, file_has_hp(missing.c_str()));
    EXPECT_EQ(ENOENT, errno);
    // Some platforms open a folder and fail at the read, others at the open:
    // either way it was not read through, so it is not known to be free.
    errno = 0;
    EXPECT_EQ(2, file_has_hp(folder.c_str()));
    EXPECT_NE(0, errno);
}

// Text that offers many first-and-last-letter pairs of the name, none of
// them the name.
std::string decoy(size_t size)
{
    static const char pattern[] = "hxxxxxxxxxxxxxt heli_loop_star heli_loop_stat h.............t\n";
    std::string s;
    while (s.size() < size)
        s += pattern;
    s.resize(size);
    return s;
}

TEST(FileChecks, HasPathFindsTheNameAnywhereCaseSensitively)
{
    const std::string long_line = std::string(248, 'x') + "heli_loop_start" + std::string(300, 'y') + "\n";
    const struct {
        const char *name;
        int expected;
        std::string content;
    } cases[] = {
        {"empty file", 0, ""},
        {"decoys only", 0, decoy(5000)},
        {"in a comment", 1, "iwmap 4\n// heli_loop_start\n{\n}\n"},
        {"in a value", 1, "{\n\"targetname\" \"heli_loop_start\"\n}\n"},
        {"inside a longer word", 1, "\"target\" \"xheli_loop_starts\"\n"},
        {"across the 255th character of a long line", 1, long_line},
        {"alone, no line break", 1, "heli_loop_start"},
        {"after decoys at the very end", 1, decoy(5000) + "heli_loop_start"},
        {"CR LF map", 1, "{\r\n\"targetname\" \"heli_loop_start\"\r\n}\r\n"},
        {"upper case", 0, "\"targetname\" \"HELI_LOOP_START\"\n"},
        {"capital first letter", 0, "\"targetname\" \"Heli_loop_start\"\n"},
        {"one letter short", 0, "\"targetname\" \"heli_loop_star\"\n"},
        {"split by a line break", 0, "heli_loop_\r\nstart\n"},
        {"after a zero byte", 1, std::string("a\0b heli_loop_start", 19)},
    };
    temp_dir dir;
    const std::string path = dir.file("map.map");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.content);
        EXPECT_EQ(c.expected, file_has_hp(path.c_str()));
    }
}

// The map is read in blocks of a power of two up to 1 MiB, so 1 and 2 MiB
// are block edges. Wherever the name stands, at any of the first positions
// (vector groups) or around those edges, it is found; a map of decoys alone
// is read to the end without a false find.
TEST(FileChecks, HasPathFindsTheNameAtEveryPositionAroundBlockEdges)
{
    const size_t mib = 1 << 20;
    std::vector<size_t> starts;
    for (size_t s = 0; s < 150; s++)
        starts.push_back(s);
    for (size_t edge : {mib, 2 * mib})
        for (size_t s = edge - 17; s <= edge + 2; s++)
            starts.push_back(s);
    const std::string filler = decoy(2 * mib + 64);

    temp_dir dir;
    const std::string path = dir.file("big.map");
    write_file(path, filler);
    EXPECT_EQ(0, file_has_hp(path.c_str()));
    for (size_t start : starts) {
        SCOPED_TRACE("name at byte " + std::to_string(start));
        std::string content = filler.substr(0, start) + "heli_loop_start";
        if (start < 150)
            content += filler.substr(0, 10);  // small files: some text after it
        write_file(path, content);
        EXPECT_EQ(1, file_has_hp(path.c_str()));
    }
}

// A map without the loop start is read a second time, entity by entity,
// when its bytes hold a node's prefix or a placement anywhere: a path node
// that lost the loop start or a placed map is found however the read's
// blocks cut its name, and a map holding neither is not read again.
TEST(FileChecks, HasPathFindsNodesAndPlacementsAcrossBlockEdges)
{
    const size_t edge = 1 << 20;
    const std::string node = "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_path_circle3\"\n}\n";
    const std::string prefab = "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/a.map\"\n}\n";
    const std::string brush_node = "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"heli_dest\"\n"
                                   "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n}\n}\n";
    const std::string other = "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    std::string filler = "iwmap 4\n", after;
    while (filler.size() < edge - 200)
        filler += other;
    for (int i = 0; i < 100; i++)
        after += other;
    // Pads with a comment line so that the entity's name starts at byte at.
    auto placed = [&](const std::string &entity, const std::string &name, size_t at) {
        size_t name_in = entity.find(name);
        size_t pad = at - name_in - filler.size();
        return filler + "//" + std::string(pad - 3, 'c') + "\n" + entity + after;
    };
    temp_dir dir;
    const std::string path = dir.file("map.map");
    for (size_t at = edge - 16; at <= edge + 1; at++) {
        SCOPED_TRACE("name at byte " + std::to_string(at));
        bool places = true;
        write_file(path, placed(node, "heli_path_circle3", at));
        EXPECT_EQ(1, file_has_hp(path.c_str(), &places)) << "a node of the loop without the loop start";
        EXPECT_FALSE(places);
        write_file(path, placed(prefab, "misc_prefab", at));
        EXPECT_EQ(0, file_has_hp(path.c_str(), &places));
        EXPECT_TRUE(places) << "the placement is seen";
        write_file(path, placed(brush_node, "heli_dest", at));
        EXPECT_EQ(0, file_has_hp(path.c_str(), &places)) << "a brush entity is no path node";
        EXPECT_FALSE(places);
    }
    bool places = true;
    write_file(path, filler);
    EXPECT_EQ(0, file_has_hp(path.c_str(), &places));
    EXPECT_FALSE(places);
}

#ifndef _WIN32

// --- Failures, in a child process ---
// A child may give up root (root ignores permission bits) and may have a
// file size limit; the writer's result, its reports and what it printed on
// stdout and stderr come back through pipes.

struct child_outcome {
    int exit_code = -1;
    int result = -1;
    std::vector<std::string> messages;
    std::string out, err;
};

std::string read_pipes(int out_fd, int err_fd, int result_fd, child_outcome &c)
{
    std::string result;
    struct pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {result_fd, POLLIN, 0}};
    std::string *into[3] = {&c.out, &c.err, &result};
    int open_count = 3;
    while (open_count > 0) {
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 3; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, (size_t)n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    return result;
}

void write_whole(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            _exit(5);
        done += (size_t)n;
    }
}

child_outcome run_writer_in_child(int (*writer)(const char *), const std::string &path, bool unprivileged,
                                  long long size_limit)
{
    int out[2], err[2], result[2];
    child_outcome c;
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(result) != 0) {
        ADD_FAILURE() << "pipe";
        return c;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(result[0]);
        if (unprivileged && geteuid() == 0) {
            const struct passwd *nobody = getpwnam("nobody");
            uid_t uid = nobody ? nobody->pw_uid : 65534;
            gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
        }
        if (size_limit >= 0) {
            // Past the limit a write fails with EFBIG instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {(rlim_t)size_limit, (rlim_t)size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(4);
        }
        std::string report;
        {
            report_capture capture;
            report = std::to_string(writer(path.c_str()));
            for (const std::string &m : capture.messages)
                report += std::string(1, '\0') + m;
        }
        std::fflush(stdout);
        write_whole(result[1], report);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    close(result[1]);
    std::string report = read_pipes(out[0], err[0], result[0], c);
    int status = 0;
    waitpid(pid, &status, 0);
    c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    size_t at = report.find('\0');
    if (!report.empty())
        c.result = std::stoi(report.substr(0, at));
    while (at != std::string::npos) {
        size_t next = report.find('\0', at + 1);
        c.messages.push_back(report.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return c;
}

std::string with_path(const char *format, const std::string &path)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, path.c_str(), path.c_str());
    return text;
}

// A folder that the unprivileged child can enter, whatever the umask.
void open_to_all(const std::string &folder)
{
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

TEST(WriterFailures, OpenRefusedReportsTheErrorAndChangesNothing)
{
    build_defaults();
    temp_dir dir;
    open_to_all(dir.path);
    const std::string read_only = dir.file("read-only.map");
    const std::string original = "iwmap 4\r\n// not to be touched\r\n";
    write_file(read_only, original);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);

    const struct {
        const char *name;
        int (*writer)(const char *);
        std::string path;
        const char *message;  // %s: the path
        const char *out;      // %s: the path
        const char *err;
    } cases[] = {
        {"prefab over a read-only file", hp_write_prefab, read_only,
         "Access denied for opening file for writing (13: Permission denied)\n\n%s", "hp_write_prefab %s\n", ""},
        {"append to a read-only map", hp_write_append_map, read_only,
         "Access denied for opening file for appending (13: Permission denied)\n\n%s", "", ""},
        {"prefab onto a folder", hp_write_prefab, folder, "Error opening file for writing (21: Is a directory)\n\n%s",
         "hp_write_prefab %s\n", ""},
        {"append to a folder", hp_write_append_map, folder, "Error opening file for appending (21: Is a directory)\n\n%s", "",
         ""},
        {"append to a device", hp_write_append_map, "/dev/null", "Not a regular file (a folder, a device or a pipe), nothing was written\n\n%s",
         "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        child_outcome r = run_writer_in_child(c.writer, c.path, true, -1);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(0, r.result);
        ASSERT_EQ(1u, r.messages.size());
        EXPECT_EQ(with_path(c.message, c.path), r.messages[0]);
        EXPECT_EQ(with_path(c.out, c.path), r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(original, read_file(read_only));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// With a file size limit, writes fail part-way (EFBIG, 27). A prefab is
// written beside the file and moved over it only when whole, so the file it
// would replace stays as it was; a map gets its former length back. A limit of exactly the needed size succeeds.
TEST(WriterFailures, AWriteFailingPartWayIsReported)
{
    build_defaults();
    const std::string prefab = golden_prefab();
    const std::string map = "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n";
    const std::string appended = map + "\r\n" + prefab.substr(HEADER_BYTES);
    const char *prefab_failed = "Error writing file (27: File too large)\n\n%s\n\nThe file was left as it was.";
    const char *append_failed =
        "Error appending to file (27: File too large)\n\n%s\n\nThe map file was left as it was.";
    const struct {
        const char *name;
        int (*writer)(const char *);
        long long limit;
        const char *message;  // null: the write succeeds
        std::string file;     // afterwards
    } cases[] = {
        {"prefab, no room", hp_write_prefab, 0, prefab_failed, map},
        {"prefab, part of a line break", hp_write_prefab, 8, prefab_failed, map},
        {"prefab, one byte short", hp_write_prefab, (long long)prefab.size() - 1, prefab_failed, map},
        {"prefab, exact room", hp_write_prefab, (long long)prefab.size(), nullptr, prefab},
        {"append, no room", hp_write_append_map, (long long)map.size(), append_failed, map},
        {"append, half a line break", hp_write_append_map, (long long)map.size() + 1, append_failed, map},
        {"append, most of it", hp_write_append_map, (long long)map.size() + 5000, append_failed, map},
        {"append, one byte short", hp_write_append_map, (long long)appended.size() - 1, append_failed, map},
        {"append, exact room", hp_write_append_map, (long long)appended.size(), nullptr, appended},
    };
    temp_dir dir;
    const std::string path = dir.file("limited.map");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, map);
        child_outcome r = run_writer_in_child(c.writer, path, false, c.limit);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(c.message ? 0 : 1, r.result);
        if (c.message) {
            ASSERT_EQ(1u, r.messages.size());
            EXPECT_EQ(with_path(c.message, path), r.messages[0]);
            EXPECT_EQ("", r.err);
            EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
        } else {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ("", r.err);
        }
        EXPECT_EQ(c.file, read_file(path));
    }
}

#endif // _WIN32

} // namespace
