// The door through which every map is opened and read: the kind of a file
// is known before a byte is read, and a read never goes past the size the
// file had when it was opened. A file that ends sooner, or goes on, has
// changed while it was read; the whole read and the read in pieces say so
// alike, and every open is counted.
#include "io/file_ops.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>
#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Reads m in pieces of piece bytes, as map_scan_stream asks: the status,
// the bytes read in *text.
int read_in_pieces(const map_file &m, size_t piece, std::string *text)
{
    map_pieces pieces{&m, 0};
    std::string buffer(piece, '\0');
    text->clear();
    for (;;) {
        long got = map_pieces::read(&pieces, &buffer[0], piece);
        if (got < 0)
            return map_pieces_failure(pieces);
        if (got == 0)
            return MAP_OK;
        text->append(buffer, 0, (size_t)got);
    }
}

TEST(Door, AFileIsReadUpToTheSizeItHadWhenOpened)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    const std::string bytes = "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
    const struct {
        const char *name;
        void (*change)(const std::string &path);  // after the open, before the read; null: none
        int status;
    } rows[] = {
        {"unchanged", nullptr, MAP_OK},
        {"grown", [](const std::string &p) { std::ofstream(p, std::ios::app | std::ios::binary) << "// more\r\n"; },
         MAP_CHANGED},
        {"cut short", [](const std::string &p) { fs::resize_file(p, 5); }, MAP_CHANGED},
        {"emptied", [](const std::string &p) { fs::resize_file(p, 0); }, MAP_CHANGED},
    };
    for (const auto &r : rows) {
        for (size_t piece : {(size_t)0, (size_t)1, (size_t)7, (size_t)1 << 16}) {
            SCOPED_TRACE(std::string(r.name) + (piece ? ", in pieces of " + std::to_string(piece) : ", whole"));
            write_file(path, bytes);
            map_file m;
            ASSERT_EQ(MAP_OK, map_file_open(path.c_str(), MAP_READ, &m));
            EXPECT_EQ((long long)bytes.size(), m.size);
            if (r.change)
                r.change(path);
            std::string text = "left over";
            int status = piece ? read_in_pieces(m, piece, &text) : map_file_read(m, &text);
            map_file_close(&m);
            EXPECT_EQ(r.status, status);
            if (r.status == MAP_OK) {
                EXPECT_EQ(bytes, text);
            } else if (!piece) {
                EXPECT_EQ("", text) << "nothing of a changed file is handed on";
            }
        }
    }
}

