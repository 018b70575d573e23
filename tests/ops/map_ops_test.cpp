// The map commands' rules as the command line and the editor call them:
// the append's checks before it writes, and has-path's one pass over a
// map's bytes, which decides most maps without reading them as maps and
// reads the rest (and their levels) once.
#include "ops/map_ops.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int check_append(const char *path)
{
    return op_check_append(path, nullptr, nullptr) == OP_DONE;
}

int append(const char *path)
{
    return op_append(path, nullptr, nullptr, false) == OP_DONE;
}

// has-path's answer: 1 a path, 0 none, -1 cannot be read.
int holds_path(const std::string &path)
{
    int found = -1;
    return op_has_path(path.c_str(), nullptr, nullptr, &found, nullptr) == OP_DONE ? found : -1;
}

// --- Checks ---

// What is not a map, or holds a path already, takes no path: the shared
// check and the writer (which checks again, locked) both refuse it with the
// reader's message and line, and not a byte changes.
TEST(AppendCheck, RefusesWhatIsNotAMapFreeOfAPath)
{
    init_hp();
    ASSERT_NE(0, hp_create());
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
        {"empty file", "", "The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n%s"},
        {"random binary", std::string("\x7f" "ELF\x02\x01\0\0{\xff}", 11),
         "The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n%s"},
        {"UTF-16 text", std::string("\xff\xfei\0w\0m\0a\0p\0 \0" "4\0", 16),
         "The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n%s"},
        {"no iwmap header", "{\n\"classname\" \"worldspawn\"\n}\n",
         "The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n%s"},
        {"an entity never closed", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) x 0 0 0\n}\n",
         nullptr},
        {"a path that lost its loop start", lost_loop_start, "Map file already has a heli path!\n\n%s"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(path, row.bytes);
        for (int (*step)(const char *) : {check_append, append}) {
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
    for (int (*step)(const char *) : {check_append, append}) {
        report_capture reports;
        EXPECT_EQ(0, step(dir.path.c_str()));
        ASSERT_EQ(1u, reports.messages.size());
        EXPECT_EQ("The map cannot be read: " + std::string(std::strerror(EISDIR)) + ".\n\n" + dir.path,
                  reports.messages[0]);
    }
    EXPECT_EQ(-1, holds_path(dir.path));
}

TEST(FileChecks, MissingAndUnreadableMapsCannotBeRead)
{
    temp_dir dir;
    const std::string missing = dir.file("missing.map");
    const std::string folder = dir.file("folder.map");
    fs::create_directory(folder);
    report_capture reports;
    EXPECT_EQ(-1, holds_path(missing));
    EXPECT_EQ(-1, holds_path(folder));
    ASSERT_EQ(2u, reports.messages.size());
    EXPECT_EQ("File does not exist or no permission!\n\n" + missing + "\n\nError code: 0x00000002",
              reports.messages[0]);
    EXPECT_EQ("The map cannot be read: " + std::string(std::strerror(EISDIR)) + ".\n\n" + folder,
              reports.messages[1]);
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
        {"the header alone", 0, ""},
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
        write_file(path, "iwmap 4\n" + c.content);
        EXPECT_EQ(c.expected, holds_path(path));
    }
    // A file that does not begin as every map does is no map, whatever
    // its bytes hold.
    for (const char *content : {"", "heli_loop_start\n", "{\n\"targetname\" \"heli_loop_start\"\n}\n", "iwma"}) {
        SCOPED_TRACE(content);
        write_file(path, content);
        report_capture reports;
        EXPECT_EQ(-1, holds_path(path));
        ASSERT_EQ(1u, reports.messages.size());
        EXPECT_EQ("The file cannot be read as a map: line 1: no \"iwmap\" header.\n\n" + path, reports.messages[0]);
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
    const std::string filler = "iwmap 4\n" + decoy(2 * mib + 64);
    for (size_t s = 8; s < 158; s++)
        starts.push_back(s);
    for (size_t edge : {mib, 2 * mib})
        for (size_t s = edge - 17; s <= edge + 2; s++)
            starts.push_back(s);

    temp_dir dir;
    const std::string path = dir.file("big.map");
    write_file(path, filler);
    EXPECT_EQ(0, holds_path(path));
    for (size_t start : starts) {
        SCOPED_TRACE("name at byte " + std::to_string(start));
        std::string content = filler.substr(0, start) + "heli_loop_start";
        if (start < 150)
            content += filler.substr(0, 10);  // small files: some text after it
        write_file(path, content);
        EXPECT_EQ(1, holds_path(path));
    }
}

// A map without the loop start is read as a map, with its level, when its
// bytes hold a node's prefix or a placement anywhere: a path node that lost
// the loop start or a placed map is found however the pass's blocks cut its
// name, and a map holding neither is not read again. The door's count of
// opens tells whether the placed map was read: the top map is opened once.
TEST(FileChecks, HasPathFindsNodesAndPlacementsAcrossBlockEdges)
{
    const size_t edge = 1 << 18;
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
    fs::create_directory(dir.file("prefabs"));
    write_file(dir.file("prefabs/a.map"), "iwmap 4\n" + other);
    const std::string path = dir.file("map.map");
    for (size_t at = edge - 16; at <= edge + 1; at++) {
        SCOPED_TRACE("name at byte " + std::to_string(at));
        write_file(path, placed(node, "heli_path_circle3", at));
        unsigned long opens = map_file_opens();
        EXPECT_EQ(1, holds_path(path)) << "a node of the loop without the loop start";
        EXPECT_EQ(opens + 1, map_file_opens());
        write_file(path, placed(prefab, "misc_prefab", at));
        opens = map_file_opens();
        EXPECT_EQ(0, holds_path(path));
        EXPECT_EQ(opens + 2, map_file_opens()) << "the placement is seen, its map read";
        write_file(path, placed(brush_node, "heli_dest", at));
        EXPECT_EQ(0, holds_path(path)) << "a brush entity is no path node";
    }
    write_file(path, filler);
    unsigned long opens = map_file_opens();
    EXPECT_EQ(0, holds_path(path));
    EXPECT_EQ(opens + 1, map_file_opens());
}

// Origins are read as the level editor writes them, three decimal numbers,
// an exponent allowed (the number rule of every origin); anything else is
// refused with the corner's line, and a count other than two lists where
// the corners are.
TEST(Corners, OriginsAreReadStrictly)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    const auto corner = [](const std::string &pairs) {
        return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n" + pairs + "}\n";
    };
    const std::string good = corner("\"origin\" \"-8 9.5 0\"\n");  // lines 2 to 6
    const struct {
        const char *name;
        std::string second;  // the corner on line 7
        const char *message;  // null: accepted
        std::vector<int32_t> corners;  // then these
    } rows[] = {
        {"decimal numbers", corner("\"origin\" \"1.25 -3. 7\"\n"), nullptr, {-8, 9, 1, -3}},
        {"exponents", corner("\"origin\" \"1e3 -2.5E-05 7\"\n"), nullptr, {-8, 9, 1000, 0}},
        {"tabs between", corner("\"origin\" \"4\t5\t6\"\n"), nullptr, {-8, 9, 4, 5}},
        {"hexadecimal", corner("\"origin\" \"0x10 2 3\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"0x10 2 3\")", {}},
        {"infinity", corner("\"origin\" \"inf 2 3\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"inf 2 3\")", {}},
        {"an exponent without digits", corner("\"origin\" \"1e 2 3\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"1e 2 3\")", {}},
        {"a comma", corner("\"origin\" \"1,5 2 3\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"1,5 2 3\")", {}},
        {"junk after three numbers", corner("\"origin\" \"1 2 3 junk\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"1 2 3 junk\")", {}},
        {"two numbers", corner("\"origin\" \"1 2\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"1 2\")", {}},
        {"a second origin", corner("\"origin\" \"1 2 3\"\n\"origin\" \"4 5 6\"\n"),
         "The map's minimap corners cannot be used: the minimap corner on line 7 has no usable origin (\"1 2 3\"), "
         "and more than one", {}},
        {"three corners", corner("\"origin\" \"1 2 3\"\n") + corner("\"origin\" \"1 2 3\"\n"),
         "Found 3 minimap corners in the map, 2 are needed (\"script_origin\" entities whose \"targetname\" is "
         "\"minimap_corner\"). They are on lines 2, 7, 12.", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        write_file(path, "iwmap 4\n" + good + row.second);
        report_capture reports;
        int32_t c[4] = {};
        EXPECT_EQ(row.message ? OP_REFUSED : OP_DONE, op_corners(path.c_str(), nullptr, c, nullptr));
        if (row.message) {
            ASSERT_EQ(1u, reports.messages.size());
            EXPECT_EQ(std::string(row.message) + "\n\n" + path, reports.messages[0]);
        } else {
            EXPECT_TRUE(reports.messages.empty());
            EXPECT_EQ(row.corners, std::vector<int32_t>(c, c + 4));
        }
    }
}

TEST(Corners, FromAMapFile)
{
    report_capture reports;
    temp_dir dir;
    const std::string corner = "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n";
    write_file(dir.file("two.map"), "iwmap 4\n" + corner + "\"origin\" \"-1416.5 2616.25 136.0\"\n}\n" + corner +
                                        "\"origin\" \"3000 -2000 0\"\n}\n");
    write_file(dir.file("one.map"), "iwmap 4\n" + corner + "\"origin\" \"1 2 3\"\n}\n");
    int32_t c[4] = {};
    ASSERT_EQ(OP_DONE, op_corners(dir.file("two.map").c_str(), nullptr, c, nullptr));
    EXPECT_EQ(-1416, c[0]);
    EXPECT_EQ(2616, c[1]);
    EXPECT_EQ(3000, c[2]);
    EXPECT_EQ(-2000, c[3]);
    EXPECT_TRUE(reports.messages.empty());

    EXPECT_EQ(OP_REFUSED, op_corners(dir.file("one.map").c_str(), nullptr, c, nullptr));
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ("Found 1 minimap corner in the map, 2 are needed (\"script_origin\" entities whose \"targetname\" "
              "is \"minimap_corner\"). It is on line 2.\n\n" +
                  dir.file("one.map"),
              reports.messages[0]);
    EXPECT_EQ(OP_UNREADABLE, op_corners(dir.file("none.map").c_str(), nullptr, c, nullptr));
    EXPECT_EQ("File does not exist or no permission!\n\n" + dir.file("none.map") + "\n\nError code: 0x00000002",
              reports.messages[1]);
}

} // namespace
