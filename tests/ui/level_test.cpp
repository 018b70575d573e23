// The level beneath the path in the editor: a small level loaded through
// editor_load_level is painted at exactly the pixels preview_level gives,
// the taller shape over the lower one, and "show level" turns it off and on
// again, in a test's bitmap and through WM_PAINT. Leaving out the polygons
// taller ones hide changes no pixel of what GDI draws.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "path/nodes.h"
#include "preview/explain.h"
#include "preview/geometry.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Unloads the level and ticks "show level" again, so that later tests see
// the editor as it starts.
struct LevelView : EditorTest {
    const unsigned long async_outlines = level_picture_async_outlines;
    void TearDown() override
    {
        level_picture_async_outlines = async_outlines;
        level_picture_join();
        editor_level = lv_top_view();
        level_generation++;
        SendMessageA(input_show_level, BM_SETCHECK, BST_CHECKED, 0);
        level_shown = true;
        EditorTest::TearDown();
    }
};

std::string box_brush(int x0, int y0, int x1, int y1, int z0, int z1)
{
    auto face = [](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        char text[160];
        std::snprintf(text, sizeof text, "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) brick 64 64 0 0 0 0\r\n", ax, ay, az,
                      bx, by, bz, cx, cy, cz);
        return std::string(text);
    };
    return "{\r\n" + face(0, 0, z1, 0, 64, z1, 64, 0, z1) + face(0, 0, z0, 64, 0, z0, 0, 64, z0) +
           face(x1, 0, 0, x1, 0, 64, x1, 64, 0) + face(x0, 0, 0, x0, 64, 0, x0, 0, 64) +
           face(0, y1, 0, 64, y1, 0, 0, y1, 64) + face(0, y0, 0, 0, y0, 64, 64, y0, 0) + "}\r\n";
}

// The pixel rectangle of an axis-aligned polygon, edges included: GDI fills
// it and outlines it in the same grey.
RECT rect_of(const pv_level &level, size_t index)
{
    const pv_level_polygon &p = level.polygons.at(index);
    RECT r = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (uint32_t k = 0; k < p.count; k++) {
        const pv_point &q = level.points[p.first + k];
        r.left = q.x < r.left ? q.x : r.left;
        r.top = q.y < r.top ? q.y : r.top;
        r.right = q.x > r.right ? q.x : r.right;
        r.bottom = q.y > r.bottom ? q.y : r.bottom;
    }
    return r;
}

