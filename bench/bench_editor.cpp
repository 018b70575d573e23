// The editor's response times, on Windows or under Wine: from a field's
// focus loss to the end of the repaint it causes (in this process, through
// the editor's own loop step), and from starting tessaline.exe to its first
// complete paint as the screen shows it. With a level map: from the open
// dialog's OK to the first progress painted (goal: under 50 ms), the whole
// load, the repaints with that level drawn (goal: a median under 16 ms),
// also while dragging at several zooms and after a wheel notch (and the
// exact picture after it, drawn on a worker: within 500 ms), the lookup
// of the nodes under the mouse (goal: a median under 1 ms), and from a
// change of the map on disk to its reload (goal: under 2 s). With
// --program and a large map: tessaline.exe loading it, its window asked
// WM_NULL throughout (goal: every answer within 100 ms), its progress seen
// to change (goal: twice at least), and closed during the load (goal: gone
// within 1 s). Exits 1 when a goal was missed.
// Usage: bench_editor [tessaline.exe [LEVEL.map | --program MAP]]
#include "path/generator.h"
#include "path/nodes.h"
#include "preview/geometry.h"
#include "ui/editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static double now_ms()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

static void report(const char *what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    double sum = 0;
    for (double v : t)
        sum += v;
    std::printf("%-46s n=%3u  median %8.2f ms  mean %8.2f ms  p95 %8.2f ms  max %8.2f ms\n", what,
                (unsigned)t.size(), t[t.size() / 2], sum / t.size(), t[t.size() * 95 / 100], t.back());
}

// --- Focus loss to repaint, in process ---

// Leaves the field with a new text and runs the loop until the repaint that
// the edit caused has been done.
static double leave_and_repaint(HWND field, HWND next, const char *text)
{
    SetFocus(field);
    SetWindowTextA(field, text);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        editor_dispatch(&msg);
    unsigned long painted = paint_count;
    double start = now_ms();
    SetFocus(next);  // EN_KILLFOCUS: apply, rebuild, invalidate
    while (paint_count == painted) {
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            editor_dispatch(&msg);
    }
    GdiFlush();
    return now_ms() - start;
}

static void bench_focus_loss(int rounds)
{
    HWND window = editor_open(GetModuleHandleA(NULL));
    if (!window) {
        std::printf("could not open the editor\n");
        return;
    }
    struct row {
        const char *name;
        const char *a, *b;  // nodes circle alternates between them
    } rows[] = {
        {"focus loss -> repaint, 29-30 nodes", "8", "9"},
        {"focus loss -> repaint, 255-256 nodes", "235", "234"},
    };
    for (const row &r : rows) {
        std::vector<double> t;
        for (int i = 0; i < 5; i++)  // warm up
            leave_and_repaint(input_nodes_circle, input_x1, i % 2 ? r.a : r.b);
        for (int i = 0; i < rounds; i++)
            t.push_back(leave_and_repaint(input_nodes_circle, input_x1, i % 2 ? r.a : r.b));
        report(r.name, t);
    }
    DestroyWindow(window);
}

// --- Finding tessaline.exe's window ---

struct search {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK find_main_window(HWND w, LPARAM data)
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

// --- Repaints with a level drawn ---

static double repaint(HWND window)
{
    unsigned long painted = paint_count;
    double start = now_ms();
    InvalidateRect(window, NULL, FALSE);
    UpdateWindow(window);
    GdiFlush();
    return paint_count != painted ? now_ms() - start : -1;
}

static bool missed;  // a goal was missed

static void goal(bool met, const char *what)
{
    if (!met) {
        std::printf("goal missed: %s\n", what);
        missed = true;
    }
}

static void pump_editor()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        editor_dispatch(&msg);
}

