/*
 * Drives the replacement of a generated path inside a map file, from planning to writing, and
 * compares the resulting bytes with what an append of the same settings would have given. The
 * helpers share one global settings table: build fills it and creates the path, and append_path,
 * replace and appended_text then work from whatever was built last, so the expected text must be
 * taken after the second build. Tests also look at the ".bak" file, the folder's listing and the
 * captured reports. The last test runs the replace in a child process so that a write can be made
 * to fail.
 */
#include "mapfile/replace.h"

#include "common/test_support.h"
#include "mapfile/map_edit.h"
#include "mapfile/map_text.h"
#include "mapfile/mapfile.h"
#include "ops/map_ops.h"
#include "path/generator.h"
#include "path/report.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Starts from init_hp each time, so changes from an earlier build do not carry over. It returns
// void because ASSERT macros need that; a failed one leaves only this helper, and the calling test
// runs on with the failure recorded.
void build(std::initializer_list<std::pair<hp_field, const char *>> changes)
{
    init_hp();
    for (const auto &c : changes)
        ASSERT_EQ(1, hp_apply_field_text(c.first, c.second));
    ASSERT_NE(0, hp_create());
}

// What an append of the current table adds to a map.
std::string appended_text()
{
    std::string s;
    // EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(1, hp_emit_append(append_to_string, &s));
    return s;
}

int replace(const std::string &path, int keep_backup)
{
    hp_replace_plan plan;
    // The write is not tried unless the plan succeeded; either failure gives 0, so callers compare
    // with 1 or 0.
    return hp_plan_replace(path.c_str(), &plan) > 0 && hp_write_replace(path.c_str(), plan, keep_backup);
}

// The append as the program makes it (through ops/).
int append_path(const std::string &path)
{
    return op_append(path.c_str(), nullptr, nullptr, false) == OP_DONE;
}

// Every file in the folder, so that no temporary file is left behind.
std::vector<std::string> files_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, and the callers compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// LF and CRLF maps, each with and without a final line break. Without one, the swap must give back
// the shape's exact end before the new path is added, or the comparison with shape plus appended
// text fails.
const char *const replace_shapes[] = {
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n",
    "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n// brush 0\r\n{\r\n ( 0 0 0 )\r\n}\r\n}\r\n",
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}",
    "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}",
};

TEST(Replace, AppendedPathIsSwappedForTheNewOne)
{
    report_capture reports;
    for (const char *shape : replace_shapes) {
        SCOPED_TRACE(std::string("map: ") + shape);
        temp_dir dir;
        const std::string path = dir.file("level.map");
        write_file(path, shape);
        build({{hp_field::nodes_circle, "5"}});
        ASSERT_EQ(1, append_path(path));
        // The backup must hold this state, with the first path in it, and not the bare shape.
        const std::string with_p1 = read_file(path);

        build({{hp_field::nodes_approach, "7"}, {hp_field::x1, "-300"}, {hp_field::zmax, "64"}});
        ASSERT_EQ(1, replace(path, 1));
        EXPECT_EQ(shape + appended_text(), read_file(path));
        EXPECT_EQ(with_p1, read_file(path + ".bak"));
        EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), files_in(dir.path));
    }
    // One capture spans all four shapes, so a message from any of them shows up here.
    EXPECT_TRUE(reports.messages.empty());
}

// A path that the level editor moved away from the end, when it saved the
// map again: what follows it stays, and the new path comes at the end. The
// replace's new map is begun as a copy of the whole map, so this is where
// the copy must be cut back and continued.
TEST(Replace, PathAmidTheMapKeepsWhatFollows)
{
    report_capture reports;
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, replace_shapes[1]);
    build({{hp_field::nodes_circle, "4"}});
    ASSERT_EQ(1, append_path(path));
    const std::string after = "// entity 99\r\n{\r\n\"classname\" \"info_null\"\r\n}\r\n";
    const std::string saved = read_file(path) + after;
    write_file(path, saved);

    std::vector<map_entity> entities;
    std::string error;
    ASSERT_EQ(1, map_read(saved.data(), saved.size(), &entities, &error));
    path_removal removal;
    ASSERT_EQ(1, map_find_path(saved, entities, &removal, &error)) << error;
    // The second of a range is its end offset. Were it equal to the size, the path would end the
    // map and the cut-and-continue case would go untested.
    ASSERT_LT(removal.ranges.back().second, saved.size());  // the path does not end the map

    build({{hp_field::nodes_circle, "9"}});
    ASSERT_EQ(1, replace(path, 1));
    const std::string replaced = read_file(path);
    EXPECT_EQ(map_without(saved, removal) + appended_text(), replaced);
    // The expected text above is built with map_find_path's own removal, so a removal that took
    // too much would pass there. This check does not depend on it.
    EXPECT_NE(std::string::npos, replaced.find(after));
    EXPECT_EQ(saved, read_file(path + ".bak"));
    EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), files_in(dir.path));
    EXPECT_TRUE(reports.messages.empty());
}

TEST(Replace, MapWithoutPathGetsThePlainAppend)
{
    report_capture reports;
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, replace_shapes[1]);
    build({});
    hp_replace_plan plan;
    ASSERT_EQ(1, hp_plan_replace(path.c_str(), &plan));
    EXPECT_EQ(0u, plan.removal.entities);
    EXPECT_EQ(29, plan.added);
    ASSERT_EQ(1, hp_write_replace(path.c_str(), plan, 1));
    EXPECT_EQ(replace_shapes[1] + appended_text(), read_file(path));
    EXPECT_EQ(replace_shapes[1], read_file(path + ".bak"));
}

