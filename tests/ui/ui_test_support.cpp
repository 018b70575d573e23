/*
 * Drives the editor's real window from the tests and reads back what it shows, writes and paints.
 * One window is shared between tests and put back to its starting state before reuse, so the
 * editor's globals are the state every test works on. Input goes in as window messages, and the
 * queue is pumped afterwards so that its effects have landed before a test looks. Message boxes
 * and file dialogs are replaced through function pointers by scripts that record each call and
 * answer it, while real dialogs are worked from a second thread. Pixel helpers copy the painted
 * picture and compare the frame with the computed geometry.
 */
#include "ui_test_support.h"

#include "common/test_support.h"
#include "mapfile/mapfile.h"
#include "ops/map_ops.h"
#include "path/generator.h"
#include "path/nodes.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

// --- Window and input ---

void pump()
{
    MSG msg;
    // A WM_QUIT is taken off the queue and dropped, and draining goes on until the queue is empty.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT)
            editor_dispatch(&msg);
}

void wait_for_work(int timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        pump();
        if (!editor_busy())
            return;
        // The unsigned subtraction stays right when the tick counter wraps round to zero.
        if ((int)(GetTickCount() - start) > timeout_ms) {
            ADD_FAILURE() << "the editor's work did not end within " << timeout_ms << " ms";
            return;
        }
        // Sleeps until a message arrives or 50 ms pass, so work that ends without a message is
        // still noticed by the next round.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
}

int load_level(const std::string &map)
{
    editor_load_level(map.c_str());
    wait_for_work();
    // A level without outlines still counts as loaded when the status line starts with "level: ".
    return !editor_level.outlines.empty() || text_of(input_status).find("level: ") == 0;
}

static HWND shared;

HWND reopen_editor()
{
    if (shared && IsWindow(shared))
        DestroyWindow(shared);
    pump();
    shared = editor_open(GetModuleHandleA(NULL));
    pump();
    return shared;
}

HWND shared_editor()
{
    // A test may have closed the window or opened another, so it is reused only while it is alive
    // and still the main one. Only a reused window goes through reset_editor.
    if (!shared || !IsWindow(shared) || shared != main_window)
        return reopen_editor();
    reset_editor();
    return shared;
}

void reset_editor()
{
    // No work of an earlier test hands anything over in this one, and no
    // file of its (removed) folders is followed.
    DropWork();
    WatchNothing();
    level_picture_join();
    editor_level = lv_top_view();
    level_generation++;
    if (findings_window)
        DestroyWindow(findings_window);
    editor_message_box = MessageBoxA;
    editor_save_dialog = GetSaveFileNameA;
    editor_open_dialog = GetOpenFileNameA;
    save_running = false;
    path_building = false;
    // Settings first, then the path built from them, then the form filled from them; another order
    // would leave the path or the fields showing the earlier test's values.
    init_hp();
    rebuild_path();
    set_form_values();
    // CB_SETCURSEL sends no change notice to the parent, so output_mode has to be set by hand to
    // match the box. The roles check box below needs the same.
    SendMessageA(input_output_mode, CB_SETCURSEL, 0, 0);
    output_mode = 0;
    // The preview as it starts: the fit, no roles, no ring.
    preview_view = pv_fit;
    SendMessageA(input_show_roles, BM_SETCHECK, BST_UNCHECKED, 0);
    roles_shown = false;
    preview_ring_at.shown = false;
    ShowWindow(shared, SW_RESTORE);
    SetWindowPos(shared, NULL, 0, 0, EDITOR_WIDTH, EDITOR_HEIGHT, SWP_NOMOVE | SWP_NOZORDER);
    // Must come before SetFocus: a disabled window, as during a save's question, can't give its
    // fields the keyboard focus.
    EnableWindow(shared, TRUE);
    set_status("");
    SetFocus(input_x1);
    pump();
}

void EditorTest::SetUp()
{
    window = shared_editor();
    ASSERT_NE(nullptr, window);
}