// Runs the loop until the editor's work has been handed over, and not the
// paint that follows it.
static void wait_for_work()
{
    while (editor_busy()) {
        MSG msg;
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            editor_dispatch(&msg);
        else
            MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

static std::string status_text()
{
    char text[4096] = "";
    GetWindowTextA(input_status, text, sizeof text);
    return text;
}

// "from map..." with the open dialog's OK at the moment the seam
// returns: the time until the status line has painted the load's progress.
static double ok_moment;
static const char *chosen_map;
static BOOL WINAPI choose_at_once(LPOPENFILENAMEA record)
{
    std::snprintf(record->lpstrFile, record->nMaxFile, "%s", chosen_map);
    ok_moment = now_ms();
    return TRUE;
}

static double ok_to_painted_progress(const char *map)
{
    chosen_map = map;
    save_dialog_fn was = editor_open_dialog;
    editor_open_dialog = choose_at_once;
    SendMessageA(input_from_map, BM_CLICK, 0, 0);
    editor_open_dialog = was;
    double painted = -1;
    while (painted < 0 && now_ms() - ok_moment < 10000) {
        pump_editor();
        if (status_text().compare(0, 21, "reading the level of ") == 0 && !GetUpdateRect(input_status, NULL, FALSE))
            painted = now_ms();
    }
    GdiFlush();
    return painted < 0 ? 1e9 : painted - ok_moment;
}

// --- Zoom, pan and the node under the mouse, with a level drawn ---

// Repaints while dragging at 1x, 8x and 64x about the level's middle, a
// pixel each (the level's picture reaches beyond the preview area and is
// only moved), and the repaint after each wheel notch there, which shows
// the cached picture scaled while a worker draws the level's picture again
// from its top view, and the time until that exact picture is shown (the
// goals: a median under 16 ms for the repaints while dragging and after a
// notch at every zoom, the exact picture within 500 ms); then the lookup of
// the nodes under the mouse with their text (under 1 ms).
static void bench_zoom(HWND window, int rounds)
{
    // The middle of the preview area, in the preview's own coordinates
    // (PreviewTransform's) and the client's (the mouse's).
    int32_t width, height;
    PreviewSize(window, &width, &height);
    const pv_rect area = preview_area(width, height);
    const int mx = (area.left + area.right) / 2, my = (area.top + area.bottom) / 2;
    for (int steps : {0, 3, 6}) {
        preview_view = pv_fit;
        if (steps)
            preview_view = pv_zoom_about(PreviewTransform(window), steps, mx, my);
        std::vector<double> t, notch;
        for (int i = 0; i < rounds; i++) {
            preview_view = pv_pan(preview_view, i % 2 ? 1 : -1, 0);
            t.push_back(repaint(window));
        }
        // A notch in and out again: the picture is drawn at each. The
        // notch's repaint shows the cached picture scaled, and the exact
        // one follows when the worker has drawn it: timed from the same
        // start until a paint has shown it.
        std::vector<double> exact;
        for (int i = 0; i < rounds / 10; i++) {
            preview_view = pv_zoom_about(PreviewTransform(window), i % 2 ? -1 : 1, mx, my);
            double start = now_ms();
            notch.push_back(repaint(window));
            while (level_picture_waiting()) {
                pump_editor();
                if (level_picture_waiting())
                    MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT);
            }
            GdiFlush();
            exact.push_back(now_ms() - start);
        }
        char name[80];
        std::snprintf(name, sizeof name, "repaint while dragging at %gx zoom", preview_view.zoom);
        report(name, t);
        std::snprintf(name, sizeof name, "repaint after a wheel notch about %gx zoom", preview_view.zoom);
        report(name, notch);
        std::snprintf(name, sizeof name, "wheel notch -> exact picture at %gx zoom", preview_view.zoom);
        report(name, exact);
        std::sort(t.begin(), t.end());
        goal(t[t.size() / 2] < 16.0, "a median repaint while dragging under 16 ms");
        std::sort(notch.begin(), notch.end());
        goal(notch[notch.size() / 2] < 16.0, "a median repaint after a wheel notch under 16 ms");
        std::sort(exact.begin(), exact.end());
        goal(exact[exact.size() / 2] < 500.0, "a median exact picture within 500 ms of a wheel notch");
    }
    preview_view = pv_fit;
    repaint(window);
    // The mouse over every pixel of a row through the middle, nodes or not.
    std::vector<double> t;
    for (int i = 0; i < rounds * 10; i++) {
        int x = preview_left() + area.left + i % (area.right - area.left);
        double start = now_ms();
        PreviewMouseMove(window, x, my);
        t.push_back(now_ms() - start);
    }
    PreviewMouseLeft();
    report("hover: nodes under the mouse, text and tooltip", t);
    std::sort(t.begin(), t.end());
    goal(t[t.size() / 2] < 1.0, "a median lookup of the nodes under the mouse under 1 ms");
}

static void bench_level(const char *map, int rounds)
{
    HWND window = editor_open(GetModuleHandleA(NULL));
    if (!window) {
        std::printf("could not open the editor\n");
        missed = true;
        return;
    }
    // From the dialog's OK to the progress on screen; the corners come
    // with the level, so the whole level is loaded each time.
    std::vector<double> to_progress, load;
    for (int i = 0; i < 5; i++) {
        to_progress.push_back(ok_to_painted_progress(map));
        wait_for_work();
        pump_editor();  // the level's picture, as the user would have seen it before the next click
    }
    report("open dialog's OK -> first progress painted", to_progress);
    goal(to_progress[to_progress.size() / 2] < 50, "the progress painted within 50 ms of the OK");
    // Corners around the whole made-up level, so all of it lies in the frame.
    hp.x1 = -14000, hp.y1 = 14000, hp.x2 = 14000, hp.y2 = -14000;
    set_form_values();
    rebuild_path();
    for (int i = 0; i < 5; i++) {
        double start = now_ms();
        editor_load_level(map);
        wait_for_work();
        load.push_back(now_ms() - start);
        pump_editor();  // its first paint, not timed here
    }
    report("level load (read + top view, on the worker)", load);
    std::printf("%s, %zu outlines\n", status_text().substr(0, 60).c_str(), editor_level.outlines.size());
    // The picture is drawn anew for other settings.
    hp.x1 = -14001;
    set_form_values();
    rebuild_path();
    std::vector<double> first, cached, changed;
    unsigned long renders = level_renders;
    first.push_back(repaint(window));
    for (int i = 0; i < rounds; i++)
        cached.push_back(repaint(window));
    unsigned long cached_renders = level_renders - renders - 1;
    for (int i = 0; i < rounds / 5; i++)
        changed.push_back(leave_and_repaint(input_nodes_circle, input_x1, i % 2 ? "8" : "9"));
    report("first paint with the level (picture drawn)", first);
    report("repaint with the level drawn", cached);
    report("focus loss -> repaint, level redrawn", changed);
    std::printf("level pictures redrawn during the plain repaints: %lu\n", cached_renders);
    goal(cached[cached.size() / 2] < 16, "a median repaint under 16 ms");
    bench_zoom(window, rounds);

    // The map changed on disk, as the level editor saves it: the time until
    // the level has been read again and handed over.
    std::vector<double> reloads;
    for (int i = 0; i < 3; i++) {
        HANDLE file = CreateFileA(map, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        DWORD written = 0;
        WriteFile(file, "\r\n", 2, &written, NULL);
        CloseHandle(file);
        double changed_at = now_ms();
        while (status_text().compare(0, 10, "reloaded: ") != 0 && now_ms() - changed_at < 10000) {
            pump_editor();
            MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
        }
        reloads.push_back(now_ms() - changed_at);
        set_status("");
    }
    report("map changed on disk -> level reloaded", reloads);
    goal(reloads.back() < 2000, "the reload within 2 s of the change");
    DestroyWindow(window);
}

// --- tessaline.exe loading a large map ---

static bool start_editor(const std::string &exe, const char *map, PROCESS_INFORMATION *pi)
{
    std::string command = "\"" + exe + "\" \"" + map + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    *pi = PROCESS_INFORMATION();
    return CreateProcessA(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, pi) != 0;
}

static HWND wait_for_window(DWORD pid)
{
    search s{pid, NULL};
    double start = now_ms();
    while (!s.found && now_ms() - start < 30000) {
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&s));
        if (!s.found)
            Sleep(1);
    }
    return s.found;
}

