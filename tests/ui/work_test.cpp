// The editor's work on a worker: a load shows its progress and hands its
// level over, Escape cancels it and a new load replaces it; the status line
// counts with the right nouns and names files with one separator; a change
// of the level's files on disk reloads the level (the form left alone) and
// marks an open findings window out of date, while the editor's own save is
// no change.
#include "ui_test_support.h"

#include "common/test_support.h"

#include <cstdio>
#include <filesystem>

namespace {

using Work = EditorTest;

const std::string WORLD = "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n";

// An axis-aligned box brush, x0..x1, y0..y1, z 0..64.
std::string box(int x0, int y0, int x1, int y1)
{
    auto face = [](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        char text[160];
        std::snprintf(text, sizeof text, "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) brick 64 64 0 0 0 0\r\n", ax, ay, az,
                      bx, by, bz, cx, cy, cz);
        return std::string(text);
    };
    return "{\r\n" + face(0, 0, 64, 0, 64, 64, 64, 0, 64) + face(0, 0, 0, 64, 0, 0, 0, 64, 0) +
           face(x1, 0, 0, x1, 0, 64, x1, 64, 0) + face(x0, 0, 0, x0, 64, 0, x0, 0, 64) +
           face(0, y1, 0, 64, y1, 0, 0, y1, 64) + face(0, y0, 0, 0, y0, 64, 64, y0, 0) + "}\r\n";
}

std::string boxes(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += box(-900 + (i % 100) * 16, -900 + (i / 100 % 100) * 16, -890 + (i % 100) * 16,
                    -890 + (i / 100 % 100) * 16);
    return text;
}

std::string place(const char *model)
{
    return std::string("{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"") + model +
           "\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n";
}

// A map that takes the worker a while: tens of thousands of brushes.
std::string large_map(const temp_dir &dir)
{
    const std::string map = dir.file("large.map");
    write_file(map, WORLD + boxes(30000) + "}\r\n");
    return map;
}

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

TEST_F(Work, ALoadShowsItsProgressThenWhatItDrew)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("prefabs"));
    write_file(dir.file("prefabs/two.map"), WORLD + box(0, 0, 100, 100) + box(200, 0, 300, 100) + "}\r\n");
    write_file(dir.file("prefabs/bad.map"), "not a map\r\n}\r\n");
    struct row {
        const char *name;
        std::string top;
        const char *status;  // MAP for the top map's path
    } rows[] = {
        {"one shape", WORLD + box(0, 0, 10, 10) + "}\r\n", "level: 1 shape"},
        {"three shapes", WORLD + box(0, 0, 10, 10) + "}\r\n" + place("prefabs/two.map"), "level: 3 shapes"},
        {"a warning", WORLD + box(0, 0, 10, 10) + "}\r\n" + place("prefabs/gone.map"),
         "level: 1 shape; 1 warning, the first: MAP line 13: the prefab \"prefabs/gone.map\" was not found; the rest "
         "of the level is read without it"},
        {"two warnings", WORLD + "}\r\n" + place("prefabs/gone.map") + place("prefabs/bad.map"),
         "level: 0 shapes; 2 warnings, the first: MAP line 5: the prefab \"prefabs/gone.map\" was not found; the rest "
         "of the level is read without it"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string top = dir.file("top.map");
        write_file(top, r.top);
        editor_load_level(top.c_str());
        // At once, with the counters as far as the worker has come.
        EXPECT_TRUE(starts_with(text_of(input_status), "reading the level of " + top + ": "))
            << text_of(input_status);
        EXPECT_NE(std::string::npos, text_of(input_status).find(" read, ")) << text_of(input_status);
        EXPECT_TRUE(editor_busy());
        wait_for_work();
        std::string status = r.status;
        if (status.find("MAP") != std::string::npos)
            status.replace(status.find("MAP"), 3, top);
        EXPECT_EQ(status, text_of(input_status));
        EXPECT_EQ(top, level_map);
    }
}

TEST_F(Work, APathFromAWindowsDialogKeepsItsSeparator)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("prefabs"));
    write_file(dir.file("prefabs/bad.map"), "iwmap 4\r\n}\r\n");
    const std::string top = windows_name(dir.path) + "\\top.map";
    write_file(top, WORLD + "}\r\n" + place("prefabs/bad.map"));
    ASSERT_EQ(1, load_level(top));
    const std::string status = text_of(input_status);
    EXPECT_NE(std::string::npos, status.find(windows_name(dir.path) + "\\prefabs\\bad.map cannot be read")) << status;
    EXPECT_EQ(std::string::npos, status.find('/')) << status;
}

