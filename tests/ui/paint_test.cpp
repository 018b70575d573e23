// Painting: the labels and the preview as WM_PAINT puts them on the window,
// as Paint draws them into a test's bitmap and as PrintWindow gets them;
// the red frame must lie where preview_geometry says, for any client size
// and corner order.
#include "ui_test_support.h"

#include "path/generator.h"
#include "path/nodes.h"

#include <cstring>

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
    EXPECT_EQ(g.frame.left, drawrect.left);
    EXPECT_EQ(g.frame.top, drawrect.top);
    EXPECT_EQ(g.frame.right, drawrect.right);
    EXPECT_EQ(g.frame.bottom, drawrect.bottom);
    EXPECT_EQ(nullptr, hpen) << "no pen outlives its paint";
    EXPECT_EQ(nullptr, hbrush1);
}

TEST_F(Painting, PaintDrawsFrameAndCirclesIntoATestBitmap)
{
    RECT c;
    GetClientRect(window, &c);
    pixels p = paint_into_bitmap(window, Paint);
    pv_geometry g = expected_geometry(c.right, c.bottom);
    expect_frame(p, g);
    ASSERT_EQ(29, g.circle_count);
    // Shafts run through the centres and heads lie on the targets' circles,
    // so count what is left: white inside, black on the left rim.
    int white_inside = 0, black_rims = 0;
    for (int i = 0; i < g.circle_count; i++) {
        const pv_rect &b = g.circles[i].box;
        int white = 0;
        for (int y = b.top + 2; y < b.bottom - 2; y++)
            for (int x = b.left + 2; x < b.right - 2; x++)
                white += p.at(x, y) == WHITE;
        white_inside += white >= 6;
        black_rims += p.at(b.left, (b.top + b.bottom) / 2) == BLACK;
    }
    EXPECT_GE(white_inside, 20);
    EXPECT_GE(black_rims, 20);
    // Outside the form's band and the circles and arrows nothing but the
    // grey the bitmap started with: Paint draws no background of its own.
    EXPECT_EQ(0x808080u, p.at(c.right - 2, c.bottom - 2));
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
    // Each row's label has dark pixels in its band (x 10 to 140, 16 pixels
    // from its y) and none in the gap between two rows.
    for (int r = 0; r < 18; r++) {
        int ink = 0, gap_ink = 0;
        for (int x = 10; x < 140; x++) {
            for (int y = 10 + 30 * r; y < 10 + 30 * r + 16; y++)
                ink += p.at(x, y) != background;
            gap_ink += p.at(x, 10 + 30 * r + 24) != background;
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
