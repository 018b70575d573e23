/*
 * Checks what the prefab and append writers leave on disk and what they report. A test fills the
 * global node table with build_defaults, calls a writer on a path, mostly inside a temp_dir, and
 * compares the result, the file's bytes, the folder's names and the messages that report_capture
 * gathered. The table has to be built before a writer runs, since the writers are given only a
 * path. Failures that need lost privileges or a file size limit run in a forked child, outside
 * Windows only; its outcome comes back through pipes as a child_outcome. The message formatters
 * are also called directly, with chosen buffer sizes.
 */
#include "mapfile/mapfile.h"

#include "mapfile/map_messages.h"
#include "ops/map_ops.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Length of the prefab's header. An append carries no header, so its expected bytes are a line
// break and golden_prefab() from this offset on.
const size_t HEADER_BYTES = 99;

void build_defaults()
{
    // An ASSERT macro returns from the function it stands in, so this helper has to be void, and a
    // failure here does not by itself end the calling test.
    init_hp();
    ASSERT_NE(0, hp_create());
}

// The append as the program makes it: the map opened and locked once,
// judged, then written through hp_write_append_map.
int append_map(const char *path)
{
    // Folding the status into 1 or 0 gives this the signature and the results of hp_write_prefab,
    // so one table of cases can hold either writer.
    return op_append(path, nullptr, nullptr, false) == OP_DONE;
}