// The status line: the main window's last child.
static std::string status_of(HWND window)
{
    HWND status = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST);
    char text[4096] = "";
    DWORD_PTR got = 0;
    if (!status || !SendMessageTimeoutA(status, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got))
        return "";
    return text;
}

static void finish(PROCESS_INFORMATION *pi)
{
    if (WaitForSingleObject(pi->hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi->hProcess, 1);
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
}

static void bench_program(const std::string &exe, const char *map)
{
    // To the end of the load: every WM_NULL timed, every status text kept.
    PROCESS_INFORMATION pi;
    if (!start_editor(exe, map, &pi)) {
        std::printf("cannot start %s\n", exe.c_str());
        missed = true;
        return;
    }
    HWND window = wait_for_window(pi.dwProcessId);
    // From the load's start: the window made and shown first is not the
    // load's to answer for.
    while (window && status_of(window).compare(0, 21, "reading the level of ") != 0)
        Sleep(1);
    std::vector<double> answers;
    int progress_texts = 0, unanswered = 0;
    std::string last, done;
    double shown = now_ms();
    while (window && now_ms() - shown < 120000) {
        double asked = now_ms();
        DWORD_PTR result = 0;
        bool answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
        double took = now_ms() - asked;
        std::string text = status_of(window);
        // An answer after the hand-over may wait for the level's first
        // picture: that is not the load's.
        if (text.compare(0, 21, "reading the level of ") == 0) {
            if (answered)
                answers.push_back(took);
            else
                unanswered++;
        }
        if (text.compare(0, 21, "reading the level of ") == 0 && text != last)
            progress_texts++;
        last = text;
        // "from MAP: the corners ...; level: N shapes", or why nothing was drawn.
        if (text.find("; level: ") != std::string::npos || text.compare(0, 7, "level: ") == 0 ||
            text.find("no level drawn:") != std::string::npos || text.compare(0, 20, "nothing loaded from ") == 0) {
            done = text;
            break;
        }
        Sleep(10);
    }
    double load = now_ms() - shown;
    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
    finish(&pi);
    if (answers.empty()) {
        std::printf("tessaline.exe never answered\n");
        missed = true;
        return;
    }
    std::printf("load started -> level handed over: %.0f ms (%s)\n", load, done.substr(0, 60).c_str());
    if (done.find("level: ") == std::string::npos) {
        std::printf("the level was never drawn\n");
        missed = true;
    }
    report("WM_NULL answered during the load", answers);
    std::printf("progress texts seen: %d, WM_NULL unanswered: %d\n", progress_texts, unanswered);
    std::sort(answers.begin(), answers.end());
    goal(unanswered == 0 && answers.back() < 100, "every WM_NULL answered within 100 ms");
    goal(progress_texts >= 3, "the progress changing twice at least");

    // Closed while it reads: the time until the process has ended.
    if (!start_editor(exe, map, &pi)) {
        missed = true;
        return;
    }
    window = wait_for_window(pi.dwProcessId);
    while (window && status_of(window).compare(0, 21, "reading the level of ") != 0)
        Sleep(1);
    double closed = now_ms();
    PostMessageA(window, WM_CLOSE, 0, 0);
    while (IsWindow(window) && now_ms() - closed < 15000)
        Sleep(1);
    double destroyed = now_ms() - closed;
    DWORD waited = WaitForSingleObject(pi.hProcess, 15000);
    double gone = now_ms() - closed;
    std::printf("closed during the load -> window destroyed: %.0f ms\n", destroyed);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    finish(&pi);
    std::printf("closed during the load -> process ended: %.0f ms, exit code %lu\n", gone, (unsigned long)code);
    goal(waited == WAIT_OBJECT_0 && code == 0 && gone < 1000, "the program gone within 1 s of the close, exit code 0");
}

// --- Process start to first paint ---

// Whether the screen shows the top edge of the default frame red: the whole
// picture reaches the window in one copy, so this is the complete paint.
static bool frame_on_screen(HWND window, const pv_rect &frame)
{
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(NULL);
    int reds = 0, samples = 0;
    for (int x = frame.left + 20; x < frame.right - 20; x += 37, samples++)
        reds += (GetPixel(screen, origin.x + x, origin.y + frame.top) & 0xffffff) == RGB(255, 0, 0);
    ReleaseDC(NULL, screen);
    return samples > 0 && reds == samples;
}

static void bench_start(const std::string &exe, int rounds)
{
    std::vector<double> to_window, to_paint;
    static pv_geometry g;
    for (int i = 0; i < rounds; i++) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        double start = now_ms();
        if (!CreateProcessA(exe.c_str(), NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
            std::printf("cannot start %s\n", exe.c_str());
            return;
        }
        search s{pi.dwProcessId, NULL};
        while (!s.found && now_ms() - start < 30000) {
            EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&s));
            if (!s.found)
                Sleep(1);
        }
        double window_shown = now_ms();
        bool painted = false;
        if (s.found) {
            RECT c;
            GetClientRect(s.found, &c);
            init_hp();
            hp_create();
            preview_geometry(hp, nodes, c.right, c.bottom, struct_arrow, &g);
            while (!(painted = frame_on_screen(s.found, g.frame)) && now_ms() - start < 30000)
                Sleep(1);
        }
        double first_paint = now_ms();
        if (s.found && painted) {
            to_window.push_back(window_shown - start);
            to_paint.push_back(first_paint - start);
            PostMessageA(s.found, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    if (to_paint.empty()) {
        std::printf("tessaline.exe never showed its frame\n");
        return;
    }
    report("process start -> main window visible", to_window);
    report("process start -> first complete paint on screen", to_paint);
}

int main(int argc, char **argv)
{
    std::string exe;
    if (argc > 1) {
        exe = argv[1];
    } else {
        char self[MAX_PATH];
        GetModuleFileNameA(NULL, self, sizeof self);
        exe = self;
        exe.erase(exe.find_last_of("\\/") + 1);
        exe += TESSALINE_EXE_FROM_BENCH;
    }
    if (argc > 3 && std::strcmp(argv[2], "--program") == 0) {
        bench_program(exe, argv[3]);
        return missed ? 1 : 0;
    }
    if (argc > 2) {
        bench_level(argv[2], 200);
        return missed ? 1 : 0;
    }
    bench_focus_loss(200);
    bench_start(exe, 5);
    return missed ? 1 : 0;
}