bool within(const RECT &r, int x, int y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

unsigned rgb_of(unsigned char grey)
{
    return (unsigned)grey * 0x010101u;
}

// Where each grey of the picture lies, against the rectangles of the low
// ground (grey 224) and the tower on it (grey 96).
struct grey_count {
    int tower_inside = 0, tower_outside = 0;   // tower grey within / outside the tower's rectangle
    int ground_inside = 0, ground_outside = 0; // ground grey on the ground but off the tower / elsewhere
};

// Counted within the frame's rectangle (its right and bottom edges
// included, as the level's pixels may reach them), where nothing but the
// level, the frame, circles and arrows is drawn: the labels' text may be
// smoothed with greys of its own.
grey_count count_greys(const pixels &p, const pv_rect &frame, const RECT &ground, const RECT &tower)
{
    grey_count c;
    for (int y = frame.top; y <= frame.bottom && y < p.height; y++)
        for (int x = frame.left; x <= frame.right && x < p.width; x++) {
            unsigned v = p.at(x, y);
            if (v == rgb_of(LV_GREY_HIGH))
                (within(tower, x, y) ? c.tower_inside : c.tower_outside)++;
            else if (v == rgb_of(LV_GREY_LOW))
                (within(ground, x, y) && !within(tower, x, y) ? c.ground_inside : c.ground_outside)++;
        }
    return c;
}

// Repaints the window through WM_PAINT and reads its client area back.
pixels repaint_level_and_capture(HWND window)
{
    InvalidateRect(window, NULL, FALSE);
    UpdateWindow(window);
    return capture_client(window);
}

TEST_F(LevelView, TheLevelLiesWherePreviewLevelPutsItAndShowLevelHidesIt)
{
    // Default corners -1000 .. 1000: a ground well inside the frame and a
    // tower standing on part of it.
    temp_dir dir;
    const std::string map = dir.file("level.map");
    write_file(map, "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n" + box_brush(-600, -400, 400, 500, -16, 0) +
                        box_brush(100, -200, 300, 100, 0, 800) + "}\r\n");
    ASSERT_EQ(1, load_level(map));
    ASSERT_EQ(2u, editor_level.outlines.size());
    EXPECT_EQ("level: 2 shapes", text_of(input_status));

    RECT c;
    GetClientRect(window, &c);
    pv_level expected;
    preview_level(hp, nodes, c.right, c.bottom, editor_level, &expected);
    ASSERT_EQ(2u, expected.polygons.size());
    ASSERT_EQ(LV_GREY_LOW, expected.polygons[0].grey);
    ASSERT_EQ(LV_GREY_HIGH, expected.polygons[1].grey);
    const RECT ground = rect_of(expected, 0), tower = rect_of(expected, 1);
    const pv_rect frame = expected_geometry(c.right, c.bottom).frame;
    ASSERT_EQ(4u, expected.polygons[0].count);
    ASSERT_EQ(4u, expected.polygons[1].count);
    const long tower_area = (tower.right - tower.left + 1) * (tower.bottom - tower.top + 1);
    const long ground_area = (ground.right - ground.left + 1) * (ground.bottom - ground.top + 1) - tower_area;
    ASSERT_GT(tower_area, 500);
    ASSERT_NE(rgb_of(LV_GREY_LOW), (unsigned)GetSysColor(COLOR_BTNFACE)) << "the background must differ";

    struct row {
        const char *name;
        pixels (*paint)(HWND);
    } rows[] = {
        {"PaintWindow into a bitmap", [](HWND w) { return paint_into_bitmap(w, PaintWindow); }},
        {"WM_PAINT", repaint_level_and_capture},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Shown: each grey only within its rectangle, and nearly all of it
        // (the path's circles and arrows lie on top of some).
        grey_count shown = count_greys(r.paint(window), frame, ground, tower);
        EXPECT_EQ(0, shown.tower_outside);
        EXPECT_EQ(0, shown.ground_outside);
        EXPECT_GT(shown.tower_inside, tower_area * 9 / 10);
        EXPECT_GT(shown.ground_inside, ground_area * 8 / 10);

        // "show level" off: the background again, no grey anywhere.
        SendMessageA(input_show_level, BM_CLICK, 0, 0);
        pump();
        EXPECT_FALSE(level_shown);
        EXPECT_EQ(BST_UNCHECKED, SendMessageA(input_show_level, BM_GETCHECK, 0, 0));
        pixels hidden = r.paint(window);
        grey_count none = count_greys(hidden, frame, ground, tower);
        EXPECT_EQ(0, none.tower_inside + none.tower_outside + none.ground_inside + none.ground_outside);
        const unsigned background = (unsigned)GetSysColor(COLOR_BTNFACE);
        const unsigned face = ((background & 0xff) << 16) | (background & 0xff00) | ((background >> 16) & 0xff);
        int background_in_tower = 0;
        for (int y = tower.top; y <= tower.bottom; y++)
            for (int x = tower.left; x <= tower.right; x++)
                background_in_tower += hidden.at(x, y) == face;
        EXPECT_GT(background_in_tower, tower_area * 9 / 10);

        // And on again: the same picture as before.
        SendMessageA(input_show_level, BM_CLICK, 0, 0);
        pump();
        EXPECT_TRUE(level_shown);
        grey_count again = count_greys(r.paint(window), frame, ground, tower);
        EXPECT_EQ(shown.tower_inside, again.tower_inside);
        EXPECT_EQ(shown.ground_inside, again.ground_inside);
        EXPECT_EQ(0, again.tower_outside + again.ground_outside);
    }
}

TEST_F(LevelView, AMapThatCannotBeReadDrawsNoLevel)
{
    temp_dir dir;
    const std::string map = dir.file("missing.map");
    EXPECT_EQ(0, load_level(map));
    EXPECT_TRUE(editor_level.outlines.empty());
    EXPECT_EQ(0u, text_of(input_status).find("no level drawn: ")) << text_of(input_status);
    RECT c;
    GetClientRect(window, &c);
    const RECT everything = {0, 0, c.right, c.bottom};
    grey_count none = count_greys(paint_into_bitmap(window, PaintWindow), expected_geometry(c.right, c.bottom).frame,
                                  everything, everything);
    EXPECT_EQ(0, none.tower_inside + none.tower_outside + none.ground_inside + none.ground_outside);
}

// The level load and "export to map" refuse what is no map as the command
// line does, in its words: at once (a pipe is never waited on), the level
// load in the status line, the save in its one error box, nothing written.
TEST_F(LevelView, WhatIsNoMapIsRefusedInTheCommandLinesWords)
{
    temp_dir dir;
    const std::string folder = dir.file("folder.map");
    CreateDirectoryA(folder.c_str(), NULL);
    const std::string pipe = "\\\\.\\pipe\\tessaline-level-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096, 4096, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    const std::string not_regular = "The map cannot be read: not a regular file (a device, a pipe or a socket).\n\n";
    std::vector<std::pair<std::string, std::string>> kinds = {
        {folder, "The map cannot be read: " + std::string(std::strerror(EISDIR)) + ".\n\n" + folder},
        {"NUL", not_regular + "NUL"},
        {"\\\\.\\NUL", not_regular + "\\\\.\\NUL"},
        {pipe, not_regular + pipe},
        {dir.file("missing.map"),
         "File does not exist or no permission!\n\n" + dir.file("missing.map") + "\n\nError code: 0x00000002"},
    };
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        kinds.push_back({"Z:\\dev\\zero", not_regular + "Z:\\dev\\zero"});
    choose_mode(MODE_EXPORT);
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.first);
        EXPECT_EQ(0, load_level(kind.first));
        EXPECT_TRUE(editor_level.outlines.empty());
        // The status line is an edit control: its lines break at CR LF.
        std::string shown;
        for (char c : "no level drawn: " + kind.second)
            shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(shown, text_of(input_status));

        box_script boxes;
        dialog_script dialog;
        dialog.name = kind.first;
        click(input_save);
        ASSERT_EQ(1u, boxes.calls.size());
        EXPECT_EQ(kind.second, boxes.calls[0].text);
        EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR | MB_TOPMOST), boxes.calls[0].style);
    }
    CloseHandle(server);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.file("missing.map").c_str()));
}

