// "check map..." and the findings window: the report of a chosen map shown
// whole, exactly as the command prints it; a clean path; the check after an
// append or a replace; the window's keys, copy, size and closing. The open
// dialog and the boxes are answered through the seams.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "mapfile/mapfile.h"
#include "path/generator.h"

#include <cstdlib>
#include <filesystem>

namespace {

using CheckMap = EditorTest;
using CheckAfterSave = EditorTest;


std::string window_text(HWND window)
{
    int length = GetWindowTextLengthA(window);
    std::string text((size_t)length + 1, '\0');
    GetWindowTextA(window, &text[0], length + 1);
    text.resize((size_t)length);
    return text;
}

// "\n" as the edit control holds it.
std::string edit_lines(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

std::string node(const char *name, const char *target, const char *origin)
{
    std::string s = "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"" + std::string(name) + "\"\r\n";
    if (*target)
        s += "\"target\" \"" + std::string(target) + "\"\r\n";
    return s + "\"origin\" \"" + origin + "\"\r\n}\r\n";
}

// A hand-made path after MAP's 5 lines: heli_loop_start on line 6, auto1
// on 12, auto2 on 18, heli_start 24, auto3 30, heli_dest 35, heli_crash_start
// 41, auto4 47, heli_leave 52; the next entity starts on line 57.
std::string hand_made_path()
{
    return node("heli_loop_start", "auto1", "0 0 1000") + node("auto1", "auto2", "500 0 1000") +
           node("auto2", "auto1", "0 500 1000") + node("heli_start", "auto3", "0 3000 900") +
           node("auto3", "", "0 0 900") + node("heli_dest", "auto3", "50 50 900") +
           node("heli_crash_start", "auto4", "0 0 800") + node("auto4", "", "900 900 0") +
           node("heli_leave", "", "5000 5000 900");
}

std::string with(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Chooses path in the open dialog of "check map..." and clicks it; the
// check runs on a worker, waited for here.
void check(const std::string &path)
{
    dialog_script dialog;
    dialog.name = path;
    click(input_check);
    ASSERT_EQ(1u, dialog.calls.size());
    wait_for_work();
}

TEST_F(CheckMap, ShowsExactlyTheFindingsOfTheChosenMap)
{
    struct row {
        const char *name;
        std::string top, prefab;  // prefab: prefabs/geo.map, none when ""
        const char *title;
        const char *expected;  // DIR for the level's folder
    } rows[] = {
        {"target misspelt in a prefab",
         MAP + std::string("{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"prefabs/geo.map\"\r\n\"origin\" \"0 0 "
                           "64\"\r\n}\r\n"),
         MAP + with(hand_made_path(), "\"target\" \"auto2\"", "\"target\" \"autp2\""), "check of top.map: 1 error",
         "prefabs/geo.map:12: error: \"target\" \"autp2\" names no entity of the level (placed by top.map line 6 "
         "places \"prefabs/geo.map\")\n"
         "\n"
         "1 error\n"},
        {"no crash path, two dests, a prefab missing",
         MAP + with(hand_made_path(), "heli_crash_start", "heli_crash_begin") + node("heli_dest", "auto1", "9 9 9") +
             "{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"prefabs/gone.map\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n",
         "", "check of top.map: 1 error, 2 warnings",
         "warning: DIR/top.map line 63: the prefab \"prefabs/gone.map\" was not found; the rest of the level is read "
         "without it\n"
         "top.map:6: error: no \"heli_crash_start\" in the level\n"
         "top.map:57: warning: more than one \"heli_dest\" in the level: the game flies only the first, at "
         "top.map:35\n"
         "\n"
         "1 error, 2 warnings\n"},
        {"no path at all", MAP, "", "check of top.map: 1 error",
         "top.map:1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", "
         "\"heli_dest\", \"heli_crash_start\" or \"heli_leave\" node)\n"
         "\n"
         "1 error\n"},
        {"a map placing itself",
         MAP + std::string("{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"top.map\"\r\n\"origin\" \"0 0 "
                           "0\"\r\n}\r\n"),
         "", "check of top.map: the level cannot be read", nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        const std::string top = dir.file("top.map");
        write_file(top, r.top);
        if (!r.prefab.empty()) {
            std::filesystem::create_directories(dir.file("prefabs"));
            write_file(dir.file("prefabs/geo.map"), r.prefab);
        }
        box_script boxes;
        check(top);
        EXPECT_TRUE(boxes.calls.empty()) << "no message box: the findings have their window";
        ASSERT_NE(nullptr, findings_window);
        EXPECT_TRUE(IsWindowVisible(findings_window));
        EXPECT_EQ(r.title, window_text(findings_window));
        const std::string shown = window_text(findings_text);
        if (!r.expected) {
            // The reader's own message, naming the map, then the summary.
            EXPECT_EQ(0u, shown.find("error: ")) << shown;
            EXPECT_NE(std::string::npos, shown.find("top.map")) << shown;
            EXPECT_EQ(shown.find("\r\n"), shown.find("\r\n\r\n")) << "one line: " << shown;
            const std::string tail = "\r\n\r\nthe level cannot be read\r\n";
            EXPECT_EQ(shown.size() - tail.size(), shown.rfind(tail)) << shown;
        } else {
            std::string expected = r.expected;
            replace_all(expected, "DIR", dir.path);
            EXPECT_EQ(edit_lines(expected), shown);
        }
        DestroyWindow(findings_window);
        EXPECT_EQ(nullptr, findings_window);
    }
}

TEST_F(CheckMap, AGeneratedPathShowsNoProblemFound)
{
    temp_dir dir;
    struct row {
        const char *name;
        std::string map;
    } rows[] = {
        {"the defaults' prefab", read_file(fixture_dir() + "/default_prefab.map")},
        {"20 circle nodes, other corners", ""},
        {"appended to a map with its corners", ""},
    };
    // The generator's own output, written as the editor writes it.
    type(input_nodes_circle, "20");
    leave(input_nodes_circle);
    type(input_x1, "-3000");
    leave(input_x1);
    {
        stream_capture trace(1);
        ASSERT_EQ(1, hp_write_prefab(dir.file("p20.map").c_str()));
        write_file(dir.file("corners.map"), MAP + corner("-3000 1000 0") + corner("-1000 -1000 0"));
        ASSERT_EQ(1, append_path(dir.file("corners.map")));
    }
    rows[1].map = read_file(dir.file("p20.map"));
    rows[2].map = read_file(dir.file("corners.map"));
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file("level.map");
        write_file(path, r.map);
        check(path);
        ASSERT_NE(nullptr, findings_window);
        EXPECT_EQ("check of level.map: no problem found", window_text(findings_window));
        EXPECT_EQ("no problem found\r\n", window_text(findings_text));
    }
}

TEST_F(CheckMap, TheOpenDialogAsksForAnExistingMapAndCancelShowsNothing)
{
    dialog_script dialog;  // no name: cancelled
    box_script boxes;
    click(input_check);
    ASSERT_EQ(1u, dialog.calls.size());
    EXPECT_EQ(std::string("Radiant Map File (.map)\0*.map\0\0", 31), dialog.calls[0].filter);
    EXPECT_TRUE(dialog.calls[0].record.Flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(&MapDialogHook, dialog.calls[0].record.lpfnHook) << "a long name would crash the dialog";
    EXPECT_EQ((DWORD)SAVE_PATH_SIZE, dialog.calls[0].record.nMaxFile);
    EXPECT_EQ("map", dialog.calls[0].def_ext);
    EXPECT_EQ(nullptr, findings_window);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(save_running);
}

TEST_F(CheckMap, TheWindowIsOwnedResizableReadOnlyAndItsTextCopies)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, MAP);
    check(path);
    ASSERT_NE(nullptr, findings_window);
    EXPECT_EQ(main_window, GetWindow(findings_window, GW_OWNER));
    char cls[64];
    GetClassNameA(findings_window, cls, sizeof cls);
    EXPECT_STREQ("TessalineFindings", cls);
    LONG style = GetWindowLongA(findings_window, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_CHILD);
    LONG edit_style = GetWindowLongA(findings_text, GWL_STYLE);
    EXPECT_EQ((LONG)(ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL),
              edit_style & (ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL));
    EXPECT_EQ(findings_window, GetParent(findings_text));

    // The text box fills the client area at any size.
    for (SIZE size : {SIZE{640, 320}, SIZE{300, 150}, SIZE{900, 500}}) {
        SCOPED_TRACE(size.cx);
        SetWindowPos(findings_window, NULL, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        pump();
        RECT client, edit;
        GetClientRect(findings_window, &client);
        GetWindowRect(findings_text, &edit);
        MapWindowPoints(NULL, findings_window, reinterpret_cast<POINT *>(&edit), 2);
        EXPECT_EQ(0, edit.left);
        EXPECT_EQ(0, edit.top);
        EXPECT_EQ(client.right, edit.right);
        EXPECT_EQ(client.bottom, edit.bottom);
    }

    // Typing changes nothing; Ctrl+A selects all and the copy is the report.
    const std::string report = window_text(findings_text);
    SetFocus(findings_text);
    pump();
    press('X');
    SendMessageA(findings_text, WM_CHAR, 'x', 0);
    EXPECT_EQ(report, window_text(findings_text));
    press('A', false, true);
    DWORD from = 1, to = 0;
    SendMessageA(findings_text, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
    EXPECT_EQ(0u, from);
    EXPECT_EQ(report.size(), (size_t)to);
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    CloseClipboard();
    SendMessageA(findings_text, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(NULL));
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string copied = data ? static_cast<const char *>(GlobalLock(data)) : "";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(report, copied);
}

TEST_F(CheckMap, ClosingTheWindowLeavesTheEditorWorking)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, MAP);
    struct row {
        const char *name;
        void (*close)();
    } rows[] = {
        {"close box", [] { SendMessageA(findings_window, WM_CLOSE, 0, 0); }},
        {"Escape", [] {
             SetFocus(findings_text);
             pump();
             press(VK_ESCAPE);
         }},
        {"the editor closed with it", [] { DestroyWindow(main_window); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        check(path);
        ASSERT_NE(nullptr, findings_window);
        HWND closed = findings_window;
        r.close();
        pump();
        EXPECT_EQ(nullptr, findings_window);
        EXPECT_EQ(nullptr, findings_text);
        EXPECT_FALSE(IsWindow(closed));
        if (!main_window)
            window = reopen_editor();
        ASSERT_NE(nullptr, main_window);

        // The form still takes edits and rebuilds; the button checks again.
        EXPECT_TRUE(IsWindowEnabled(main_window));
        EXPECT_FALSE(save_running);
        type(input_nodes_circle, "11");
        leave(input_nodes_circle);
        EXPECT_EQ(11, hp.nodes_circle);
        check(path);
        ASSERT_NE(nullptr, findings_window);
        EXPECT_EQ("check of level.map: 1 error", window_text(findings_window));
        DestroyWindow(findings_window);
        reset_editor();
    }
}

// --- After a save ---

// Whether window a lies in front of window b among the top-level windows.
bool in_front(HWND a, HWND b)
{
    for (HWND w = GetWindow(b, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == a)
            return true;
    return false;
}

// Whether window a's centre is window b's (a pixel off for odd sizes).
bool centred_on(HWND a, HWND b)
{
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return std::abs((ra.left + ra.right) - (rb.left + rb.right)) <= 1 &&
           std::abs((ra.top + ra.bottom) - (rb.top + rb.bottom)) <= 1;
}

BOOL CALLBACK CountFindings(HWND w, LPARAM counter)
{
    char cls[64];
    GetClassNameA(w, cls, sizeof cls);
    *reinterpret_cast<int *>(counter) += std::string(cls) == findings_class_name;
    return TRUE;
}

// The findings windows there are: never more than one.
int findings_windows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountFindings, (LPARAM)&count);
    return count;
}

void save_into(const std::string &path)
{
    box_script boxes;  // the backup reminder or the replace's confirmation: OK
    dialog_script dialog;
    dialog.name = path;
    stream_capture trace(1);
    click(input_save);
    EXPECT_EQ(1u, boxes.calls.size());
    wait_for_work();  // the check that follows
}

TEST_F(CheckAfterSave, AFaultOfTheLevelIsShownAndACleanSaveOpensNothing)
{
    // The defaults' loop is a circle of radius 900 about 0 0: every one of
    // its 8 nodes lies outside minimap corners 500 units out.
    const std::string small_corners = MAP + corner("-500 -500 0") + corner("500 500 0");
    struct row {
        const char *name;
        int mode;
        std::string before;
        bool path_before;  // the map holds the generator's path already
        int warnings;      // 0: no window
    } rows[] = {
        {"append, clean", MODE_EXPORT, MAP, false, 0},
        {"append, loop outside the corners", MODE_EXPORT, small_corners, false, 8},
        {"replace, clean", MODE_REPLACE, MAP, true, 0},
        {"replace, loop outside the corners", MODE_REPLACE, small_corners, true, 8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        reset_editor();
        temp_dir dir;
        const std::string path = dir.file("level.map");
        write_file(path, r.before);
        if (r.path_before) {
            stream_capture trace(1);
            ASSERT_EQ(1, append_path(path));
        }
        choose_mode(r.mode);
        save_into(path);
        ASSERT_NE(std::string::npos, read_file(path).find("heli_loop_start")) << "the save was written";
        // The status line leads with the check's summary, then what was written.
        const std::string status = text_of(input_status);
        const std::string summary = r.warnings ? "check: 8 warnings; " : "check: no problem found; ";
        EXPECT_EQ(0u, status.find(summary)) << status;
        EXPECT_NE(std::string::npos, status.find(r.mode == MODE_EXPORT ? "29 nodes written to " : "29 added in "))
            << status;
        if (!r.warnings) {
            EXPECT_EQ(nullptr, findings_window);
            continue;
        }
        ASSERT_NE(nullptr, findings_window);
        EXPECT_TRUE(IsWindowVisible(findings_window));
        EXPECT_EQ(main_window, GetWindow(findings_window, GW_OWNER));
        EXPECT_TRUE(in_front(findings_window, main_window));
        EXPECT_TRUE(centred_on(findings_window, main_window));
        EXPECT_EQ("check of level.map: 8 warnings", window_text(findings_window));
        // One line per loop node, in file order, each on its own line of the map.
        const std::string shown = window_text(findings_text);
        std::string expected_tail = "\r\n8 warnings\r\n";
        ASSERT_GT(shown.size(), expected_tail.size());
        EXPECT_EQ(expected_tail, shown.substr(shown.size() - expected_tail.size()));
        size_t lines = 0, previous_line = 0;
        for (size_t at = 0; at < shown.size() - expected_tail.size();) {
            size_t end = shown.find("\r\n", at);
            const std::string line = shown.substr(at, end - at);
            at = end + 2;
            const std::string head = "level.map:";
            ASSERT_EQ(0u, line.find(head)) << line;
            size_t number = std::stoul(line.substr(head.size()));
            EXPECT_LT(previous_line, number) << line;
            previous_line = number;
            const std::string node = "\"heli_path_circle" + std::to_string(lines + 1) + "\"";
            EXPECT_NE(std::string::npos, line.find(": warning: loop node " + node + " at ")) << line;
            EXPECT_NE(std::string::npos, line.find(" lies outside the minimap corners (-500 -500, 500 500)")) << line;
            lines++;
        }
        EXPECT_EQ(8u, lines);
        // The editor goes on: the form is enabled again and takes edits.
        EXPECT_TRUE(IsWindowEnabled(main_window));
        EXPECT_FALSE(save_running);
        type(input_nodes_circle, "9");
        leave(input_nodes_circle);
        EXPECT_EQ(9, hp.nodes_circle);
        DestroyWindow(findings_window);
    }
}

// A window left from an earlier check is replaced, never stacked: a save
// closes it before its questions, and the check after the save opens a new
// one where it finds something.
TEST_F(CheckAfterSave, AWindowFromAnEarlierCheckIsReplaced)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    const std::string small_corners = MAP + corner("-500 -500 0") + corner("500 500 0");
    struct row { const char *name; std::string map; bool opens; };
    const row rows[] = {
        {"a clean save closes it", MAP, false},
        {"a save with findings shows them in a new window", small_corners, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        reset_editor();
        write_file(path, r.map);
        check(path);  // no path yet: 1 error
        ASSERT_NE(nullptr, findings_window);
        HWND earlier = findings_window;
        choose_mode(MODE_EXPORT);
        box_script boxes;
        boxes.while_open = [&](const box_call &) {
            // The backup reminder asks with no findings window in front of it.
            EXPECT_EQ(0, findings_windows());
        };
        dialog_script dialog;
        dialog.name = path;
        stream_capture trace(1);
        click(input_save);
        ASSERT_EQ(1u, boxes.calls.size());
        EXPECT_FALSE(IsWindow(earlier));
        EXPECT_EQ(r.opens ? 1 : 0, findings_windows());
        if (r.opens) {
            ASSERT_NE(nullptr, findings_window);
            EXPECT_TRUE(in_front(findings_window, main_window));
            EXPECT_EQ("check of level.map: 8 warnings", window_text(findings_window));
        } else {
            EXPECT_EQ(nullptr, findings_window);
        }
    }
    // "check map..." over the window the last save opened: still one
    // window, in front, centred.
    HWND earlier = findings_window;
    check(path);
    EXPECT_FALSE(IsWindow(earlier));
    EXPECT_EQ(1, findings_windows());
    ASSERT_NE(nullptr, findings_window);
    EXPECT_TRUE(in_front(findings_window, main_window));
    EXPECT_TRUE(centred_on(findings_window, main_window));
    EXPECT_EQ("check: 8 warnings", text_of(input_status));
    // A prefab save checks nothing.
    DestroyWindow(findings_window);
    choose_mode(MODE_PREFAB);
    {
        dialog_script dialog;
        dialog.name = dir.file("new.map");
        stream_capture trace(1);
        click(input_save);
    }
    EXPECT_TRUE(exists(dir.file("new.map")));
    EXPECT_EQ(nullptr, findings_window);
}

} // namespace