void EditorTest::TearDown()
{
    editor_message_box = MessageBoxA;
    editor_save_dialog = GetSaveFileNameA;
    editor_open_dialog = GetOpenFileNameA;
    pump();
}

void type(HWND edit, const char *text)
{
    SetFocus(edit);
    // Selects the whole text so that the backspace empties the field, then sends the characters
    // one by one as a keyboard would. The value is only typed, not yet applied: that takes leave()
    // or a click that moves the focus.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_CHAR, VK_BACK, 0);
    for (const char *c = text; *c; c++)
        SendMessageA(edit, WM_CHAR, (unsigned char)*c, 0);
}

void leave(HWND edit, HWND to)
{
    // The focus has to go to a different field, or the edit would never lose it; input_x1 itself
    // is therefore left for input_y1.
    if (!to)
        to = edit == input_x1 ? input_y1 : input_x1;
    SetFocus(to);
    pump();
}

void click(HWND button)
{
    // Returns only when the button's command is done, including any modal dialog it opens.
    // BM_CLICK acts as a mouse press, so a field being edited loses the focus first.
    SendMessageA(button, BM_CLICK, 0, 0);
    pump();
}

void press(UINT key, bool shift, bool control)
{
    BYTE state[256];
    GetKeyboardState(state);
    BYTE saved = state[VK_SHIFT], saved_control = state[VK_CONTROL];
    // Posted key messages don't change the thread's key state, so the modifiers are set here; 0x80
    // is the bit for a key held down.
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(state);
    HWND focus = GetFocus();
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    pump();
    // The focus is asked for again, since the key-down may have moved it, as Tab does.
    PostMessageA(GetFocus(), WM_KEYUP, key, 0xC0000001);
    pump();
    state[VK_SHIFT] = saved;
    state[VK_CONTROL] = saved_control;
    SetKeyboardState(state);
}

std::string text_of(HWND control)
{
    // Whole, however long: a status line may quote a path of 259 characters.
    std::vector<char> text((size_t)GetWindowTextLengthA(control) + 1);
    GetWindowTextA(control, text.data(), (int)text.size());
    return text.data();
}

// --- Scripted message boxes ---

static box_script *active_boxes;

static int WINAPI scripted_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    box_script &s = *active_boxes;
    // A null caption and an empty one would both be stored as "", so has_caption keeps them apart.
    box_call call{owner, text ? text : "", caption != nullptr, caption ? caption : "", style};
    s.calls.push_back(call);
    // The call is already recorded, so the callback sees it counted. It gets the local copy
    // because a nested box can grow the vector and move its elements.
    if (s.while_open)
        s.while_open(call);
    // Answers are used in order, and once they run out each box gets IDOK. A box opened inside
    // while_open takes its answer before the outer one does.
    if (s.answers.empty())
        return IDOK;
    int answer = s.answers.front();
    s.answers.pop_front();
    return answer;
}

box_script::box_script()
{
    // One script at a time: a second takes over from the first, and when it ends the real box
    // comes back, not the earlier script.
    active_boxes = this;
    editor_message_box = scripted_box;
}

box_script::~box_script()
{
    editor_message_box = MessageBoxA;
    active_boxes = nullptr;
}

// --- Scripted save dialog ---

static dialog_script *active_dialog;

static BOOL WINAPI scripted_dialog(LPOPENFILENAMEA record)
{
    dialog_script &s = *active_dialog;
    dialog_call call;
    // The copied record still points at the caller's buffers, which may be gone when the test
    // looks, so the strings are copied separately below.
    call.record = *record;
    if (record->lpstrFilter) {
        // Pairs of terminated strings, the list ended by an empty one.
        const char *p = record->lpstrFilter;
        while (*p)
            p += std::strlen(p) + 1;
        // p stands on the empty string that ends the list, and p + 1 takes in its zero: for
        // "a\0b\0\0" that gives 5 characters.
        call.filter.assign(record->lpstrFilter, p + 1);
    }
    call.def_ext = record->lpstrDefExt ? record->lpstrDefExt : "";
    call.file_at_call = record->lpstrFile ? record->lpstrFile : "";
    s.calls.push_back(call);
    if (s.while_open)
        s.while_open();
    // An empty name plays the user cancelling: the caller's buffer is left untouched.
    if (s.name.empty())
        return FALSE;
    std::snprintf(record->lpstrFile, record->nMaxFile, "%s", s.name.c_str());
    return TRUE;
}

