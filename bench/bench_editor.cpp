// The editor's response times, on Windows or under Wine: from a field's
// focus loss to the end of the repaint it causes (in this process, through
// the editor's own loop step), and from starting tessaline.exe to its first
// complete paint as the screen shows it; with a level map, its load and the
// repaints with that level drawn (the goal: a median under 16 ms), also
// after zooming and panning, and the lookup of the nodes under the mouse.
// Usage: bench_editor [tessaline.exe [LEVEL.map]]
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

// --- Zoom, pan and the node under the mouse, with a level drawn ---

// Repaints while dragging at 1x, 8x and 64x about the level's middle, a
// pixel each (the level's picture reaches beyond the preview area and is
// only moved), and the repaint after each wheel notch there, which draws the
// level's picture again from its top view (the goal: a median under 16 ms
// for the repaints while dragging at every zoom); then the lookup of the
// nodes under the mouse with their text (under 1 ms).
static bool bench_zoom(HWND window, int rounds)
{
    bool ok = true;
    RECT c;
    GetClientRect(window, &c);
    const int mx = 300 + (c.right - 310) / 2, my = 10 + (c.bottom - 20) / 2;
    for (int steps : {0, 3, 6}) {
        preview_view = pv_fit;
        if (steps)
            preview_view = pv_zoom_about(PreviewTransform(window), steps, mx, my);
        std::vector<double> t, notch;
        for (int i = 0; i < rounds; i++) {
            preview_view = pv_pan(preview_view, i % 2 ? 1 : -1, 0);
            t.push_back(repaint(window));
        }
        // A notch in and out again: the picture is drawn at each.
        for (int i = 0; i < rounds / 10; i++) {
            preview_view = pv_zoom_about(PreviewTransform(window), i % 2 ? -1 : 1, mx, my);
            notch.push_back(repaint(window));
        }
        char name[80];
        std::snprintf(name, sizeof name, "repaint while dragging at %gx zoom", preview_view.zoom);
        report(name, t);
        std::snprintf(name, sizeof name, "repaint after a wheel notch about %gx zoom", preview_view.zoom);
        report(name, notch);
        std::sort(t.begin(), t.end());
        if (t[t.size() / 2] >= 16.0) {
            std::printf("  GOAL MISSED: median under 16 ms\n");
            ok = false;
        }
    }
    preview_view = pv_fit;
    repaint(window);
    // The mouse over every pixel of a row through the middle, nodes or not.
    std::vector<double> t;
    for (int i = 0; i < rounds * 10; i++) {
        int x = 300 + i % (c.right - 300);
        double start = now_ms();
        PreviewMouseMove(window, x, my);
        t.push_back(now_ms() - start);
    }
    PreviewMouseLeft();
    report("hover: nodes under the mouse, text and tooltip", t);
    std::sort(t.begin(), t.end());
    if (t[t.size() / 2] >= 1.0) {
        std::printf("  GOAL MISSED: median under 1 ms\n");
        ok = false;
    }
    return ok;
}

static bool bench_level(const char *map, int rounds)
{
    HWND window = editor_open(GetModuleHandleA(NULL));
    if (!window) {
        std::printf("could not open the editor\n");
        return false;
    }
    // Corners around the whole made-up level, so all of it lies in the frame.
    hp.x1 = -14000, hp.y1 = 14000, hp.x2 = 14000, hp.y2 = -14000;
    set_form_values();
    rebuild_path();
    double start = now_ms();
    int ok = editor_load_level(map);
    double load = now_ms() - start;
    std::printf("level load (read + top view): %.1f ms, %s, %zu outlines\n", load, ok ? "read" : "NOT READ",
                editor_level.outlines.size());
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
    bool goals = bench_zoom(window, rounds);
    DestroyWindow(window);
    return goals;
}

// --- Process start to first paint ---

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
    if (argc > 2)
        return bench_level(argv[2], 200) ? 0 : 1;
    bench_focus_loss(200);
    bench_start(exe, 5);
    return 0;
}