// Every name in the folder, sorted: no temporary file may be left behind.
std::vector<std::string> names_in_folder(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order; without the sort the comparisons with expected lists
    // would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

int holds_path(const char *path)
{
    // Starts at neither 0 nor 1, so a call that leaves it unset cannot pass for an answer.
    int found = -1;
    EXPECT_EQ(OP_DONE, op_has_path(path, nullptr, nullptr, &found, nullptr));
    return found;
}

// --- Writers ---

TEST(PrefabFile, DefaultSettingsGiveTheGoldenFile)
{
    build_defaults();
    temp_dir dir;
    const std::string fresh = dir.file("fresh.map");
    const std::string longer = dir.file("longer.map");
    // The old content shares nothing with a prefab: any of it that survived the write, a leftover
    // tail for example, would show in the comparison.
    write_file(longer, std::string(20000, 'x') + "\n");

    report_capture reports;
    for (const std::string &path : {fresh, longer}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(1, hp_write_prefab(path.c_str()));
        EXPECT_EQ(golden_prefab(), read_file(path));
    }
    EXPECT_TRUE(reports.messages.empty());
}

// A prefab written over a file keeps that file as a backup, as the replace
// keeps a map: a new file has none; the first is FILE.bak, each later one
// takes the name after the newest there (gaps and folders included), and
// no backup is ever written over; where the newest already holds the same
// bytes, it is the backup and nothing more is written.
TEST(PrefabFile, AReplacedFileIsKeptAsABackupNeverOverAnother)
{
    build_defaults();
    temp_dir dir;
    const std::string path = dir.file("level.map");
    report_capture reports;
    // A value that is no valid answer: the writer itself has to empty it when there was no file to
    // replace.
    std::string kept = "?";
    ASSERT_EQ(1, hp_write_prefab_kept(path.c_str(), &kept));
    EXPECT_EQ("", kept) << "nothing was replaced";
    EXPECT_EQ((std::vector<std::string>{"level.map"}), names_in_folder(dir.path));

    const std::string before = "the level before\n";
    // Each row lists the backups already there and the name expected next. With .bak and .7.bak
    // present the next is .8.bak: the highest number counts, not the first gap. A number with a
    // leading zero, as in .01.bak, is not counted, so that row still gets plain .bak.
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> there;  // backups before: name, bytes ("" a folder)
        const char *kept;                                        // the backup the prefab keeps
        bool written;                                            // false: the newest held the bytes already
    } rows[] = {
        {"no backup yet", {}, "level.map.bak", true},
        {"an older backup", {{"level.map.bak", "an older backup\n"}}, "level.map.1.bak", true},
        {"two older ones", {{"level.map.bak", "a\n"}, {"level.map.1.bak", "b\n"}}, "level.map.2.bak", true},
        {"a gap: after the newest", {{"level.map.bak", "a\n"}, {"level.map.7.bak", "b\n"}}, "level.map.8.bak", true},
        {"only a numbered one", {{"level.map.3.bak", "c\n"}}, "level.map.4.bak", true},
        {"a folder holds the first name", {{"level.map.bak", ""}}, "level.map.1.bak", true},
        {"names that are no backup of it",
         {{"level.map.01.bak", "x\n"}, {"level.map.x.bak", "x\n"}, {"other.map.bak", "x\n"}, {"level.map.bak.bak", "x\n"}},
         "level.map.bak", true},
        {"the newest holds the file already", {{"level.map.bak", "a\n"}, {"level.map.1.bak", before}},
         "level.map.1.bak", false},
        {"an older one holds it, the newest not", {{"level.map.bak", before}, {"level.map.1.bak", "b\n"}},
         "level.map.2.bak", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from an empty folder, because a backup left by the row before would
        // change which name comes next.
        fs::remove_all(dir.path);
        fs::create_directory(dir.path);
        // Builds the listing expected afterwards: the map, the backups of the row and, if one is
        // written, the new backup.
        std::vector<std::string> names = {"level.map"};
        for (const auto &b : row.there) {
            if (b.second.empty())
                fs::create_directory(dir.file(b.first.c_str()));
            else
                write_file(dir.file(b.first.c_str()), b.second);
            names.push_back(b.first);
        }
        write_file(path, before);
        // When the newest backup already holds the bytes, its name is in the list from the loop
        // above; adding it again would expect a second file.
        if (row.written)
            names.push_back(row.kept);
        std::sort(names.begin(), names.end());
        ASSERT_EQ(1, hp_write_prefab_kept(path.c_str(), &kept));
        EXPECT_EQ(dir.file(row.kept), hp_backup_shown(path.c_str(), kept));
        EXPECT_EQ(golden_prefab(), read_file(path));
        // Holds for both kinds of row: the backup named in kept has the replaced bytes, whether it
        // was written now or was there before.
        EXPECT_EQ(before, read_file(dir.file(row.kept)));
        for (const auto &b : row.there)
            if (!b.second.empty())
                EXPECT_EQ(b.second, read_file(dir.file(b.first.c_str()))) << b.first << " stays as it was";
        EXPECT_EQ(names, names_in_folder(dir.path));
    }
    EXPECT_TRUE(reports.messages.empty());
}

TEST(AppendFile, OriginalBytesStayAndTheAppendFollowsExactly)
{
    build_defaults();
    // The line break comes first whether or not the map ends with one: a map ending in "}" gets
    // its line closed, one ending in "}\n" gets an empty line.
    const std::string append = "\r\n" + golden_prefab().substr(HEADER_BYTES);
    // The last row gives its length, 21, because the literal contains a NUL: built from the
    // pointer alone, the string would stop after 14 bytes.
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
        EXPECT_EQ(0, holds_path(path.c_str()));
        EXPECT_EQ(1, append_map(path.c_str()));
        EXPECT_EQ(m.original + append, read_file(path));
        EXPECT_EQ(1, holds_path(path.c_str())) << "the appended path is found afterwards";
    }
    EXPECT_TRUE(reports.messages.empty());
}