// The editor's picture of a level with every polygon drawn, hidden or not,
// as its cached picture draws them: one grey pen and brush per polygon,
// on the background, the paler ones outside the frame's rectangle first,
// then the path as Paint draws it without the level.
const pv_level *every_polygon, *every_outside_polygon;

void paint_polygons(HDC dc, const pv_level &level)
{
    for (const pv_level_polygon &p : level.polygons) {
        std::vector<POINT> points;
        for (uint32_t k = 0; k < p.count; k++)
            points.push_back({level.points[p.first + k].x, level.points[p.first + k].y});
        SetDCPenColor(dc, RGB(p.grey, p.grey, p.grey));
        SetDCBrushColor(dc, RGB(p.grey, p.grey, p.grey));
        Polygon(dc, points.data(), (int)points.size());
    }
}

void paint_every_polygon(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    const pv_rect f = expected_geometry(client.right, client.bottom).frame;
    ExcludeClipRect(dc, f.left, f.top, f.right + 1, f.bottom + 1);
    paint_polygons(dc, *every_outside_polygon);
    SelectClipRgn(dc, NULL);
    paint_polygons(dc, *every_polygon);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    level_shown = false;
    Paint(window, dc);
    level_shown = true;
}

// A made-up level of boxes, turned squares and triangles at many heights,
// crowded about the default frame and reaching past it.
lv_top_view crowded_level(int shapes)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<double> coord(-1400, 1400), size(5, 300), top(0, 1000), angle(0, 6.283185307179586);
    lv_top_view view;
    for (int k = 0; k < shapes; k++) {
        double x = coord(random), y = coord(random), w = size(random), a = angle(random);
        lv_shape s;
        s.kind = LV_BRUSH;
        double z = top(random);
        for (int c = 0; c < (k % 3 == 1 ? 3 : 4); c++)
            for (double h : {z - 8, z})
                s.points.push_back({x + w * std::cos(a + 1.5707963 * c), y + w * std::sin(a + 1.5707963 * c), h});
        lv_top_view_add(&view, s, lv_identity);
    }
    lv_top_view_finish(&view);
    return view;
}

