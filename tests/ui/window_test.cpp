// The main window: class, title, size and style, every control as created
// and as it stands, the message dispatch and closing.
#include "ui_test_support.h"

#include "path/nodes.h"

#include <cstring>

namespace {

// --- Creation, as CreateWindowExA was asked ---

struct created {
    std::string cls, text;
    DWORD style, ex_style;
    int x, y, cx, cy;
    HWND parent;
    HMENU menu;
};

std::vector<created> creations;

LRESULT CALLBACK record_creation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA *cs = reinterpret_cast<CBT_CREATEWNDA *>(lParam)->lpcs;
        created c;
        c.cls = IS_INTRESOURCE(cs->lpszClass) ? "#atom" : cs->lpszClass;
        c.text = cs->lpszName ? cs->lpszName : "";
        c.style = (DWORD)cs->style;
        c.ex_style = cs->dwExStyle;
        c.x = cs->x;
        c.y = cs->y;
        c.cx = cs->cx;
        c.cy = cs->cy;
        c.parent = cs->hwndParent;
        c.menu = cs->hMenu;
        creations.push_back(c);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// The form as it must be: rows 4 to 7 and 10 to 16 take digits only.
bool digits_only_row(int r)
{
    return (r >= 4 && r <= 7) || r >= 10;
}

const char *const default_texts[17] = {"1000", "1000", "-1000", "-1000", "0", "1000", "5", "8",
                                       "-100", "-100", "50", "40", "60", "20", "15", "30", "3"};

struct expected_control {
    std::string name, cls, text;
    DWORD style;
};

// Every control in creation order, which is the Tab order: line by line
// top down, each line left to right; then the status line.
std::vector<expected_control> expected_controls()
{
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    std::vector<expected_control> e;
    for (int r = 0; r < 17; r++) {
        e.push_back({"edit " + std::to_string(r), "EDIT", "",
                     child | WS_BORDER | ES_AUTOHSCROLL | (digits_only_row(r) ? ES_NUMBER : 0)});
        // The "?" buttons are no tab stops: F1 shows a field's help.
        e.push_back({"help " + std::to_string(r), "BUTTON", "?", (child & ~WS_TABSTOP) | BS_PUSHBUTTON});
    }
    e.push_back({"output mode", "COMBOBOX", "", child | CBS_DROPDOWNLIST | CBS_HASSTRINGS});
    e.push_back({"show level", "BUTTON", "show level", child | BS_AUTOCHECKBOX});
    e.push_back({"save", "BUTTON", "save file", child | BS_PUSHBUTTON});
    e.push_back({"show current path", "BUTTON", "show current path", child | BS_AUTOCHECKBOX});
    e.push_back({"show roles", "BUTTON", "show roles", child | BS_AUTOCHECKBOX});
    e.push_back({"fit", "BUTTON", "fit", child | BS_PUSHBUTTON});
    e.push_back({"check", "BUTTON", "check map...", child | BS_PUSHBUTTON});
    e.push_back({"from map", "BUTTON", "from map...", child | BS_PUSHBUTTON});
    e.push_back({"status", "EDIT", "",
                 (child & ~WS_TABSTOP) | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL});
    return e;
}

TEST(MainWindow, IsCreatedAsAskedWithEveryControlInOrder)
{
    creations.clear();
    HHOOK hook = SetWindowsHookExA(WH_CBT, record_creation, NULL, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    HWND window = reopen_editor();  // opened under the hook; the tests after it share it
    UnhookWindowsHookEx(hook);
    ASSERT_NE(nullptr, window);
    pump();

    // The combo box may make a list window of its own; only the main window
    // and its direct children are the editor's.
    std::vector<created> mine;
    for (const created &c : creations)
        if (c.parent == NULL ? c.cls == "Quibel" : c.parent == window)
            mine.push_back(c);
    ASSERT_EQ(1u + 43u, mine.size());

    const created &w = mine[0];
    EXPECT_EQ("Quibel", w.cls);
    EXPECT_EQ("Tessaline by Morrik (release 20-10-2013)", w.text);
    EXPECT_EQ((DWORD)(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), w.style);
    // The platform adds the raised edge of every overlapped window and has
    // chosen the position (CW_USEDEFAULT) by the time the hook sees it.
    EXPECT_EQ(0u, w.ex_style & ~(DWORD)WS_EX_WINDOWEDGE);
    EXPECT_EQ(900, w.cx);
    EXPECT_EQ(700, w.cy);
    EXPECT_EQ(nullptr, w.menu);

    std::vector<expected_control> e = expected_controls();
    for (size_t i = 0; i < e.size(); i++) {
        const created &c = mine[i + 1];
        SCOPED_TRACE(e[i].name);
        EXPECT_EQ(e[i].cls, c.cls);
        EXPECT_EQ(e[i].text, c.text);
        EXPECT_EQ(e[i].style, c.style);
        EXPECT_EQ(0u, c.ex_style);
        EXPECT_EQ(nullptr, c.menu) << "controls have no identifier";
    }
}

using Editor = EditorTest;

TEST_F(Editor, WindowClassTitleAndSize)
{
    char name[64];
    GetClassNameA(window, name, sizeof name);
    EXPECT_STREQ("Quibel", name);
    EXPECT_EQ("Tessaline by Morrik (release 20-10-2013)", text_of(window));
    // 900 by 700 pixels at 96 DPI, or as high as the form needs where its
    // font makes it taller.
    RECT r;
    GetWindowRect(window, &r);
    MINMAXINFO least = {};
    SendMessageA(window, WM_GETMINMAXINFO, 0, (LPARAM)&least);
    EXPECT_EQ(900, r.right - r.left);
    EXPECT_EQ(std::max<LONG>(700, least.ptMinTrackSize.y), r.bottom - r.top);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ((LONG)(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE),
              style & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE | WS_POPUP | WS_CHILD));
    EXPECT_EQ(nullptr, GetMenu(window));

    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(NULL), "Quibel", &wc));
    EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW), wc.style);
    EXPECT_EQ(&WndProc, wc.lpfnWndProc);
    EXPECT_EQ(0, wc.cbClsExtra);
    EXPECT_EQ(0, wc.cbWndExtra);
    EXPECT_EQ(LoadIconA(NULL, IDI_APPLICATION), wc.hIcon);
    EXPECT_EQ(LoadCursorA(NULL, IDC_ARROW), wc.hCursor);
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), wc.hbrBackground);
    EXPECT_EQ(nullptr, wc.lpszMenuName);
}