TEST(Writers, AFailedOpenIsReportedAndCreatesNothing)
{
    build_defaults();
    temp_dir dir;
    const std::string no_folder = dir.file("missing") + "/x.map";
    const std::string no_file = dir.file("missing.map");
    // Both message styles carry the same error, ENOENT: the prefab writer shows it as 2 with its
    // text, the append as 0x00000002.
    const struct {
        const char *name;
        int (*writer)(const char *);
        std::string path;
        const char *format;  // %s: the path
    } cases[] = {
        {"prefab into a missing folder", hp_write_prefab, no_folder, "Error opening file for writing (2: No such file or directory)\n\n%s"},
        {"append to a missing file", append_map, no_file,
         "File does not exist or no permission!\n\n%s\n\nError code: 0x00000002"},
        {"append into a missing folder", append_map, no_folder,
         "File does not exist or no permission!\n\n%s\n\nError code: 0x00000002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so that the count of exactly one message belongs to this
        // call alone.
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
    // Three names of 200 characters make the path longer than 600 on its own, while each name
    // stays under the usual limit of 255 for one name.
    const std::string path = dir.file(std::string(200, 'd').c_str()) + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + ".map";
    report_capture reports;
    EXPECT_EQ(0, hp_write_prefab(path.c_str()));
    ASSERT_EQ(1u, reports.messages.size());
    const std::string &message = reports.messages[0];
    // The error number for so long a path differs between platforms.
    const std::string lead = "Error opening file for writing (";
    ASSERT_EQ(0u, message.find(lead));
    // The path gives way in its middle; the message keeps its end.
    const std::string around = message.substr(0, message.find(')') + 1) + "\n\n";
    // Only if the full message would pass 639 characters is there anything to shorten; otherwise
    // the checks below would prove nothing.
    ASSERT_GT(around.size() + path.size(), 639u);
    EXPECT_EQ(639u, message.size());
    // What is left for the path after the words and the three dots. With "2: No such file or
    // directory" the words take 63, so keep is 573: 286 characters from the front and 287 from the
    // end, the odd one going to the end.
    const size_t keep = 639 - around.size() - 3;
    EXPECT_EQ(around + path.substr(0, keep / 2) + "..." + path.substr(path.size() - (keep - keep / 2)), message);
}

// A path too long for a message's bound gives way in its middle; the words
// around it, the last sentence included, always stay whole.
TEST(Messages, LongPathsAreShortenedInTheMiddle)
{
    const std::string long_path = "/" + std::string(1000, 'a') + "/" + std::string(999, 'z') + ".map";
    const char *format = "Error writing file (28: No space left on device)\n\n%s\n\nThe map file was left as it was.";
    // The size includes the closing NUL, and the fixed words take 84 characters. Size 640 leaves
    // 555: 276 of the path, the dots, 276 more. Size 90 leaves 5, which is "/", the dots and "p".
    // Size 86 leaves 1, too little even for the dots, so the path is dropped entirely.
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
        // Passes the row's size instead of the buffer's, so small bounds can be tried while the
        // array stays large enough for all rows.
        hp_format_about(text, row.size, format, row.path.c_str());
        EXPECT_EQ(row.expected, text);
        EXPECT_LT(std::string(text).size(), row.size);
    }
    char text[640];
    hp_format_map_in_use(text, sizeof text, long_path.c_str());
    EXPECT_EQ(0u, std::string(text).find("the map is in use by another program (is the level editor open?)\n\n/aaa"));
    // Exactly 639 shows that the room is used up to the last character, not merely respected.
    EXPECT_EQ(639u, std::string(text).size());
}

// What a map or a user wrote goes into a message as text: a '%' is no
// conversion, and a control character is an escape, in the text as in the
// path.
TEST(Messages, QuotedTextIsTextWithItsControlCharactersEscaped)
{
    // An escape replaces one byte by visible characters: byte 0x1b becomes the four characters
    // \x1b, a line feed the two characters \n. The percent signs in the first row must come out
    // unchanged, so the message may not be used as a format.
    const struct {
        const char *name;
        std::string message, path, expected;
    } rows[] = {
        {"conversions a map wrote", "no usable origin (\"%n%s%x %d\")", "/maps/a.map",
         "no usable origin (\"%n%s%x %d\")\n\n/maps/a.map"},
        {"a path with a terminal sequence", "The map cannot be read: it changed while being read.",
         "/maps/\x1b]0;owned\x07\x1b[2J.map",
         "The map cannot be read: it changed while being read.\n\n/maps/\\x1b]0;owned\\x07\\x1b[2J.map"},
        {"a line feed in a name", "in use", "/maps/a\nb.map", "in use\n\n/maps/a\\nb.map"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        char text[640];
        hp_format_text_about(text, sizeof text, row.message, row.path.c_str());
        EXPECT_EQ(row.expected, text);
    }
    char text[640];
    // The literal is split after \x9b because a hex escape takes every hex digit that follows and
    // would swallow the 2. The byte 0x9b lies above ASCII but is a control character too, so it is
    // escaped like the others.
    hp_format_unreadable_map(text, sizeof text, "/maps/\x9b" "2Ja.map", MAP_FAILED, ENOENT);
    EXPECT_EQ("File does not exist or no permission!\n\n/maps/\\x9b2Ja.map\n\nError code: 0x00000002", std::string(text));
}

// --- Checks ---

TEST(FileChecks, FileExistsGoesThroughTheDoor)
{
    temp_dir dir;
    const std::string present = dir.file("present.map");
    write_file(present, "");
    const std::string missing = dir.file("missing.map");
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);

    // The counter is compared as a difference, since earlier tests may have raised it. Each of the
    // three checks must add one, the missing file and the folder included.
    unsigned long opens = map_file_opens();
    EXPECT_EQ(1, file_exists(present.c_str()));
    // Cleared first, so that ENOENT below can only come from the call in between.
    errno = 0;
    EXPECT_EQ(0, file_exists(missing.c_str()));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0, file_exists(folder.c_str()));
    EXPECT_EQ(opens + 3, map_file_opens());
}

