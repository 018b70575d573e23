// tessaline.exe as a user meets it, with no seam: started as its own
// process, its window looked at on the screen, a field typed into and left
// with the mouse and keyboard, "save file" clicked, the real save dialog and
// box answered, the written file and the trace lines checked.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::string program_path()
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string dir(self);
    dir.erase(dir.find_last_of("\\/") + 1);
    char full[MAX_PATH];
    GetFullPathNameA((dir + TESSALINE_EXE_FROM_TEST).c_str(), sizeof full, full, NULL);
    return full;
}

struct search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_main_window(HWND w, LPARAM data)
{
    search &s = *reinterpret_cast<search *>(data);
    DWORD pid = 0;
    char cls[32];
    GetWindowThreadProcessId(w, &pid);
    if (pid == s.pid && IsWindowVisible(w) && GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, "Quibel") == 0) {
        s.found = w;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_main_window(DWORD pid, int timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        search s{pid, NULL};
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&s));
        if (s.found || (int)(GetTickCount() - start) > timeout_ms)
            return s.found;
        Sleep(20);
    }
}

void pump_own(int ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while ((int)(GetTickCount() - start) < ms);
}

// The frame as the screen shows it, client coordinates of window.
frame_check screen_frame(HWND window, const pv_geometry &g)
{
    RECT c;
    GetClientRect(window, &c);
    MapWindowPoints(window, NULL, reinterpret_cast<POINT *>(&c), 2);
    pixels p = capture_screen(c);
    return check_frame(p, g);
}

bool frame_shown(const frame_check &c)
{
    return c.missing == 0 && c.red > c.border * 9 / 10 && c.red_elsewhere == 0;
}

// Polls the screen until the frame is shown or timeout_ms has passed.
frame_check wait_for_frame(HWND window, const pv_geometry &g, int timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        pump_own(0);
        frame_check c = screen_frame(window, g);
        if (frame_shown(c) || (int)(GetTickCount() - start) > timeout_ms)
            return c;
        Sleep(50);
    }
}

void mouse_click(int x, int y)
{
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT &i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = x * 65535 / (w - 1);
        i.mi.dy = y * 65535 / (h - 1);
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, in, sizeof(INPUT));
    Sleep(200);
}

void key(WORD vk, int times = 1)
{
    for (int n = 0; n < times; n++) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wVk = in[1].ki.wVk = vk;
        in[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        Sleep(30);
    }
}

// The child of window at index in z order (creation order).
HWND child_at(HWND window, int index)
{
    HWND c = GetWindow(window, GW_CHILD);
    for (int i = 0; c && i < index; i++)
        c = GetWindow(c, GW_HWNDNEXT);
    return c;
}

POINT centre_on_screen(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool wait_for_content(const std::string &path, const std::string &expected, int timeout_ms)
{
    DWORD start = GetTickCount();
    while (read_file(path) != expected) {
        if ((int)(GetTickCount() - start) > timeout_ms)
            return false;
        Sleep(50);
    }
    return true;
}

// A control's text once it reads expected, or whatever it reads at the
// deadline. Typed keys are queued input, while WM_GETTEXT is a sent message
// that the editor answers before it takes the next key, so one read can land
// half-way through the typing on a slow machine.
std::string wait_for_text(HWND control, const char *expected, int timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        char text[32] = "";
        SendMessageA(control, WM_GETTEXT, sizeof text, (LPARAM)text);
        if (strcmp(text, expected) == 0 || (int)(GetTickCount() - start) > timeout_ms)
            return text;
        Sleep(50);
    }
}

LRESULT CALLBACK cover_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// A window of another program over the preview, shown and then closed.
HWND open_cover(const RECT &screen_rect)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = cover_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = CreateSolidBrush(RGB(0, 160, 0));
    wc.lpszClassName = "tessaline-test-cover";
    RegisterClassA(&wc);
    HWND cover = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE,
                                 screen_rect.left, screen_rect.top, screen_rect.right - screen_rect.left,
                                 screen_rect.bottom - screen_rect.top, NULL, NULL, wc.hInstance, NULL);
    UpdateWindow(cover);
    pump_own(300);
    return cover;
}

struct child_process {
    PROCESS_INFORMATION pi = {};
    ~child_process()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 99);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

HANDLE inheritable_file(const std::string &path)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

