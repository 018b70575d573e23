// Painting: the labels and the preview as WM_PAINT puts them on the window,
// as Paint draws them into a test's bitmap and as PrintWindow gets them.
// Every expected pixel comes from preview/ (preview_geometry, preview_level,
// as the SVG does): the red frame on its border, each circle black-rimmed and
// white inside, a head at every arrow's tip, the level's grey inside its
// polygon, and the bitmap's own grey wherever nothing is drawn.
#include "ui_test_support.h"

#include "path/generator.h"
#include "path/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Painting = EditorTest;

// Repaints the window through WM_PAINT and reads its client area back.
pixels repaint_and_capture(HWND window)
{
    InvalidateRect(window, NULL, FALSE);
    unsigned long before = paint_count;
    UpdateWindow(window);
    EXPECT_EQ(before + 1, paint_count) << "WM_PAINT did not paint";
    return capture_client(window);
}

void expect_frame(const pixels &p, const pv_geometry &g)
{
    ASSERT_TRUE(g.frame_drawn);
    frame_check c = check_frame(p, g);
    EXPECT_GT(c.border, 1000);
    EXPECT_EQ(0, c.missing) << "frame pixels that are neither red nor under a circle or arrow";
    EXPECT_GT(c.red, c.border * 9 / 10);
    EXPECT_EQ(0, c.red_elsewhere);
}

TEST_F(Painting, WmPaintDrawsTheFrameWherePreviewGeometryPutsIt)
{
    RECT c;
    GetClientRect(window, &c);
    pixels p = repaint_and_capture(window);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    expect_frame(p, g);
}

// --- Where the preview's shapes lie, from preview_geometry's numbers ---

constexpr unsigned BITMAP_GREY = 0x808080;  // what paint_into_bitmap starts from

// Distance from (x, y) to the segment a-b.
double segment_distance(double x, double y, pv_point a, pv_point b)
{
    double vx = (double)b.x - a.x, vy = (double)b.y - a.y;
    double wx = x - a.x, wy = y - a.y;
    double len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? std::max(0.0, std::min(1.0, (wx * vx + wy * vy) / len2)) : 0.0;
    double ex = wx - t * vx, ey = wy - t * vy;
    return std::sqrt(ex * ex + ey * ey);
}

// How far (x, y) lies inside the convex polygon p[0..n-1] (either winding):
// the least distance to an edge line, negative outside. A polygon without
// area holds nothing.
double depth_in(double x, double y, const pv_point *p, int n)
{
    double area2 = 0;
    for (int i = 0; i < n; i++) {
        const pv_point &a = p[i], &b = p[(i + 1) % n];
        area2 += (double)a.x * b.y - (double)b.x * a.y;
    }
    if (area2 == 0)
        return -1e9;
    double depth = 1e9;
    for (int i = 0; i < n; i++) {
        const pv_point &a = p[i], &b = p[(i + 1) % n];
        double ex = (double)b.x - a.x, ey = (double)b.y - a.y;
        double len = std::sqrt(ex * ex + ey * ey);
        if (len == 0)
            continue;
        double d = (ex * (y - a.y) - ey * (x - a.x)) / len;
        depth = std::min(depth, area2 > 0 ? d : -d);
    }
    return depth;
}

double head_depth(double x, double y, const pv_arrow &a)
{
    const pv_point head[3] = {a.to, a.corner1, a.corner2};
    return depth_in(x, y, head, 3);
}

// Whether arrow a's shaft or head may have touched (x, y): within margin
// pixels of the shaft or of the head's triangle.
bool near_arrow(const pv_arrow &a, double x, double y, double margin)
{
    return segment_distance(x, y, a.from, a.to) <= margin || head_depth(x, y, a) >= -margin;
}

bool in_box(const pv_rect &b, int x, int y, int margin)
{
    return x >= b.left - margin && x < b.right + margin && y >= b.top - margin && y < b.bottom + margin;
}

// Whether (x, y) may have been painted over after circle `after` (later
// circles, any arrow), or, with after = -1, by any circle or arrow at all.
bool covered_after_circle(const pv_geometry &g, int after, int x, int y, double margin)
{
    for (int j = after + 1; j < g.circle_count; j++)
        if (in_box(g.circles[j].box, x, y, (int)std::ceil(margin)))
            return true;
    for (int j = 0; j < g.arrow_count; j++)
        if (near_arrow(g.arrows[j], x, y, margin))
            return true;
    return false;
}