TEST_F(LevelView, LeavingOutHiddenPolygonsChangesNoPixel)
{
    // A crowded made-up level: GDI's picture is the same with the hidden
    // polygons drawn.
    editor_level = crowded_level(3000);
    level_generation++;

    RECT c;
    GetClientRect(window, &c);
    pv_level all, kept, all_outside, kept_outside;
    preview_level(hp, nodes, c.right, c.bottom, editor_level, &all, false);
    preview_level(hp, nodes, c.right, c.bottom, editor_level, &kept);
    ASSERT_GT(kept.hidden, all.polygons.size() / 4) << "of " << all.polygons.size();
    // The level reaches past the frame: paler there, and thinned the same way.
    preview_level(hp, nodes, c.right, c.bottom, pv_fit, editor_level, nullptr, &all_outside, false);
    preview_level(hp, nodes, c.right, c.bottom, pv_fit, editor_level, nullptr, &kept_outside);
    ASSERT_GT(kept_outside.hidden, 0u) << "of " << all_outside.polygons.size();

    pixels editor = paint_into_bitmap(window, PaintWindow);
    every_polygon = &all;
    every_outside_polygon = &all_outside;
    pixels reference = paint_into_bitmap(window, paint_every_polygon);
    ASSERT_EQ(reference.data.size(), editor.data.size());
    const unsigned background = (unsigned)GetSysColor(COLOR_BTNFACE);
    const unsigned face = ((background & 0xff) << 16) | (background & 0xff00) | ((background >> 16) & 0xff);
    // The scale bar that comes with a level is no part of the reference.
    const pv_scale_bar bar = preview_scale_bar(preview_transform(hp, nodes, c.right, c.bottom, pv_fit),
                                               preview_area(c.right, c.bottom));
    ASSERT_TRUE(bar.shown);
    int differ = 0, greys = 0;
    for (size_t i = 0; i < editor.data.size(); i++) {
        const int x = (int)(i % (size_t)editor.width), y = (int)(i / (size_t)editor.width);
        if (x >= bar.from.x - 5 && x < bar.from.x + PV_SCALE_BAR_MAX + 60 && y >= bar.text_at.y - 3 && y < bar.from.y + 5)
            continue;
        // Beyond the frame the editor draws a picture larger than the
        // preview area and copies the area: its polygons are not cut at the
        // area's edges, so their edges there may run a pixel apart from
        // those of cut ones. The frame's rectangle is compared.
        const pv_rect f = expected_geometry(c.right, c.bottom).frame;
        if (x < f.left || x > f.right || y < f.top || y > f.bottom)
            continue;
        differ += editor.data[i] != reference.data[i];
        unsigned v = reference.data[i];
        greys += v != face && (v & 0xff) == ((v >> 8) & 0xff) && (v & 0xff) == (v >> 16) &&
                 (v & 0xff) >= LV_GREY_HIGH && (v & 0xff) <= LV_GREY_LOW;
    }
    EXPECT_EQ(0, differ);
    EXPECT_GT(greys, 50000) << "the level covers much of the frame";
}