TEST(Program, SavesWhatTheUserTypedAndKeepsItsPreviewOnScreen)
{
    temp_dir dir;
    char windows_dir[MAX_PATH];
    GetFullPathNameA(dir.path.c_str(), sizeof windows_dir, windows_dir, NULL);
    const std::string out_path = dir.file("stdout.txt"), err_path = dir.file("stderr.txt");
    const std::string typed_name = std::string(windows_dir) + "\\flight";
    const std::string saved = typed_name + ".map";

    // The expected picture and file, from the same model the program uses.
    init_hp();
    ASSERT_NE(0, hp_create());
    const std::string expected_file = prefab_with(hp_field::nodes_approach, 3);
    init_hp();
    hp_create();

    // This process's editor opens before the child's, so the child's window
    // is the newer one: on top, and the one the keyboard reaches.
    RECT here;
    GetWindowRect(shared_editor(), &here);

    HANDLE out = inheritable_file(out_path), err = inheritable_file(err_path);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    child_process child;
    std::string exe = program_path();
    ASSERT_TRUE(CreateProcessA(exe.c_str(), NULL, NULL, NULL, TRUE, 0, NULL, windows_dir, &si, &child.pi))
        << exe;
    CloseHandle(out);
    CloseHandle(err);
    const DWORD pid = child.pi.dwProcessId;

    HWND window = wait_for_main_window(pid, 30000);
    ASSERT_NE(nullptr, window) << "no main window";
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(900, r.right - r.left);
    // 900 by 700, or as high as the form needs in this prefix's font, as
    // this process's editor is.
    EXPECT_EQ(here.bottom - here.top, r.bottom - r.top);
    EXPECT_LE(700, r.bottom - r.top);
    RECT c;
    GetClientRect(window, &c);
    static pv_geometry g;
    g = expected_geometry(c.right, c.bottom);

    // On screen: the red frame where preview_geometry puts it.
    frame_check first = wait_for_frame(window, g, 10000);
    EXPECT_TRUE(frame_shown(first)) << "missing " << first.missing << ", red " << first.red << " of "
                                    << first.border << ", red elsewhere " << first.red_elsewhere;

    // Another window covers the preview and goes away again: the frame comes back.
    RECT preview = {g.frame.left - 20, g.frame.top - 20, g.frame.right + 20, g.frame.bottom + 20};
    MapWindowPoints(window, NULL, reinterpret_cast<POINT *>(&preview), 2);
    HWND cover = open_cover(preview);
    frame_check covered = screen_frame(window, g);
    EXPECT_LT(covered.red, covered.border / 10) << "the cover did not hide the frame";
    DestroyWindow(cover);
    pump_own(50);
    frame_check uncovered = wait_for_frame(window, g, 5000);
    EXPECT_TRUE(frame_shown(uncovered)) << "missing " << uncovered.missing << ", red " << uncovered.red
                                        << " of " << uncovered.border;

    // Type 3 into "nodes approach", then click "save file" at once. The
    // controls come in Tab order: an edit and its "?" per row, then the
    // commands' lines.
    HWND approach = child_at(window, 2 * 6);
    HWND save = FindWindowExA(window, NULL, "BUTTON", "save file");
    ASSERT_NE(nullptr, approach);
    ASSERT_NE(nullptr, save);
    POINT p = centre_on_screen(approach);
    mouse_click(p.x, p.y);
    key(VK_END);
    key(VK_BACK, 4);
    key('3');
    EXPECT_EQ("3", wait_for_text(approach, "3", 10000)) << "the keyboard did not reach the field";
    p = centre_on_screen(save);
    mouse_click(p.x, p.y);

    // The real save dialog: a name without extension, then OK.
    HWND dialog = wait_for_dialog(pid, 30000);
    ASSERT_NE(nullptr, dialog) << "no save dialog";
    ASSERT_TRUE(type_file_name(dialog, typed_name));
    press_dialog_button(dialog, IDOK);
    EXPECT_TRUE(wait_until_gone(dialog, 5000));
    EXPECT_TRUE(wait_for_content(saved, expected_file, 5000)) << "the file is not the prefab of nodes approach 3";

    // Save again over it: the real question, answered No, leaves the file.
    write_file(saved, "keep\r\n");
    mouse_click(p.x, p.y);
    dialog = wait_for_dialog(pid, 30000);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(type_file_name(dialog, saved));
    press_dialog_button(dialog, IDOK);
    HWND box = wait_for_dialog(pid, 30000, dialog);
    ASSERT_NE(nullptr, box) << "no overwrite question";
    char caption[64] = "";
    GetWindowTextA(box, caption, sizeof caption);
    EXPECT_STREQ("Confirmation", caption);
    EXPECT_EQ("The file already exists. Do you want to overwrite it?\n\n" + saved, dialog_item_text(box, 0xFFFF));
    press_dialog_button(box, IDNO);
    EXPECT_TRUE(wait_until_gone(box, 5000));
    Sleep(300);
    EXPECT_EQ("keep\r\n", read_file(saved));

    // Cancelled: nothing but the trace lines.
    mouse_click(p.x, p.y);
    dialog = wait_for_dialog(pid, 30000);
    ASSERT_NE(nullptr, dialog);
    press_dialog_button(dialog, IDCANCEL);
    EXPECT_TRUE(wait_until_gone(dialog, 5000));

    // Closing ends the process with 0; the trace lines were flushed as they came.
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.pi.hProcess, 10000));
    DWORD code = 99;
    GetExitCodeProcess(child.pi.hProcess, &code);
    EXPECT_EQ(0u, code);
    std::string trace;
    for (char ch : read_file(out_path))
        if (ch != '\r')
            trace += ch;
    EXPECT_EQ("save file: " + saved + "\nhp_write_prefab " + saved + "\nsave file: " + saved +
                  "\nsave file: \nerror code: 0\n",
              trace);
    EXPECT_EQ("", read_file(err_path));
}