bool covered_after_arrow(const pv_geometry &g, int after, int x, int y, double margin)
{
    for (int j = after + 1; j < g.arrow_count; j++)
        if (near_arrow(g.arrows[j], x, y, margin))
            return true;
    return false;
}

std::string at_text(int x, int y, unsigned v)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d) is %06x", x, y, v);
    return text;
}

// Counts pixels that should be `want` and are not, naming the first few.
struct pixel_tally {
    int checked = 0, wrong = 0;
    std::string first_wrong;
    void expect(const pixels &p, int x, int y, unsigned want)
    {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height)
            return;
        checked++;
        if (p.at(x, y) != want) {
            if (wrong++ < 5)
                first_wrong += at_text(x, y, p.at(x, y)) + "; ";
        }
    }
};

TEST_F(Painting, PaintDrawsFrameAndCirclesIntoATestBitmap)
{
    RECT c;
    GetClientRect(window, &c);
    // The context gets its own pen and brush back: nothing of Paint's stays
    // selected into a context that outlives it.
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, c.right, c.bottom);
    ReleaseDC(NULL, screen);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
    Paint(window, dc);
    EXPECT_EQ(pen, GetCurrentObject(dc, OBJ_PEN));
    EXPECT_EQ(brush, GetCurrentObject(dc, OBJ_BRUSH));
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);

    pixels p = paint_into_bitmap(window, Paint);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    expect_frame(p, g);
    ASSERT_EQ(29, g.circle_count);
    // Each circle's box holds its Ellipse: pixels left to right - 1, top to
    // bottom - 1, centred on (left + 4.5, top + 4.5). Inside 2.5 pixels of
    // the centre it is white, the middle of each side of its rim black,
    // except where a later circle or any arrow may lie on top.
    pixel_tally inside, rim;
    int seen = 0;
    for (int i = 0; i < g.circle_count; i++) {
        const pv_rect &b = g.circles[i].box;
        SCOPED_TRACE("circle " + std::to_string(i));
        ASSERT_EQ(10, b.right - b.left);
        ASSERT_EQ(10, b.bottom - b.top);
        double cx = b.left + 4.5, cy = b.top + 4.5;
        int before = inside.checked + rim.checked;
        for (int y = b.top; y < b.bottom; y++)
            for (int x = b.left; x < b.right; x++)
                if (std::hypot(x - cx, y - cy) <= 2.5 && !covered_after_circle(g, i, x, y, 1.5))
                    inside.expect(p, x, y, WHITE);
        const int mid[2] = {b.left + 4, b.left + 5};
        for (int k = 0; k < 2; k++) {
            const int rim_points[4][2] = {{b.left, mid[k] - b.left + b.top},
                                          {b.right - 1, mid[k] - b.left + b.top},
                                          {mid[k], b.top},
                                          {mid[k], b.bottom - 1}};
            for (const auto &q : rim_points)
                if (!covered_after_circle(g, i, q[0], q[1], 1.5))
                    rim.expect(p, q[0], q[1], BLACK);
        }
        seen += inside.checked + rim.checked > before;
    }
    EXPECT_EQ(0, inside.wrong) << "circle insides not white: " << inside.first_wrong;
    EXPECT_EQ(0, rim.wrong) << "circle rims not black: " << rim.first_wrong;
    // Most circles show some of themselves; a check of nothing proves nothing.
    // With the defaults 23 of the 29 circles keep some pixels of their own
    // (89 inside, 111 on the rim); heads cover the rest.
    EXPECT_GE(seen, 20);
    EXPECT_GE(inside.checked, 60);
    EXPECT_GE(rim.checked, 80);
}