TEST_F(Work, EscapeCancelsALoadAndANewLoadReplacesIt)
{
    temp_dir dir;
    const std::string large = large_map(dir), small = dir.file("small.map");
    write_file(small, WORLD + box(0, 0, 10, 10) + "}\r\n");

    editor_load_level(large.c_str());
    press(VK_ESCAPE);
    EXPECT_FALSE(editor_busy());
    EXPECT_EQ("reading the level of " + large + " cancelled", text_of(input_status));
    EXPECT_TRUE(IsWindow(window)) << "Escape closes nothing";

    // The cancelled load hands nothing over, then or later.
    editor_load_level(large.c_str());
    editor_load_level(small.c_str());
    wait_for_work();
    EXPECT_EQ("level: 1 shape", text_of(input_status));
    EXPECT_EQ(1u, editor_level.outlines.size());
    EXPECT_EQ(small, level_map);
}

TEST_F(Work, AChangeOnDiskReloadsTheLevelAndMarksTheFindingsOutOfDate)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("prefabs"));
    const std::string top = dir.file("top.map"), prefab = dir.file("prefabs/part.map");
    write_file(top, WORLD + box(0, 0, 10, 10) + "}\r\n" + place("prefabs/part.map"));
    write_file(prefab, WORLD + box(100, 100, 110, 110) + "}\r\n");
    struct row {
        const char *name;
        std::string path, text;
        size_t shapes;  // after the change
    } rows[] = {
        {"the map itself", top, WORLD + box(0, 0, 10, 10) + box(20, 0, 30, 10) + "}\r\n" + place("prefabs/part.map"),
         3},
        {"a prefab it places", prefab, WORLD + box(100, 100, 110, 110) + box(120, 100, 130, 110) + "}\r\n", 4},
    };
    ASSERT_EQ(1, load_level(top));
    ASSERT_EQ(2u, editor_level.outlines.size());
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        {
            // Checked again in the window the row before left open.
            dialog_script dialog;
            dialog.name = top;
            click(input_check);
            wait_for_work();
        }
        ASSERT_NE(nullptr, findings_window);
        const std::string title = text_of(findings_window);
        // A value typed meanwhile stays.
        type(input_x1, "-1234");
        leave(input_x1);
        write_file(r.path, r.text);
        // The timer's next look, within a second, starts the reload.
        DWORD start = GetTickCount();
        while (!starts_with(text_of(input_status), "reloaded: ") && GetTickCount() - start < 5000) {
            pump();
            MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        }
        wait_for_work();
        std::printf("reloaded %lu ms after the change\n", (unsigned long)(GetTickCount() - start));
        EXPECT_EQ("reloaded: map changed on disk; level: " + std::to_string(r.shapes) + " shapes",
                  text_of(input_status));
        EXPECT_EQ(r.shapes, editor_level.outlines.size());
        EXPECT_EQ(-1234, hp.x1);
        EXPECT_EQ("-1234", text_of(input_x1));
        ASSERT_NE(nullptr, findings_window);
        EXPECT_EQ(title + " (out of date: the map changed on disk)", text_of(findings_window));
        EXPECT_EQ(0u, text_of(findings_text).find("out of date: the map changed on disk"));
    }
    DestroyWindow(findings_window);
}

TEST_F(Work, TheEditorsOwnSaveIntoTheLevelIsNoChange)
{
    temp_dir dir;
    const std::string top = dir.file("top.map");
    write_file(top, WORLD + box(0, 0, 10, 10) + "}\r\n");
    ASSERT_EQ(1, load_level(top));
    choose_mode(MODE_EXPORT);
    {
        box_script boxes;  // the backup reminder: OK
        dialog_script dialog;
        dialog.name = top;
        stream_capture trace(1);
        click(input_save);
        wait_for_work();
    }
    ASSERT_NE(std::string::npos, read_file(top).find("heli_loop_start"));
    if (findings_window)
        DestroyWindow(findings_window);
    // What the timer would do next.
    WatchTick();
    EXPECT_FALSE(editor_busy()) << "a reload was started by the editor's own save";
    EXPECT_EQ("check: no problem found; 29 nodes written to " + top, text_of(input_status));
    // A change by another program after it is one.
    write_file(top, read_file(top) + "// changed\r\n");
    WatchTick();
    EXPECT_TRUE(editor_busy());
    wait_for_work();
    EXPECT_EQ("reloaded: map changed on disk; level: 1 shape", text_of(input_status));
}

} // namespace