dialog_script::dialog_script()
{
    active_dialog = this;
    editor_save_dialog = scripted_dialog;
    editor_open_dialog = scripted_dialog;
}

dialog_script::~dialog_script()
{
    editor_save_dialog = GetSaveFileNameA;
    editor_open_dialog = GetOpenFileNameA;
    active_dialog = nullptr;
}

// --- Standard streams ---

stream_capture::stream_capture(int fd_) : fd(fd_)
{
    // Text still buffered from before belongs to the old target, so it is flushed before the
    // descriptor is switched.
    std::fflush(stdout);
    std::fflush(stderr);
    char dir[MAX_PATH], name[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "tsl", 0, name);
    path = name;
    saved = _dup(fd);
    int f = _open(name, _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    _dup2(f, fd);
    // fd now has its own duplicate of the file, so this descriptor is no longer needed.
    _close(f);
}

stream_capture::~stream_capture()
{
    // Flushed while fd still leads to the temporary file, or the captured text would come out on
    // the real stream. The file is removed last, once no descriptor holds it open.
    std::fflush(stdout);
    std::fflush(stderr);
    _dup2(saved, fd);
    _close(saved);
    std::remove(path.c_str());
}

std::string stream_capture::text()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::string bytes = read_file(path), out;
    // Carriage returns are dropped, so "a\r\n" and "a\n" compare alike. Capturing goes on
    // afterwards, and a later call returns the whole text again.
    for (char c : bytes)
        if (c != '\r')
            out += c;
    return out;
}

// --- Pixels ---

pixels capture(HDC dc, int x, int y, int width, int height)
{
    pixels p;
    p.width = width;
    p.height = height;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    // GDI may batch its drawing, and the bits are read directly below, so the copy has to be
    // finished first.
    GdiFlush();
    const unsigned *b = static_cast<const unsigned *>(bits);
    p.data.assign(b, b + (size_t)width * height);
    // The fourth byte of a 32-bit BI_RGB pixel carries no colour and may hold anything; clearing
    // it lets pixels be compared as plain numbers.
    for (unsigned &v : p.data)
        v &= 0xffffff;
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return p;
}

pixels capture_client(HWND window)
{
    RECT c;
    GetClientRect(window, &c);
    HDC dc = GetDC(window);
    pixels p = capture(dc, 0, 0, c.right, c.bottom);
    ReleaseDC(window, dc);
    return p;
}

pixels capture_screen(RECT r)
{
    HDC dc = GetDC(NULL);
    pixels p = capture(dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(NULL, dc);
    return p;
}

pixels paint_into_bitmap(HWND window, void (*routine)(HWND, HDC))
{
    RECT c;
    GetClientRect(window, &c);
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, c.right, c.bottom);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A grey that neither routine paints, so what a routine leaves is visible.
    HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(dc, &c, grey);
    DeleteObject(grey);
    routine(window, dc);
    pixels p = capture(dc, 0, 0, c.right, c.bottom);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return p;
}

static bool on_border(const pv_rect &r, int x, int y)
{
    bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    // right and bottom are exclusive: with left 10 and right 20 the border columns are 10 and 19.
    return inside && (x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1);
}