TEST_F(Painting, EveryArrowHasItsHeadAtItsTarget)
{
    RECT c;
    GetClientRect(window, &c);
    pixels p = paint_into_bitmap(window, Paint);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    ASSERT_GE(g.arrow_count, 20);
    // A head is a triangle filled white and outlined black: its two back
    // corners are black and its inside, away from the edges and from the
    // shaft that runs into the tip, is white. Later arrows may cover it.
    pixel_tally corners, inside;
    int heads_seen = 0;
    for (int i = 0; i < g.arrow_count; i++) {
        const pv_arrow &a = g.arrows[i];
        SCOPED_TRACE("arrow " + std::to_string(i));
        // The tip lies on the target's circle (whose centre may be a pixel
        // off: circles and arrow ends are rounded apart).
        const pv_circle *target = nullptr;
        for (int k = 0; k < g.circle_count; k++)
            if (g.circles[k].node == a.target)
                target = &g.circles[k];
        ASSERT_NE(nullptr, target);
        EXPECT_LE(std::abs(a.to.x - (target->box.left + 5)), 1);
        EXPECT_LE(std::abs(a.to.y - (target->box.top + 5)), 1);
        int before = inside.checked;
        for (const pv_point &q : {a.corner1, a.corner2})
            if (!covered_after_arrow(g, i, q.x, q.y, 1.5))
                corners.expect(p, q.x, q.y, BLACK);
        int left = std::min({a.to.x, a.corner1.x, a.corner2.x}), right = std::max({a.to.x, a.corner1.x, a.corner2.x});
        int top = std::min({a.to.y, a.corner1.y, a.corner2.y}), bottom = std::max({a.to.y, a.corner1.y, a.corner2.y});
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= right; x++)
                if (head_depth(x, y, a) >= 1.5 && segment_distance(x, y, a.from, a.to) > 1.5 &&
                    !covered_after_arrow(g, i, x, y, 1.5))
                    inside.expect(p, x, y, WHITE);
        heads_seen += inside.checked > before;
    }
    EXPECT_EQ(0, corners.wrong) << "head corners not black: " << corners.first_wrong;
    EXPECT_EQ(0, inside.wrong) << "head insides not white: " << inside.first_wrong;
    EXPECT_GE(corners.checked, g.arrow_count);
    EXPECT_GE(heads_seen, g.arrow_count * 3 / 4);
}

TEST_F(Painting, NothingIsPaintedAwayFromTheLabelsFrameCirclesAndArrows)
{
    RECT c;
    GetClientRect(window, &c);
    pixels p = paint_into_bitmap(window, Paint);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    // The label column: 18 lines of text from the label offset to the edits.
    RECT labels = {input_label_offset_x - 2, input_label_offset_y - 2, input_offset_x,
                   layout.line_y[17] + layout.edit_height + 2};
    pv_rect frame = g.frame;
    pixel_tally background;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            if (x >= labels.left && x < labels.right && y >= labels.top && y < labels.bottom)
                continue;
            bool on_frame = in_box(frame, x, y, 2) && !in_box({frame.left + 2, frame.top + 2, frame.right - 2,
                                                               frame.bottom - 2}, x, y, 0);
            if (on_frame || covered_after_circle(g, -1, x, y, 2.5))
                continue;
            background.expect(p, x, y, BITMAP_GREY);
        }
    EXPECT_EQ(0, background.wrong) << "painted where nothing lies: " << background.first_wrong;
    EXPECT_GT(background.checked, p.width * p.height / 2);
}

// The level: one box, as a loaded level's top view holds it, beneath the
// path while "show level" is checked and gone when it is not.
struct one_box_level {
    one_box_level()
    {
        // Inside the loop of the default path, clear of its lines.
        lv_top_view view;
        view.points = {{-500, 150}, {-150, 150}, {-150, 500}, {-500, 500}};
        lv_outline o = {};
        o.first = 0;
        o.count = 4;
        o.top = 64;
        o.min_x = -500;
        o.min_y = 150;
        o.max_x = -150;
        o.max_y = 500;
        view.outlines.push_back(o);
        lv_top_view_finish(&view);
        editor_level = view;
        level_generation++;
    }
    ~one_box_level()
    {
        if (!level_shown)
            click(input_show_level);
        editor_level = lv_top_view();
        level_generation++;
    }
};

TEST_F(Painting, LevelIsGreyInsideItsPolygonOnlyWhileShown)
{
    one_box_level level;
    ASSERT_TRUE(level_shown);
    RECT c;
    GetClientRect(window, &c);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    pv_level expected;
    preview_level(hp, nodes, c.right, c.bottom, editor_level, &expected);
    ASSERT_EQ(1u, expected.polygons.size());
    const pv_level_polygon &polygon = expected.polygons[0];
    ASSERT_EQ(4u, polygon.count);
    EXPECT_EQ((int)LV_GREY_LOW, (int)polygon.grey);
    const unsigned grey = polygon.grey * 0x010101u;
    const pv_point *outline = &expected.points[polygon.first];

    // Pixels well inside the polygon and clear of the path: the level's
    // grey while shown, the bitmap's own grey when not. The grey appears
    // nowhere off the polygon in either case.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        if (level_shown != shown)
            click(input_show_level);
        ASSERT_EQ(shown, level_shown);
        pixels p = paint_into_bitmap(window, Paint);
        pixel_tally inside;
        int grey_outside = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                double depth = depth_in(x, y, outline, 4);
                if (depth >= 1.5 && !covered_after_circle(g, -1, x, y, 2.5))
                    inside.expect(p, x, y, shown ? grey : BITMAP_GREY);
                else if (depth < -1.5)
                    grey_outside += p.at(x, y) == grey;
            }
        EXPECT_EQ(0, inside.wrong) << inside.first_wrong;
        EXPECT_GT(inside.checked, 1000);
        EXPECT_EQ(0, grey_outside);
    }
}