#ifndef _WIN32

// --- Failures, in a child process ---
// A child may give up root (root ignores permission bits) and may have a
// file size limit; the writer's result, its reports and what it printed on
// stdout and stderr come back through pipes.

struct child_outcome {
    // Both numbers stay at -1 if the pipes cannot be made; result also does when the child ends
    // before it sends a report.
    int exit_code = -1;
    int result = -1;
    std::vector<std::string> messages;
    std::string out, err;
};

// Drains the three pipes together until each has reached its end. Reading them one after another
// could hang: the child would block on a full pipe while the parent waited on a different one.
// Output and errors go into c, the raw report is returned.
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
            // A closed pipe may show only POLLHUP, without POLLIN, so that has to lead to a read
            // as well: the read returning 0 is what closes the entry.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, (size_t)n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe can keep its place in
                // the array and the indexes still match into.
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    return result;
}

void write_whole(int fd, const std::string &s)
{
    // write may take only part of the data, so the loop goes on from what was done. Runs in the
    // child, where exit code 5 marks a report that could not be sent.
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            _exit(5);
        done += (size_t)n;
    }
}

// Forks, runs the writer in the child and rebuilds its outcome in the parent. A negative
// size_limit sets no limit; unprivileged matters only when the tests run as root. Exit code 3
// means root could not be given up, 4 that the limit could not be set.
child_outcome run_writer_in_child(int (*writer)(const char *), const std::string &path, bool unprivileged,
                                  long long size_limit)
{
    int out[2], err[2], result[2];
    child_outcome c;
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(result) != 0) {
        ADD_FAILURE() << "pipe";
        return c;
    }
    // Text still buffered at the fork would be copied into the child, whose own flush would then
    // send it down the pipe as if the writer had printed it.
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
            // The user id goes last: once it is given up, the process may no longer change its
            // groups.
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
        // The report is the result in digits, then a NUL and the text for each message, so line
        // breaks inside messages need no special care.
        std::string report;
        {
            report_capture capture;
            report = std::to_string(writer(path.c_str()));
            for (const std::string &m : capture.messages)
                report += std::string(1, '\0') + m;
        }
        // _exit does not flush stdio, and stdout on a pipe is normally buffered in full, so
        // without this the printed text would be lost.
        std::fflush(stdout);
        // The file size limit does not count for pipes, so the report gets through even with a
        // limit of 0.
        write_whole(result[1], report);
        // Leaves without running destructors or exit handlers: the caller's temp_dir and the rest
        // of the test run belong to the parent.
        _exit(0);
    }
    // The parent has to give up its copies of the write ends, or the pipes would never reach their
    // end and read_pipes would wait forever.
    close(out[1]);
    close(err[1]);
    close(result[1]);
    std::string report = read_pipes(out[0], err[0], result[0], c);
    int status = 0;
    // Waits only after the pipes are drained, because a child blocked on a full pipe would never
    // exit.
    waitpid(pid, &status, 0);
    // A child killed by a signal gets 128 plus the signal's number, as shells do, so it cannot
    // look like a normal 0.
    c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    size_t at = report.find('\0');
    if (!report.empty())
        c.result = std::stoi(report.substr(0, at));
    // Cuts the messages out between NULs. For "0", NUL, "ab", NUL, "c" the first NUL is at 1 and
    // the next at 4, giving 2 characters from 2, "ab"; then no further NUL is found and the rest,
    // "c", is the last message.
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
    // The path is passed twice so that a format may hold up to two %s; printf ignores arguments
    // that the format does not use, so one without any works too.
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
    // Without this the child, running as another user, could be stopped at the folder, and the
    // error would no longer be about the file itself.
    open_to_all(dir.path);
    const std::string read_only = dir.file("read-only.map");
    const std::string original = "iwmap 4\r\n// not to be touched\r\n";
    write_file(read_only, original);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);

    // A refused prefab has still printed its line on stdout, while the append prints nothing
    // there; stderr stays empty in every case.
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
        {"append to a read-only map", append_map, read_only,
         "Access denied for opening file for appending (13: Permission denied)\n\n%s", "", ""},
        {"prefab onto a folder", hp_write_prefab, folder, "Error opening file for writing (21: Is a directory)\n\n%s",
         "hp_write_prefab %s\n", ""},
        {"append to a folder", append_map, folder, "The map cannot be read: Is a directory.\n\n%s", "", ""},
        {"append to a device", append_map, "/dev/null",
         "The map cannot be read: not a regular file (a device, a pipe or a socket).\n\n%s", "", ""},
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
        // Checked after every case, not just those aimed at this file; the folder likewise has to
        // stay empty, with no temporary file left inside.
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
    // The complete result of a successful append; its size is the smallest limit under which the
    // append can succeed.
    const std::string appended = map + "\r\n" + prefab.substr(HEADER_BYTES);
    const char *prefab_failed = "Error writing file (27: File too large)\n\n%s\n\nThe file was left as it was.";
    const char *append_failed =
        "Error appending to file (27: File too large)\n\n%s\n\nThe map file was left as it was.";
    const struct {
        const char *name;
        int (*writer)(const char *);
        // The limit is on the file's size, not on the bytes written, so the append cases count
        // from map.size(): one more lets through only the CR of the first line break. For the
        // prefab, 8 cuts the 9 bytes of "iwmap 4" and its CR LF between CR and LF.
        long long limit;
        const char *message;  // null: the write succeeds
        std::string file;     // afterwards
    } cases[] = {
        {"prefab, no room", hp_write_prefab, 0, prefab_failed, map},
        {"prefab, part of a line break", hp_write_prefab, 8, prefab_failed, map},
        {"prefab, one byte short", hp_write_prefab, (long long)prefab.size() - 1, prefab_failed, map},
        {"prefab, exact room", hp_write_prefab, (long long)prefab.size(), nullptr, prefab},
        {"append, no room", append_map, (long long)map.size(), append_failed, map},
        {"append, half a line break", append_map, (long long)map.size() + 1, append_failed, map},
        {"append, most of it", append_map, (long long)map.size() + 5000, append_failed, map},
        {"append, one byte short", append_map, (long long)appended.size() - 1, append_failed, map},
        {"append, exact room", append_map, (long long)appended.size(), nullptr, appended},
    };
    temp_dir dir;
    const std::string path = dir.file("limited.map");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, map);
        // A prefab that succeeded in an earlier case left a backup; it has to go, or the count of
        // one file below would fail for the next cases.
        std::remove((path + ".bak").c_str());
        // No change of user is needed here, since the file size limit binds root as well.
        child_outcome r = run_writer_in_child(c.writer, path, false, c.limit);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(c.message ? 0 : 1, r.result);
        if (c.message) {
            ASSERT_EQ(1u, r.messages.size());
            EXPECT_EQ(with_path(c.message, path), r.messages[0]);
            EXPECT_EQ("", r.err);
            // One entry, the map itself: after a failure neither a half-written temporary file nor
            // a backup may remain.
            EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
        } else {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ("", r.err);
            // The prefab keeps the file it replaced; the append has nothing to keep.
            EXPECT_EQ(c.writer == hp_write_prefab, exists(path + ".bak"));
            if (c.writer == hp_write_prefab)
                EXPECT_EQ(map, read_file(path + ".bak"));
        }
        EXPECT_EQ(c.file, read_file(path));
    }
}

#endif // _WIN32

} // namespace