// Whether (x, y) may be covered by a circle or an arrow drawn over the frame.
static bool covered(const pv_geometry &g, int x, int y)
{
    for (int i = 0; i < g.circle_count; i++) {
        const pv_rect &b = g.circles[i].box;
        // One pixel of margin on each side; b.right is already one past the box, so it needs no +
        // 1.
        if (x >= b.left - 1 && x <= b.right && y >= b.top - 1 && y <= b.bottom)
            return true;
    }
    for (int i = 0; i < g.arrow_count; i++) {
        const pv_arrow &a = g.arrows[i];
        int left = std::min({a.to.x, a.corner1.x, a.corner2.x}) - 1;
        int right = std::max({a.to.x, a.corner1.x, a.corner2.x}) + 1;
        int top = std::min({a.to.y, a.corner1.y, a.corner2.y}) - 1;
        int bottom = std::max({a.to.y, a.corner1.y, a.corner2.y}) + 1;
        if (x >= left && x <= right && y >= top && y <= bottom)
            return true;
        // Distance from the shaft, a segment from -> to.
        double vx = a.to.x - a.from.x, vy = a.to.y - a.from.y;
        double wx = x - a.from.x, wy = y - a.from.y;
        double len2 = vx * vx + vy * vy;
        // t is the nearest point's place along the shaft, held between 0 and 1 so that the ends
        // count too; a shaft of no length gives 0. The limit 2.25 is 1.5 squared: for a shaft from
        // (0,0) to (10,0), (5,1) is covered and (5,2) is not.
        double t = len2 > 0 ? std::max(0.0, std::min(1.0, (wx * vx + wy * vy) / len2)) : 0.0;
        double ex = wx - t * vx, ey = wy - t * vy;
        if (ex * ex + ey * ey <= 2.25)
            return true;
    }
    return false;
}

frame_check check_frame(const pixels &p, const pv_geometry &g, int dx, int dy)
{
    const pv_rect &r = g.frame;
    frame_check c;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++) {
            if (!on_border(r, x, y))
                continue;
            c.border++;
            int px = x + dx, py = y + dy;
            // dx and dy shift the geometry into the picture. A border pixel falling outside the
            // picture counts as not red, and is reported missing unless a circle or arrow may
            // cover it.
            bool red = px >= 0 && py >= 0 && px < p.width && py < p.height && p.at(px, py) == RED;
            c.red += red;
            c.missing += !red && !covered(g, x, y);
        }
    // The second pass runs over the whole picture and shifts back, so red anywhere off the border
    // is counted, inside the frame as well as around it.
    for (int py = 0; py < p.height; py++)
        for (int px = 0; px < p.width; px++)
            if (p.at(px, py) == RED && !on_border(r, px - dx, py - dy))
                c.red_elsewhere++;
    return c;
}

pv_geometry expected_geometry(int client_width, int client_height)
{
    static pv_geometry g;
    preview_geometry(hp, nodes, client_width, client_height, struct_arrow, &g);
    return g;
}

// --- Files ---

std::string prefab_with(hp_field field, int32_t value)
{
    // Overwrites the global settings and node table without touching the form, so a test has to
    // take what it needs from the editor before asking for this reference.
    init_hp();
    *hp_field_ref(&hp, field) = value;
    EXPECT_NE(0, hp_create());
    temp_dir dir;
    std::string path = dir.file("reference.map");
    stream_capture trace(1);  // the writer's trace line is not the test's output
    EXPECT_EQ(1, hp_write_prefab(path.c_str()));
    return read_file(path);
}

int used_nodes()
{
    int n = 0;
    for (const hp_node &node : nodes)
        n += node.used == 1;
    return n;
}

// --- Real dialogs ---