// No flicker: the background is part of WM_PAINT's bitmap, so erasing the
// window must not paint it first.
static void erase(HWND window, HDC dc)
{
    EXPECT_NE(0, SendMessageA(window, WM_ERASEBKGND, (WPARAM)dc, 0));
}

TEST_F(Painting, EraseLeavesTheScreenToThePaint)
{
    pixels p = paint_into_bitmap(window, erase);
    int touched = 0;
    for (unsigned v : p.data)
        touched += v != 0x808080;
    EXPECT_EQ(0, touched);
}

TEST_F(Painting, LabelsStandInTheirRows)
{
    pixels p = paint_into_bitmap(window, PaintWindow);
    unsigned background = p.at(p.width - 1, p.height - 1);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE) & 0xffffff,
              ((background & 0xff) << 16) | (background & 0xff00) | (background >> 16));
    // Each line's label has dark pixels in its band (from the label column
    // to the fields, as high as the font, centred on the line's edit) and
    // none in the gap between two lines.
    for (int r = 0; r < 18; r++) {
        const int top = layout.line_y[r] + (layout.edit_height - layout.text_height) / 2;
        const int gap = top + layout.text_height + (layout.line_pitch - layout.text_height) / 2;
        int ink = 0, gap_ink = 0;
        for (int x = layout.label_x; x < layout.field_x; x++) {
            for (int y = top; y < top + layout.text_height; y++)
                ink += p.at(x, y) != background;
            gap_ink += p.at(x, gap) != background;
        }
        EXPECT_GT(ink, 20) << "row " << r;
        EXPECT_EQ(0, gap_ink) << "row " << r;
    }
}

TEST_F(Painting, PrintWindowGetsTheSamePicture)
{
    pixels painted = repaint_and_capture(window);
    RECT c;
    GetClientRect(window, &c);
    pixels printed = paint_into_bitmap(window, [](HWND w, HDC dc) {
        SendMessageA(w, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT);
    });
    // The controls are children and not part of the client picture; compare
    // the preview area right of the form.
    int differ = 0;
    for (int y = 0; y < c.bottom; y++)
        for (int x = 300; x < c.right; x++)
            differ += painted.at(x, y) != printed.at(x, y);
    EXPECT_EQ(0, differ);
}

TEST_F(Painting, FrameFollowsSizeAndCornerOrder)
{
    struct row {
        const char *name;
        int width, height;  // outer size
        bool swap_corners;
    } rows[] = {
        {"default size", 900, 700, false},
        {"corners swapped", 900, 700, true},
        {"wide and low", 1200, 420, false},
        {"narrow and tall", 640, 700, true},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        if (t.swap_corners) {
            SetWindowTextA(input_x1, "-1000");
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), (LPARAM)input_x1);
            SetWindowTextA(input_x2, "1000");
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), (LPARAM)input_x2);
            ASSERT_EQ(-1000, hp.x1);
        } else {
            init_hp();
            hp_create();
        }
        SetWindowPos(window, NULL, 0, 0, t.width, t.height, SWP_NOMOVE | SWP_NOZORDER);
        pump();
        RECT c;
        GetClientRect(window, &c);
        pv_geometry g = expected_geometry(c.right, c.bottom);
        pixels p = repaint_and_capture(window);
        expect_frame(p, g);
    }
}

TEST_F(Painting, EditInvalidatesAndTheNextPaintShowsTheNewFrame)
{
    RECT c;
    GetClientRect(window, &c);
    pv_geometry before = expected_geometry(c.right, c.bottom);
    ValidateRect(window, NULL);
    type(input_y2, "-3000");
    leave(input_y2);  // the loop step paints what the edit invalidated
    EXPECT_FALSE(GetUpdateRect(window, NULL, FALSE));
    pv_geometry after = expected_geometry(c.right, c.bottom);
    EXPECT_NE(before.frame.bottom, after.frame.bottom);
    expect_frame(capture_client(window), after);
}

} // namespace