TEST(Replace, NoBackupLeavesAnOlderBackupAlone)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, replace_shapes[0]);
    write_file(path + ".bak", "older backup");
    build({});
    ASSERT_EQ(1, replace(path, 0));
    EXPECT_EQ(replace_shapes[0] + appended_text(), read_file(path));
    EXPECT_EQ("older backup", read_file(path + ".bak"));
}

TEST(Replace, RefusalsChangeNothing)
{
    const char no_header[] = "The file cannot be read as a map: line 1: no \"iwmap\" header.";
    // The map is a std::string so that the NUL case keeps its 4096 bytes; a C string would end at
    // the first one.
    const struct { const char *name; std::string map; const char *message_start; } cases[] = {
        {"hand-placed path",
         "iwmap 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"my_path2\"\n}\n"
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"my_path2\"\n}\n",
         "The map holds a helicopter path that this tool did not write: the path node \"heli_start\" on line 2 "
         "leads to \"my_path2\""},
        {"a lone heli_start", "iwmap 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n}\n",
         "The map holds a helicopter path that this tool did not write: the path has \"heli_start\" on line 2 but "
         "no \"heli_loop_start\"; replace --hand-made replaces a path placed by hand. Nothing was changed."},
        {"a heli_dest holding a brush",
         "iwmap 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_dest\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) x\n}\n}\n",
         "The map holds a helicopter path that this tool did not write: the path node \"heli_dest\" on line 2 holds "
         "a brush or patch"},
        {"unbalanced braces", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n", "The file cannot be read as a map: line 2:"},
        // Files that are no map get no path written into them.
        {"an empty file", "", no_header},
        {"a text", "eggs\nmilk\n{\n}\n", no_header},
        {"a map without its header line", "{\n\"classname\" \"worldspawn\"\n}\n", no_header},
        {"a header cut short", "iwma", no_header},
        {"NUL bytes", std::string(4096, '\0'), no_header},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        temp_dir dir;
        const std::string path = dir.file("level.map");
        write_file(path, c.map);
        // The replace below asks for a backup, so this older one shows that a refusal comes before
        // the backup is touched.
        write_file(path + ".bak", "older backup");
        build({});
        EXPECT_EQ(0, replace(path, 1));
        ASSERT_EQ(1u, reports.messages.size());
        // Position 0 means that the message begins with this text; what follows it is not
        // compared.
        EXPECT_EQ(0u, reports.messages[0].find(c.message_start)) << reports.messages[0];
        EXPECT_EQ(c.map, read_file(path));
        EXPECT_EQ("older backup", read_file(path + ".bak"));
        EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), files_in(dir.path));
    }
}

TEST(Replace, MapChangedAfterReadingIsNotOverwritten)
{
    report_capture reports;
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, replace_shapes[1]);
    build({});
    hp_replace_plan plan;
    ASSERT_EQ(1, hp_plan_replace(path.c_str(), &plan));
    // The plan was made from the earlier bytes, so writing it now would lose this edit.
    write_file(path, std::string(replace_shapes[1]) + "// edited meanwhile\n");
    EXPECT_EQ(0, hp_write_replace(path.c_str(), plan, 1));
    EXPECT_EQ(std::string(replace_shapes[1]) + "// edited meanwhile\n", read_file(path));
    // No ".bak" either, although one was asked for: the change must be noticed before the backup
    // is made.
    EXPECT_EQ((std::vector<std::string>{"level.map"}), files_in(dir.path));
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ(0u, reports.messages[0].find("The map file changed while the path was being replaced."));
}

#ifndef _WIN32

// A replace that fails part-way, in a child process: the file-size limit
// (with SIGXFSZ ignored, so the write fails with EFBIG) stops the new map.
TEST(ReplaceFailures, FileSizeLimitLeavesMapAndBackup)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, replace_shapes[1]);
    build({{hp_field::nodes_circle, "3"}});
    ASSERT_EQ(1, append_path(path));
    const std::string before = read_file(path);
    write_file(path + ".bak", "older backup");
    build({{hp_field::nodes_circle, "40"}});

    // Limit 0 stops the first byte. The bare shape is 84 bytes, so 100 stops 16 bytes into the old
    // path's text. The last limit has room for a copy of the whole old map, so the failure comes
    // in the longer path made with 40 in place of 3.
    for (rlim_t limit : {(rlim_t)0, (rlim_t)100, (rlim_t)before.size() + 10}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        // Text waiting in stdio buffers would be duplicated by fork and could be printed twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            // Lowering the hard limit cannot be undone by an ordinary process, which is one reason
            // to do it in a child.
            struct rlimit rl = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            // The first report ends the child: 3 for the expected message, 4 for another. Below, 5
            // means a failure without a report and 0 a replace that went through. _exit skips
            // local destructors and exit handlers, so the child cannot clean up temp_dir or run on
            // into the remaining tests.
            hp_set_report([](const char *text) {
                _exit(std::string(text).find("Error writing file (27: File too large)") == 0 &&
                              std::string(text).find("The map file was left as it was.") != std::string::npos
                          ? 3
                          : 4);
            });
            _exit(replace(path, 1) ? 0 : 5);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status to read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(3, WEXITSTATUS(status));  // reported as a failed write
        EXPECT_EQ(before, read_file(path));
        EXPECT_EQ("older backup", read_file(path + ".bak"));
        // The child exits inside the report callback, so a temporary file must already be gone
        // when the failure is reported.
        EXPECT_EQ((std::vector<std::string>{"level.map", "level.map.bak"}), files_in(dir.path));
    }
}

#endif // _WIN32

} // namespace