namespace {
struct dialog_search {
    DWORD pid;
    HWND skip, found;
};

BOOL CALLBACK find_dialog(HWND w, LPARAM data)
{
    dialog_search &s = *reinterpret_cast<dialog_search *>(data);
    char cls[16];
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // TRUE tells EnumWindows to go on; only a visible window of the wanted process, other than
    // skip, gets as far as the class check.
    if (pid != s.pid || w == s.skip || !IsWindowVisible(w))
        return TRUE;
    if (GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0) {
        s.found = w;
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND wait_for_dialog(DWORD pid, int timeout_ms, HWND skip)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Searches before looking at the clock, so even a timeout of 0 gets one try. NULL means
        // none appeared in time.
        dialog_search s{pid, skip, NULL};
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&s));
        if (s.found)
            return s.found;
        if ((int)(GetTickCount() - start) > timeout_ms)
            return NULL;
        Sleep(20);
    }
}

std::string dialog_item_text(HWND dialog, int id)
{
    char text[1024] = "";
    HWND item = GetDlgItem(dialog, id);
    if (item)
        SendMessageA(item, WM_GETTEXT, sizeof text, (LPARAM)text);
    return text;
}

void press_dialog_button(HWND dialog, int id)
{
    // Posted, not sent, so the calling thread doesn't wait for the dialog to handle it.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

bool type_file_name(HWND dialog, const std::string &name)
{
    DWORD start = GetTickCount();
    // One byte for the terminator and one spare, so a longer text in the box shows up as different
    // instead of being cut to match.
    std::vector<char> shown(name.size() + 2);
    do {
        HWND box = GetDlgItem(dialog, 0x47c);
        if (!box)
            box = GetDlgItem(dialog, 0x480);
        if (box) {
            SendMessageA(box, WM_SETTEXT, 0, (LPARAM)name.c_str());
            shown[0] = '\0';
            SendMessageA(box, WM_GETTEXT, shown.size(), (LPARAM)shown.data());
            // The name counts as typed only once it reads back the same; until then it is set
            // again every 20 ms, for about 5 seconds.
            if (name == shown.data())
                return true;
        }
        Sleep(20);
    } while ((int)(GetTickCount() - start) < 5000);
    return false;
}

void click_with(HWND button, const std::function<void()> &user)
{
    // click() below blocks while a modal dialog is open, so the user's part runs on its own
    // thread. Up to five dialogs it leaves behind are reported and cancelled, since an open one
    // would keep click() from returning.
    std::thread second([&] {
        user();
        for (int i = 0; i < 5; i++) {
            HWND left = wait_for_dialog(GetCurrentProcessId(), 500);
            if (!left)
                break;
            ADD_FAILURE() << "left open: " << dialog_item_text(left, 0xFFFF);
            press_dialog_button(left, IDCANCEL);
            wait_until_gone(left, 2000);
        }
    });
    click(button);
    second.join();
    pump();
}

std::string windows_name(std::string name)
{
    for (char &c : name)
        if (c == '/')
            c = '\\';
    return name;
}

bool wait_until_gone(HWND window, int timeout_ms)
{
    DWORD start = GetTickCount();
    // A window that is hidden but not yet destroyed counts as gone.
    while (IsWindow(window) && IsWindowVisible(window)) {
        if ((int)(GetTickCount() - start) > timeout_ms)
            return false;
        Sleep(20);
    }
    return true;
}

void choose_mode(int mode)
{
    SendMessageA(input_output_mode, CB_SETCURSEL, mode, 0);
    // Selecting by message sends no CBN_SELCHANGE, so the notice a user's choice would cause is
    // sent by hand.
    SendMessageA(main_window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), (LPARAM)input_output_mode);
    ASSERT_EQ(mode, output_mode);
}

// What appending the current node table adds to a map.
std::string append_bytes()
{
    std::string s;
    hp_emit_append(append_to_string, &s);
    return s;
}

std::string corner(const char *origin)
{
    return std::string("{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"minimap_corner\"\r\n\"origin\" \"") +
           origin + "\"\r\n}\r\n";
}

int append_path(const std::string &path)
{
    // Gives 1 for OP_DONE and 0 for any other result, whatever the reason.
    return op_append(path.c_str(), nullptr, nullptr, false) == OP_DONE;
}