// A watched read: the watch hears of each piece as it arrives, none larger
// than MAP_WATCHED_PIECE and every byte once; a false answer stops the read
// there, with nothing handed on.
TEST(Door, AWatchedReadTellsEachPieceAndStopsWhenTold)
{
    temp_dir dir;
    const std::string path = dir.file("large.map");
    const std::string bytes = std::string(2 * MAP_WATCHED_PIECE, 'x') + "tail\n";
    write_file(path, bytes);
    struct watcher {
        std::vector<size_t> pieces;
        size_t stop_after;  // pieces
    };
    const struct {
        const char *name;
        size_t stop_after;
        int status;
        std::vector<size_t> pieces;
    } rows[] = {
        {"to the end", 100, MAP_OK, {MAP_WATCHED_PIECE, MAP_WATCHED_PIECE, 5}},
        {"stopped after the first piece", 1, MAP_FAILED, {MAP_WATCHED_PIECE}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        watcher seen{{}, r.stop_after};
        const map_read_watch watch = {[](void *context, size_t got) {
                                          watcher *w = static_cast<watcher *>(context);
                                          w->pieces.push_back(got);
                                          return w->pieces.size() < w->stop_after;
                                      },
                                      &seen};
        map_file m;
        ASSERT_EQ(MAP_OK, map_file_open(path.c_str(), MAP_READ, &m));
        std::string text = "left over";
        errno = 0;
        EXPECT_EQ(r.status, map_file_read(m, &text, &watch));
        const int error = errno;
        map_file_close(&m);
        EXPECT_EQ(r.pieces, seen.pieces);
        if (r.status == MAP_OK) {
            EXPECT_TRUE(text == bytes);
        } else {
            EXPECT_EQ(ECANCELED, error);
            EXPECT_EQ("", text);
        }
    }
}

TEST(Door, KindsAreKnownBeforeAnyByteIsReadAndEveryOpenIsCounted)
{
    temp_dir dir;
    const std::string file = dir.file("level.map"), folder = dir.file("folder.map");
    write_file(file, "iwmap 4\r\n");
    fs::create_directory(folder);
    const struct {
        const char *name;
        std::string path;
        int status, error;
    } rows[] = {
        {"a map", file, MAP_OK, 0},
        {"a folder", folder, MAP_FAILED, EISDIR},
        {"nothing there", dir.file("missing.map"), MAP_FAILED, ENOENT},
#ifdef _WIN32
        {"a device", "NUL", MAP_NOT_REGULAR, 0},
#else
        {"a device", "/dev/zero", MAP_NOT_REGULAR, 0},
#endif
    };
    for (const auto &r : rows) {
        for (map_access access : {MAP_READ, MAP_WRITE_LOCK}) {
            SCOPED_TRACE(std::string(r.name) + (access == MAP_READ ? ", read" : ", locked"));
            unsigned long opens = map_file_opens();
            map_file m;
            errno = 0;
            int status = map_file_open(r.path.c_str(), access, &m);
            int error = errno;
            map_file_close(&m);
            EXPECT_EQ(opens + 1, map_file_opens());
            EXPECT_EQ(r.status, status);
            if (r.error) {
                EXPECT_EQ(r.error, error);
            }
        }
    }
    EXPECT_EQ(PATH_FILE, path_kind(file.c_str()));
    EXPECT_EQ(PATH_FOLDER, path_kind(folder.c_str()));
    EXPECT_EQ(PATH_NONE, path_kind(dir.file("missing.map").c_str()));
#ifndef _WIN32
    EXPECT_EQ(PATH_OTHER, path_kind("/dev/zero"));
#endif
}

// --- New files beside a map ---

#ifndef _WIN32
// A file of our own gets 0666 less the umask, as any program's; a copy of a
// map is its owner's alone until it is given the map's mode.
TEST(Beside, NewFilesTakeTheUmaskAndCopiesStayPrivate)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    const struct {
        const char *name;
        mode_t umask_bits;
        unsigned mode;
        mode_t expected;
    } rows[] = {
        {"new, umask 022", 022, BESIDE_NEW, 0644},
        {"new, umask 002", 002, BESIDE_NEW, 0664},
        {"new, umask 077", 077, BESIDE_NEW, 0600},
        {"new, umask 0", 0, BESIDE_NEW, 0666},
        {"private, umask 0", 0, BESIDE_PRIVATE, 0600},
        {"private, umask 077", 077, BESIDE_PRIVATE, 0600},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const mode_t before = umask(row.umask_bits);
        std::string name;
        int fd = -1;
        int created = create_beside(map.c_str(), "new", row.mode, &name, &fd);
        umask(before);
        ASSERT_EQ(1, created);
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        EXPECT_EQ(row.expected, st.st_mode & 07777);
        EXPECT_EQ(0u, name.find(dir.path + "/.tessaline-new-"));
        close_descriptor(fd);
        EXPECT_EQ(1, remove_beside(name));
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

// A child makes files beside a map, moves one into place and removes
// another, then is stopped: the file it was still writing is gone, the rest
// stay as they were, and it ends by the signal. A signal ignored before, as
// under nohup, stays ignored and removes nothing.
TEST(Beside, AStopRemovesTheFileBeingWritten)
{
    const struct {
        const char *name;
        int signal_number;
        bool ignored;
    } rows[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGHUP ignored", SIGHUP, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        temp_dir dir;
        const std::string map = dir.file("level.map"), moved = dir.file("moved.map");
        write_file(map, "iwmap 4\r\n");
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            if (row.ignored)
                signal(row.signal_number, SIG_IGN);
            std::string kept, removed, written;
            int fd[3];
            if (!create_beside(map.c_str(), "new", BESIDE_NEW, &kept, &fd[0]) ||
                !create_beside(map.c_str(), "new", BESIDE_NEW, &removed, &fd[1]) ||
                !create_beside(map.c_str(), "new", BESIDE_NEW, &written, &fd[2]) ||
                !write_descriptor(fd[2], "half a map", 10) || !move_over(kept.c_str(), moved.c_str()) ||
                !remove_beside(removed))
                _exit(3);
            raise(row.signal_number);
            _exit(0);  // only where the signal is ignored
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (row.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ASSERT_EQ(3u, names.size());
            EXPECT_EQ(0u, names[0].find(".tessaline-new-")) << "a write that goes on keeps its file";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number) << status;
            EXPECT_EQ((std::vector<std::string>{"level.map", "moved.map"}), names);
        }
        EXPECT_EQ("iwmap 4\r\n", read_file(map));
    }
}

// A stop that comes while stops are held ends the process only once the
// steps under the hold are done: a half-written append is never left. The
// hold lasts also when the stop is sent to the process and taken by another
// thread, which does not hold it.
TEST(Beside, AStopWaitsForTheStepsItMustNotPart)
{
    const struct {
        const char *name;
        int signal_number;
        bool held, second_thread;
    } rows[] = {
        {"SIGTERM, held", SIGTERM, true, false},
        {"SIGINT, held", SIGINT, true, false},
        {"SIGHUP, held", SIGHUP, true, false},
        {"SIGTERM, held, taken by a second thread", SIGTERM, true, true},
        {"SIGTERM, not held", SIGTERM, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        temp_dir dir;
        const std::string done = dir.file("done");
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            alarm(10);
            int never[2], ready[2];
            if (pipe(never) != 0 || pipe(ready) != 0)
                _exit(3);
            std::thread second;
            if (row.second_thread) {
                second = std::thread([&never, &ready] {
                    char byte = 0;
                    (void)!write(ready[1], &byte, 1);
                    (void)!read(never[0], &byte, 1);  // waits, taking signals
                });
                char byte;
                if (read(ready[0], &byte, 1) != 1)  // the thread runs, with the stops open
                    _exit(3);
            }
            if (row.held) {
                stops_held held;
                kill(getpid(), row.signal_number);  // to the process: any thread not holding it takes it
                write_file(done, "whole");
            } else {
                kill(getpid(), row.signal_number);
                write_file(done, "whole");
            }
            for (;;)
                pause();  // the stop ends the process, on whichever thread took it
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number) << status;
        EXPECT_EQ(row.held, exists(done));
    }
}
#endif

// --- What killed writers leave ---

std::vector<std::string> sorted_names(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files a writer makes beside a map are its own while it lives: the
// next write to that map (a lock on it) removes those a dead writer left,
// and only those. A file a living writer holds, another map's, and any
// file that is not ours stay. A file whose descriptor is closed stands in
// for a dead writer's: its lock went with it, as with the process.
TEST(LeftBehind, TheNextWriteRemovesWhatDeadWritersLeftAndNothingElse)
{
    temp_dir dir;
    const std::string map = dir.file("level.map"), other = dir.file("other.map");
    write_file(map, "iwmap 4\r\n");
    write_file(other, "iwmap 4\r\n");
    struct made {
        std::string name;
        int fd;
    };
    auto make = [](const std::string &beside, const char *tag) {
        made m{"", -1};
        EXPECT_EQ(1, create_beside(beside.c_str(), tag, BESIDE_PRIVATE, &m.name, &m.fd));
        EXPECT_EQ(1, write_descriptor(m.fd, "half a map", 10));
        return m;
    };
    made dead_new = make(map, "new"), dead_old = make(map, "old"), living = make(map, "new");
    made dead_other = make(other, "new");
    close_descriptor(dead_new.fd);
    close_descriptor(dead_old.fd);
    close_descriptor(dead_other.fd);
    // Names that are no file of ours for this map.
    write_file(dir.file(".tessaline-notes"), "mine");
    write_file(dir.file(".tessaline-new-1234-0"), "an older kind of name: whose, cannot be told");
    const std::string living_short = living.name.substr(dir.path.size() + 1);
    const std::string other_short = dead_other.name.substr(dir.path.size() + 1);
    for (const std::string &n : {dead_new.name, dead_old.name, living.name, dead_other.name})
        EXPECT_EQ(0u, n.find(dir.path + "/.tessaline-")) << n;
    EXPECT_NE(dead_other.name.substr(dir.path.size() + 16, 9), dead_new.name.substr(dir.path.size() + 16, 9))
        << "another map's files carry another key";

    map_file m;
    ASSERT_EQ(MAP_OK, map_file_open(map.c_str(), MAP_WRITE_LOCK, &m));
    std::vector<std::string> expected = {".tessaline-new-1234-0", ".tessaline-notes", living_short, other_short,
                                         "level.map", "other.map"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, sorted_names(dir.path));
    map_file_close(&m);
    // Reading takes no lock and removes nothing; the living file is still its writer's.
    ASSERT_EQ(MAP_OK, map_file_open(other.c_str(), MAP_READ, &m));
    map_file_close(&m);
    EXPECT_EQ(expected, sorted_names(dir.path));
    EXPECT_EQ(1, write_descriptor(living.fd, " and the rest", 13));
    close_descriptor(living.fd);
    EXPECT_EQ("half a map and the rest", read_file(living.name));
    // Now the other map's turn, and the writer that lived is gone too.
    remove_left_behind(other.c_str(), nullptr);
    expected.erase(std::find(expected.begin(), expected.end(), other_short));
    EXPECT_EQ(expected, sorted_names(dir.path));
    remove_left_behind(map.c_str(), nullptr);
    expected.erase(std::find(expected.begin(), expected.end(), living_short));
    EXPECT_EQ(expected, sorted_names(dir.path));
    for (const made *m : {&dead_new, &dead_old, &living, &dead_other})
        EXPECT_EQ(0, remove_beside(m->name)) << "gone already; a stop no longer looks for it";
}

#ifndef _WIN32
// A writer killed between keeping the backup (a second name of the map)
// and moving the new map in leaves a backup that is the map itself: the
// next write removes that name, so the map is not refused for its two
// links. A backup that is a copy stays.
TEST(LeftBehind, ABackupThatIsTheMapItselfGoesACopyStays)
{
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, "iwmap 4\r\n");
    write_file(dir.file("level.map.bak"), "iwmap 4\r\n");
    ASSERT_EQ(0, link(map.c_str(), dir.file("level.map.1.bak").c_str()));
    map_file m;
    ASSERT_EQ(MAP_OK, map_file_open(map.c_str(), MAP_WRITE_LOCK, &m));
    EXPECT_EQ(1u, m.links);
    map_file_close(&m);
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), sorted_names(dir.path));
    EXPECT_EQ(1u, fs::hard_link_count(map));
    // The map's second name under another name is the user's own: it stays.
    ASSERT_EQ(0, link(map.c_str(), dir.file("second.map").c_str()));
    ASSERT_EQ(MAP_OK, map_file_open(map.c_str(), MAP_WRITE_LOCK, &m));
    EXPECT_EQ(2u, m.links);
    map_file_close(&m);
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak", "second.map"}), sorted_names(dir.path));
}
#endif

#ifndef _WIN32
// A file that reports no size yet streams bytes (as /proc files do) is read
// no further than a probe's worth.
TEST(Door, AFileThatReportsNoSizeButStreamsHasChanged)
{
    map_file m;
    ASSERT_EQ(MAP_OK, map_file_open("/proc/self/pagemap", MAP_READ, &m));
    EXPECT_EQ(0, m.size);
    std::string text;
    EXPECT_EQ(MAP_CHANGED, map_file_read(m, &text));
    EXPECT_EQ(MAP_CHANGED, read_in_pieces(m, 1 << 16, &text));
    map_file_close(&m);
}
#endif

} // namespace