// --- A level that takes a while ---

// A map of many brushes (about 32 MB): reading and drawing it takes the
// worker long enough to watch its progress.
std::string write_large_map(const temp_dir &dir)
{
    std::string text = "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n";
    char brush[512];
    for (int i = 0; i < 80000; i++) {
        int x = -8000 + (i % 200) * 80, y = -16000 + (i / 200) * 80;
        std::snprintf(brush, sizeof brush,
                      "{\r\n( 0 0 64 ) ( 0 64 64 ) ( 64 0 64 ) brick 64 64 0 0 0 0\r\n"
                      "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) brick 64 64 0 0 0 0\r\n"
                      "( %d 0 0 ) ( %d 0 64 ) ( %d 64 0 ) brick 64 64 0 0 0 0\r\n"
                      "( %d 0 0 ) ( %d 64 0 ) ( %d 0 64 ) brick 64 64 0 0 0 0\r\n"
                      "( 0 %d 0 ) ( 64 %d 0 ) ( 0 %d 64 ) brick 64 64 0 0 0 0\r\n"
                      "( 0 %d 0 ) ( 0 %d 64 ) ( 64 %d 0 ) brick 64 64 0 0 0 0\r\n}\r\n",
                      x + 60, x + 60, x + 60, x, x, x, y + 60, y + 60, y + 60, y, y, y);
        text += brush;
    }
    const std::string map = dir.file("large.map");
    // Its corners around the brushes: the map gives them, so its level is drawn.
    write_file(map, text + "}\r\n" + corner("-8000 0 0") + corner("8000 -16000 0"));
    return map;
}

bool start_with_map(const std::string &map, child_process *child)
{
    std::string exe = program_path(), line = "\"" + exe + "\" \"" + map + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(exe.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &child->pi) != 0;
}

// The status line, asked of another process: the main window's last child.
std::string status_of(HWND window)
{
    HWND status = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST);
    char text[2048] = "";
    DWORD_PTR got = 0;
    // No SMTO_ABORTIFHUNG: on a loaded machine the level's first picture,
    // drawn after the hand-over, may keep the window from its messages for
    // seconds, and the text asked for is the one it shows then.
    if (!status || !SendMessageTimeoutA(status, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_NORMAL, 60000, &got))
        return "";
    return text;
}

bool reading(const std::string &status)
{
    return status.compare(0, 21, "reading the level of ") == 0;
}

