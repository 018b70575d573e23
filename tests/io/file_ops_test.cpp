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