// The whole client area through WM_PAINT once the picture drawn on the
// worker has been shown (a failure after 20 s).
pixels exact_picture(HWND window)
{
    DWORD start = GetTickCount();
    while (level_picture_waiting() && GetTickCount() - start < 20000) {
        pump();
        if (level_picture_waiting())
            MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_FALSE(level_picture_waiting()) << "the exact picture was never shown";
    // A picture the worker still draws for what was since changed is taken
    // (and dropped) by this paint.
    level_picture_join();
    return repaint_level_and_capture(window);
}

// Share of the preview area's pixels that two pictures have alike.
double alike(const pixels &a, const pixels &b, HWND window)
{
    int32_t width, height;
    PreviewSize(window, &width, &height);
    const pv_rect area = preview_area(width, height);
    long same = 0, all = 0;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left + preview_left(); x < area.right + preview_left(); x++, all++)
            same += a.at(x, y) == b.at(x, y);
    return all ? (double)same / all : 0;
}

// A large level's picture for a new view is drawn on a worker: the paint
// after the change shows the cached picture scaled to the new view, close
// to the exact one, and once the worker is done the window shows exactly
// what drawing the picture at once gives, also after changes that came
// while the worker was drawing.
TEST_F(LevelView, APictureDrawnOnTheWorkerIsTheOneDrawnAtOnce)
{
    editor_level = crowded_level(800);
    level_generation++;
    level_picture_async_outlines = 1;
    struct row {
        const char *name;
        void (*change)(HWND);  // after the first change, painted with the stand-in
    } rows[] = {
        {"a notch in", [](HWND) {}},
        {"two notches in, the second while the first is drawn",
         [](HWND w) { EXPECT_TRUE(PreviewWheel(w, 1, 700, 300)); }},
        {"a notch out again", [](HWND w) { EXPECT_TRUE(PreviewWheel(w, -2, 650, 350)); }},
        {"a pan beyond the picture",
         [](HWND w) {
             int32_t width, height;
             PreviewSize(w, &width, &height);
             preview_view = pv_pan(preview_view, width, -height / 3);
             InvalidateRect(w, NULL, FALSE);
         }},
        {"the corners edited while it is drawn",
         [](HWND) {
             hp.x1 -= 150;
             set_form_values();
             rebuild_path();
             InvalidateRect(main_window, NULL, FALSE);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        preview_view = pv_fit;
        level_generation++;
        const pixels before = repaint_level_and_capture(window);  // drawn at once: nothing cached for it
        EXPECT_FALSE(level_picture_waiting());
        EXPECT_TRUE(PreviewWheel(window, 1, 600, 250));
        repaint_level_and_capture(window);
        EXPECT_TRUE(level_picture_waiting());
        r.change(window);
        const pixels shown = exact_picture(window);

        // The same view drawn at once, nothing cached for it.
        level_picture_async_outlines = ULONG_MAX;
        level_generation++;
        const pixels at_once = repaint_level_and_capture(window);
        level_picture_async_outlines = 1;
        EXPECT_TRUE(shown.data == at_once.data);
        EXPECT_FALSE(at_once.data == before.data);
        init_hp();
        set_form_values();
        rebuild_path();
    }
    // The stand-in: the fit's picture doubled about the mouse, most of
    // its pixels those of the exact picture there.
    preview_view = pv_fit;
    level_generation++;
    const pixels fit = repaint_level_and_capture(window);
    EXPECT_TRUE(PreviewWheel(window, 1, 600, 250));
    const pixels stand_in = repaint_level_and_capture(window);
    ASSERT_TRUE(level_picture_waiting());
    const pixels exact = exact_picture(window);
    const double near_exact = alike(stand_in, exact, window), like_before = alike(stand_in, fit, window);
    EXPECT_GT(near_exact, 0.9);
    EXPECT_GT(near_exact, like_before + 0.2);
}

} // namespace