TEST(Program, WhileALevelLoadsTheWindowAnswersAndClosingWritesNothing)
{
    temp_dir dir;
    const std::string map = write_large_map(dir);
    const std::string bytes = read_file(map);

    // To the end: the window answers every WM_NULL at once, never after the
    // load, and the status line's progress moves on.
    {
        // An editor open already (this program's own): the new one is
        // placed a caption's height down and right of it, as Windows
        // cascades windows, not on top of it.
        HWND first = shared_editor();
        RECT a;
        GetWindowRect(first, &a);
        child_process child;
        ASSERT_TRUE(start_with_map(map, &child));
        HWND window = wait_for_main_window(child.pi.dwProcessId, 30000);
        ASSERT_NE(nullptr, window);
        RECT b;
        GetWindowRect(window, &b);
        const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME);
        EXPECT_EQ(a.left + step, b.left);
        EXPECT_EQ(a.top + step, b.top);
        DWORD start = GetTickCount();
        while (!reading(status_of(window)) && GetTickCount() - start < 30000)
            Sleep(1);
        start = GetTickCount();
        DWORD slowest = 0;
        int asked = 0;
        std::vector<std::string> progress;
        std::string status;
        for (;;) {
            DWORD before = GetTickCount();
            DWORD_PTR result;
            ASSERT_TRUE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result));
            const DWORD answered = GetTickCount() - before;
            status = status_of(window);
            // An answer after the hand-over may wait for the level's first
            // picture: that is not the load's.
            if (!reading(status))
                break;
            asked++;
            slowest = std::max<DWORD>(slowest, answered);
            if (progress.empty() || progress.back() != status)
                progress.push_back(status);
            ASSERT_LT(GetTickCount() - start, 60000u) << status;
            Sleep(10);
        }
        const DWORD load = GetTickCount() - start;
        std::printf("load %lu ms, %d WM_NULL, the slowest answered in %lu ms, %zu progress texts\n",
                    (unsigned long)load, asked, (unsigned long)slowest, progress.size());
        // As "from map...": the corners and z max into the form, the map in the title.
        EXPECT_EQ("from " + map + ": the corners and z max (the path's settings cannot be read: the level holds no "
                  "heli path); level: 80000 shapes",
                  status);
        char title[512] = "";
        DWORD_PTR got = 0;
        ASSERT_TRUE(SendMessageTimeoutA(window, WM_GETTEXT, sizeof title, (LPARAM)title, SMTO_ABORTIFHUNG, 5000, &got));
        EXPECT_EQ(std::string(editor_window_title) + " - large.map", title);
        EXPECT_GE(progress.size(), 2u) << "the progress never moved";
        // A window that waited for the load would answer only after it.
        EXPECT_LT(slowest, load / 2);
    }  // ended by child_process, not closed: closing is the next part's
    // Closed while it reads: the program ends with 0, and nothing is written.
    {
        child_process child;
        ASSERT_TRUE(start_with_map(map, &child));
        HWND window = wait_for_main_window(child.pi.dwProcessId, 30000);
        ASSERT_NE(nullptr, window);
        while (!reading(status_of(window)))
            Sleep(1);
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.pi.hProcess, 15000));
        DWORD code = 99;
        GetExitCodeProcess(child.pi.hProcess, &code);
        EXPECT_EQ(0u, code);
    }
    EXPECT_EQ(bytes, read_file(map));
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path), {})) << "a file was written";
}

TEST(Program, TheCommandTakesAFileNameOutsideTheAnsiCodePage)
{
    temp_dir dir;
    char windows_dir[MAX_PATH];
    GetFullPathNameA(dir.path.c_str(), sizeof windows_dir, windows_dir, NULL);
    std::string exe = program_path();
    exe.replace(exe.find_last_of("\\/") + 1, std::string::npos, "tessaline-cli.exe");
    // 日本.map, given as a wide command line: argv reaches the command in the
    // manifest's UTF-8 code page.
    auto wide = [](const std::string &utf8) {
        std::wstring w(utf8.size() + 1, L'\0');
        w.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], (int)w.size()) - 1);
        return w;
    };
    const std::wstring map = wide(std::string(windows_dir) + "\\\xe6\x97\xa5\xe6\x9c\xac.map");
    std::wstring line = L"\"" + wide(exe) + L"\" prefab \"" + map + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    child_process child;
    ASSERT_TRUE(CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &child.pi)) << exe;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.pi.hProcess, 30000));
    DWORD code = 99;
    GetExitCodeProcess(child.pi.hProcess, &code);
    EXPECT_EQ(0u, code);
    HANDLE file = CreateFileW(map.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "no file named \xe6\x97\xa5\xe6\x9c\xac.map";
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, &bytes[0], (DWORD)bytes.size(), &got, NULL);
    CloseHandle(file);
    bytes.resize(got);
    EXPECT_EQ(golden_prefab(), bytes);
}

} // namespace