RECT place_of(HWND window, HWND c)
{
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(NULL, window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

TEST_F(Editor, ControlsStandInTheFormsLinesAndColumns)
{
    // The live controls, in z order (creation order), with their classes as
    // the platform names them and their texts now that the form is filled.
    std::vector<expected_control> e = expected_controls();
    std::vector<HWND> children;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    ASSERT_EQ(e.size(), children.size());
    for (size_t i = 0; i < e.size(); i++) {
        HWND c = children[i];
        SCOPED_TRACE(e[i].name);
        char cls[64];
        GetClassNameA(c, cls, sizeof cls);
        EXPECT_EQ(0, _stricmp(e[i].cls.c_str(), cls)) << cls;
        std::string text = i < 34 && i % 2 == 0 ? default_texts[i / 2] : e[i].text;
        if (e[i].cls != "COMBOBOX") {
            EXPECT_EQ(text, text_of(c));
        }
        LONG style = GetWindowLongA(c, GWL_STYLE);
        EXPECT_EQ((e[i].style & WS_TABSTOP) != 0, (style & WS_TABSTOP) != 0);
        EXPECT_TRUE(style & WS_VISIBLE);
        EXPECT_EQ(0, GetDlgCtrlID(c));
        if (i < 34 && i % 2 == 0) {
            EXPECT_EQ(digits_only_row((int)i / 2), (style & ES_NUMBER) != 0);
        }
    }
    // The handles are the globals the row table names.
    for (int r = 0; r < 17; r++) {
        EXPECT_EQ(children[2 * r], *form_rows[r].edit) << r;
        EXPECT_EQ(children[2 * r + 1], *form_rows[r].help) << r;
    }
    const struct { const char *name; size_t child; HWND handle; } named[] = {
        {"input_output_mode", 34, input_output_mode},
        {"input_show_level", 35, input_show_level},
        {"input_save", 36, input_save},
        {"input_show_current", 37, input_show_current},
        {"input_show_roles", 38, input_show_roles},
        {"input_fit", 39, input_fit},
        {"input_check", 40, input_check},
        {"input_from_map", 41, input_from_map},
        {"input_status", 42, input_status},
    };
    for (const auto &n : named)
        EXPECT_EQ(children[n.child], n.handle) << n.name;

    // Rows equally spaced; every edit in one column and of one size, its
    // "?" square and right beside it; the label column left of them.
    const RECT first = place_of(window, input_x1), second = place_of(window, input_y1);
    const int pitch = second.top - first.top;
    EXPECT_GT(pitch, first.bottom - first.top);
    for (int r = 0; r < 17; r++) {
        SCOPED_TRACE(r);
        const RECT edit = place_of(window, *form_rows[r].edit), help = place_of(window, *form_rows[r].help);
        EXPECT_EQ(first.left, edit.left);
        EXPECT_EQ(first.top + r * pitch, edit.top);
        EXPECT_EQ(first.right - first.left, edit.right - edit.left);
        EXPECT_EQ(first.bottom - first.top, edit.bottom - edit.top);
        EXPECT_EQ(edit.top, help.top);
        EXPECT_EQ(edit.bottom - edit.top, help.right - help.left);
        EXPECT_EQ(edit.bottom - edit.top, help.bottom - help.top);
        EXPECT_GT(help.left, edit.right);
        EXPECT_LT(help.left - edit.right, 10);
    }
    // The commands' lines go on at the same pitch: the combo box and the
    // buttons in the field column, as wide as it, the check box and "check
    // map..." in the label column.
    const RECT combo = place_of(window, input_output_mode), save = place_of(window, input_save),
               corners = place_of(window, input_from_map), check = place_of(window, input_check),
               level = place_of(window, input_show_level), help = place_of(window, input_help_x1),
               roles = place_of(window, input_show_roles), fit = place_of(window, input_fit),
               current = place_of(window, input_show_current);
    EXPECT_EQ(first.top + 17 * pitch, combo.top);
    EXPECT_EQ(first.top + 18 * pitch, save.top);
    EXPECT_EQ(first.top + 20 * pitch, fit.top);
    EXPECT_EQ(first.top + 21 * pitch, corners.top);
    EXPECT_EQ(first.top + 21 * pitch, check.top);
    for (const RECT &r : {combo, save, fit, corners}) {
        EXPECT_EQ(first.left, r.left);
        EXPECT_EQ(combo.right, r.right);
        EXPECT_GE(r.right, help.right);
    }
    for (const RECT &r : {check, level, current, roles})
        EXPECT_EQ(input_label_offset_x, r.left);
    EXPECT_LT(check.right, first.left);
    // Each check box stands in its line, beside its button.
    EXPECT_GE(level.top, save.top);
    EXPECT_LE(level.bottom, save.bottom);
    EXPECT_GE(roles.top, fit.top);
    EXPECT_LE(roles.bottom, fit.bottom);
    // "show current path" on its own line, under "show level".
    EXPECT_GE(current.top, save.bottom);
    EXPECT_LE(current.bottom, fit.top);
    // At 96 DPI the form stays within the preview's band of 300 pixels: the
    // preview is where it always was.
    EXPECT_EQ(96u, form_dpi);
    EXPECT_LE(combo.right, 290);
    EXPECT_EQ(0, preview_left());
    // The status line: below the last line, across the form's band, down to
    // the client area's bottom.
    RECT client;
    GetClientRect(window, &client);
    const RECT status = place_of(window, input_status);
    EXPECT_GT(status.top, corners.bottom);
    EXPECT_EQ(input_label_offset_x, status.left);
    EXPECT_EQ(290, status.right);
    EXPECT_EQ(client.bottom - 10, status.bottom);

    // The combo box: three items, the first chosen, its list dropping down
    // below the box within the height it was given (the platform may
    // shorten a list to its items: Wine does).
    const char *const items[] = {"create prefab", "export to map", "replace path in map"};
    ASSERT_EQ(3, SendMessageA(input_output_mode, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(items[i]);
        char item[64] = "";
        SendMessageA(input_output_mode, CB_GETLBTEXT, i, (LPARAM)item);
        EXPECT_STREQ(items[i], item);
    }
    EXPECT_EQ(0, SendMessageA(input_output_mode, CB_GETCURSEL, 0, 0));
    RECT closed, list;
    GetWindowRect(input_output_mode, &closed);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(input_output_mode, &info));
    SendMessageA(input_output_mode, CB_SHOWDROPDOWN, TRUE, 0);
    GetWindowRect(info.hwndList, &list);
    SendMessageA(input_output_mode, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_GE(list.top, closed.bottom - 1);
    EXPECT_GE(list.bottom - list.top, 3 * (int)SendMessageA(input_output_mode, CB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(0, output_mode);
}

// --- Dispatch ---

TEST_F(Editor, AtItsSmallestTheWindowStillShowsTheWholeForm)
{
    SetWindowPos(window, NULL, 0, 0, 520, 420, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    RECT client;
    GetClientRect(window, &client);
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(NULL, window, reinterpret_cast<POINT *>(&r), 2);
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        SCOPED_TRACE(std::string(cls) + " \"" + text_of(c) + "\"");
        EXPECT_LE(r.right, client.right);
        EXPECT_LE(r.bottom, client.bottom);
    }
    // Larger sizes stay free.
    SetWindowPos(window, NULL, 0, 0, 1000, 740, SWP_NOMOVE | SWP_NOZORDER);
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(1000, outer.right - outer.left);
    EXPECT_EQ(740, outer.bottom - outer.top);
}

TEST_F(Editor, SizeAndActivationMessagesRepaint)
{
    RECT sizing = {0, 0, 900, 650};
    struct row {
        const char *name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } rows[] = {
        {"WM_SIZE", WM_SIZE, SIZE_RESTORED, MAKELPARAM(884, 612)},
        {"WM_SIZING", WM_SIZING, WMSZ_RIGHT, (LPARAM)&sizing},
        {"WM_ACTIVATE inactive", WM_ACTIVATE, WA_INACTIVE, 0},
        {"WM_ACTIVATE active", WM_ACTIVATE, WA_ACTIVE, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pump();
        ValidateRect(window, NULL);
        EXPECT_FALSE(GetUpdateRect(window, NULL, FALSE));
        EXPECT_EQ(0, SendMessageA(window, r.message, r.wParam, r.lParam));
        EXPECT_TRUE(GetUpdateRect(window, NULL, FALSE));
        unsigned long before = paint_count;
        pump();
        EXPECT_EQ(before + 1, paint_count);
        EXPECT_FALSE(GetUpdateRect(window, NULL, FALSE));
    }
}

TEST_F(Editor, MinimisedWindowPaintsNothingAndComesBack)
{
    ShowWindow(window, SW_MINIMIZE);
    pump();
    EXPECT_TRUE(IsIconic(window));
    RECT c;
    GetClientRect(window, &c);
    EXPECT_EQ(0, c.right);
    InvalidateRect(window, NULL, FALSE);
    UpdateWindow(window);
    ShowWindow(window, SW_RESTORE);
    pump();
    EXPECT_FALSE(IsIconic(window));
    GetClientRect(window, &c);
    EXPECT_GT(c.right, 310);
}

TEST_F(Editor, FocusLossFromAnotherSenderRebuildsWithoutChangingSettings)
{
    hp_settings before = hp;
    hp_clear_nodes();
    ASSERT_EQ(0, used_nodes());
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), (LPARAM)window);
    EXPECT_EQ(0, std::memcmp(&before, &hp, sizeof hp));
    EXPECT_EQ(29, used_nodes());
}

TEST_F(Editor, ClosingEndsTheLoopWithZero)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
    MSG msg;
    bool quit = false;
    WPARAM code = 99;
    DWORD start = GetTickCount();
    while (!quit && GetTickCount() - start < 5000) {
        if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            code = msg.wParam;
        } else {
            editor_dispatch(&msg);
        }
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, main_window);
}

} // namespace
