// The preview in the editor beyond the plain fit: nodes filled by their
// roles with a legend, the tooltip naming the nodes under the mouse, the
// wheel's zoom about the mouse, dragging, Home and "fit" back to the exact
// fit, the level drawn paler outside the frame, and the ring around the node
// of a finding clicked in the findings window. Expected pixels come from
// preview/ as the painting uses it.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "preview/explain.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PreviewView = EditorTest;

unsigned rgb(unsigned char r, unsigned char g, unsigned char b)
{
    return ((unsigned)r << 16) | ((unsigned)g << 8) | b;
}

unsigned role_rgb(check_role role)
{
    const pv_role_style &s = pv_role_style_of(role);
    return rgb(s.red, s.green, s.blue);
}

pv_geometry geometry_in(HWND window, const pv_view &view)
{
    int32_t width, height;
    PreviewSize(window, &width, &height);
    static pv_geometry g;
    preview_geometry(hp, nodes, width, height, struct_arrow, view, &g);
    return g;
}

// A circle's centre pixel: its box holds the Ellipse, centred on left + 4.5.
POINT centre_of(const pv_rect &box)
{
    return {box.left + 5, box.top + 5};
}

void mouse(HWND window, UINT message, int x, int y, WPARAM keys = 0)
{
    SendMessageA(window, message, keys, MAKELPARAM(x, y));
}

void wheel(HWND window, int notches, int x, int y)
{
    POINT at = {x, y};
    ClientToScreen(window, &at);
    SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches), MAKELPARAM(at.x, at.y));
}

TEST_F(PreviewView, RolesFillTheNodesWithTheirColoursAndTheLegendNamesThem)
{
    check_role roles[HP_MAX_NODES];
    preview_roles(nodes, roles);
    pixels plain = paint_into_bitmap(window, PaintWindow);
    click(input_show_roles);
    ASSERT_TRUE(roles_shown);
    pixels shown = paint_into_bitmap(window, PaintWindow);
    const pv_geometry g = geometry_in(window, pv_fit);
    RECT c;
    GetClientRect(window, &c);
    const pv_legend legend = preview_legend(preview_area(c.right, c.bottom), nodes, roles, &g);
    ASSERT_EQ(6, legend.count);

    // Each role's colour lies only at its own nodes (within a circle's
    // reach of one) and in the legend, and every role shows at some node.
    const check_role played[] = {ROLE_LOOP, ROLE_APPROACH, ROLE_DEST, ROLE_CRASH, ROLE_START, ROLE_LEAVE};
    for (check_role role : played) {
        SCOPED_TRACE(pv_role_style_of(role).cls);
        const unsigned colour = role_rgb(role);
        int at_nodes = 0, elsewhere = 0, before = 0;
        for (int y = 0; y < shown.height; y++)
            for (int x = 0; x < shown.width; x++) {
                before += plain.at(x, y) == colour;
                if (shown.at(x, y) != colour)
                    continue;
                bool by_node = false;
                for (int i = 0; i < g.circle_count && !by_node; i++)
                    by_node = roles[g.circles[i].node] == role && std::abs(x - centre_of(g.circles[i].box).x) <= 5 &&
                           std::abs(y - centre_of(g.circles[i].box).y) <= 5;
                bool in_legend = x >= legend.box.left && x < legend.box.right && y >= legend.box.top &&
                                 y < legend.box.bottom;
                if (by_node)
                    at_nodes++;
                else if (!in_legend)
                    elsewhere++;
            }
        EXPECT_EQ(0, before);
        EXPECT_GT(at_nodes, 5);
        EXPECT_EQ(0, elsewhere);
    }
    // A known pixel of each kind: the first loop node, the west start, the
    // crash path's end, a leave node; and the legend's swatches.
    const struct {
        int node;
        check_role role;
        int dx, dy;  // clear of the head of an arrow that ends there
    } known[] = {{0, ROLE_LOOP, -2, 0}, {19, ROLE_START, -2, 0}, {24, ROLE_CRASH, 2, -2}, {26, ROLE_LEAVE, -2, 0},
                 {10, ROLE_DEST, -2, 0}};
    for (const auto &k : known) {
        POINT p = centre_of(g.circles[k.node].box);
        EXPECT_EQ(role_rgb(k.role), shown.at(p.x + k.dx, p.y + k.dy)) << "node " << k.node;
        EXPECT_EQ(WHITE, plain.at(p.x + k.dx, p.y + k.dy)) << "node " << k.node;
    }
    for (int k = 0; k < legend.count; k++) {
        POINT p = centre_of(legend.rows[k].swatch);
        EXPECT_EQ(role_rgb(legend.rows[k].role), shown.at(p.x, p.y)) << k;
    }

    click(input_show_roles);
    EXPECT_FALSE(roles_shown);
    pixels again = paint_into_bitmap(window, PaintWindow);
    EXPECT_TRUE(again.data == plain.data);
}

TEST_F(PreviewView, TheTooltipNamesTheNodesUnderTheMouse)
{
    const pv_geometry g = geometry_in(window, pv_fit);
    struct row {
        const char *name;
        std::vector<int> nodes;  // topmost first
    } rows[] = {
        {"the first loop node", {0}},
        {"the crash start, the approach centre and the loop start on one spot", {23, 9, 8}},
        {"the west start", {19}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        POINT p = centre_of(g.circles[r.nodes[0]].box);
        mouse(window, WM_MOUSEMOVE, p.x + 2, p.y - 1);
        std::string expected;
        for (size_t k = 0; k < r.nodes.size(); k++) {
            char text[PV_NODE_TEXT_SIZE];
            preview_node_text(nodes[r.nodes[k]], text, sizeof text);
            expected += (k ? "\n\n" : "") + std::string(text);
        }
        EXPECT_EQ(expected, hover_text);
        ASSERT_NE(nullptr, hover_tip);
        EXPECT_TRUE(IsWindowVisible(hover_tip));
        // The tooltip itself holds the text, its lines broken with CR LF.
        static char shown[2048];
        shown[0] = '\0';
        TOOLINFOA tool = {};
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        tool.hwnd = window;
        tool.lpszText = shown;
        SendMessageA(hover_tip, TTM_GETTEXTA, sizeof shown, (LPARAM)&tool);
        std::string lines;
        for (char ch : expected)
            lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        // TTM_GETTEXT gives back the first 79 characters only.
        EXPECT_GE(std::strlen(shown), 60u);
        EXPECT_EQ(lines.substr(0, std::strlen(shown)), std::string(shown));
    }
    // Nowhere near a node, and over the form: no text, no tooltip.
    mouse(window, WM_MOUSEMOVE, g.frame.left + 30, g.frame.bottom - 30);
    EXPECT_EQ("", hover_text);
    EXPECT_FALSE(IsWindowVisible(hover_tip));
    mouse(window, WM_MOUSEMOVE, 100, 100);
    EXPECT_EQ("", hover_text);
}

TEST_F(PreviewView, AWheelNotchDoublesTheScaleAboutTheMouseAndHomeGoesBack)
{
    RECT c;
    GetClientRect(window, &c);
    pixels fit = paint_into_bitmap(window, PaintWindow);
    const pv_geometry before = geometry_in(window, pv_fit);
    const pv_transform t0 = preview_transform(hp, nodes, c.right, c.bottom, pv_fit);
    const POINT mouse_at = {600, 250};
    const lv_point2 under = pv_world_at(t0, mouse_at.x, mouse_at.y);

    wheel(window, 1, mouse_at.x, mouse_at.y);
    EXPECT_EQ(2.0, preview_view.zoom);
    const pv_transform t1 = preview_transform(hp, nodes, c.right, c.bottom, preview_view);
    EXPECT_EQ(2 * pv_scale(t0), pv_scale(t1));
    const lv_point2 still = pv_world_at(t1, mouse_at.x, mouse_at.y);
    EXPECT_NEAR(under.x, still.x, 1e-6);
    EXPECT_NEAR(under.y, still.y, 1e-6);

    // Every circle in view moved to twice its distance from the mouse, and
    // is painted there: white inside, black on its rim.
    pixels zoomed = paint_into_bitmap(window, PaintWindow);
    const pv_geometry after = geometry_in(window, preview_view);
    int seen = 0;
    for (int i = 0; i < after.circle_count; i++) {
        POINT a = centre_of(before.circles[i].box), b = centre_of(after.circles[i].box);
        EXPECT_NEAR(mouse_at.x + 2.0 * (a.x - mouse_at.x), b.x, 2.5) << i;
        EXPECT_NEAR(mouse_at.y + 2.0 * (a.y - mouse_at.y), b.y, 2.5) << i;
        if (b.x < 310 || b.x >= c.right - 10 || b.y < 10 || b.y >= c.bottom - 10)
            continue;
        // White inside; heads on top are white too.
        seen++;
        int white = 0;
        for (int y = b.y - 3; y <= b.y + 3; y++)
            for (int x = b.x - 3; x <= b.x + 3; x++)
                white += zoomed.at(x, y) == WHITE;
        EXPECT_GE(white, 15) << i;
    }
    EXPECT_GE(seen, 8);
    EXPECT_FALSE(zoomed.data == fit.data);

    // Home, with the keyboard in the preview after a click in it.
    mouse(window, WM_LBUTTONDOWN, 700, 400, MK_LBUTTON);
    mouse(window, WM_LBUTTONUP, 700, 400);
    EXPECT_EQ(window, GetFocus());
    press(VK_HOME);
    EXPECT_TRUE(pv_is_fit(preview_view));
    EXPECT_TRUE(paint_into_bitmap(window, PaintWindow).data == fit.data);

    // And "fit", after zooming out and in.
    wheel(window, -1, 500, 500);
    wheel(window, 3, 800, 100);
    EXPECT_EQ(4.0, preview_view.zoom);
    click(input_fit);
    EXPECT_TRUE(pv_is_fit(preview_view));
    EXPECT_TRUE(paint_into_bitmap(window, PaintWindow).data == fit.data);

    // Over the form the wheel does nothing.
    wheel(window, 1, 100, 300);
    EXPECT_TRUE(pv_is_fit(preview_view));
}

TEST_F(PreviewView, DraggingPansAndTheScaleBarTellsTheUnits)
{
    mouse(window, WM_LBUTTONDOWN, 600, 300, MK_LBUTTON);
    mouse(window, WM_MOUSEMOVE, 580, 290, MK_LBUTTON);
    mouse(window, WM_MOUSEMOVE, 560, 280, MK_LBUTTON);
    mouse(window, WM_LBUTTONUP, 560, 280);
    EXPECT_EQ(1.0, preview_view.zoom);
    EXPECT_EQ(-40.0, preview_view.pan_x);
    EXPECT_EQ(-20.0, preview_view.pan_y);
    mouse(window, WM_MOUSEMOVE, 700, 200);  // no button: no pan
    EXPECT_EQ(-40.0, preview_view.pan_x);

    RECT c;
    GetClientRect(window, &c);
    pixels p = paint_into_bitmap(window, PaintWindow);
    const pv_geometry g = geometry_in(window, preview_view);
    frame_check f = check_frame(p, g);
    EXPECT_GT(f.border, 1000);
    EXPECT_EQ(0, f.missing);
    EXPECT_EQ(0, f.red_elsewhere);
    // The bar in the lower left corner: black along its row, from end to end.
    pv_scale_bar bar = preview_scale_bar(preview_transform(hp, nodes, c.right, c.bottom, preview_view),
                                         preview_area(c.right, c.bottom));
    ASSERT_TRUE(bar.shown);
    EXPECT_STREQ("500 units", bar.text);
    int black = 0;
    for (int x = bar.from.x; x <= bar.to.x; x++)
        black += p.at(x, bar.from.y) == BLACK;
    EXPECT_EQ(bar.to.x - bar.from.x + 1, black);
    EXPECT_EQ(WHITE, p.at(bar.to.x - 3, bar.from.y - 2));
}

// A top view of one box, 800 .. 1300 by -200 .. 200: across the default
// frame's right side (x 1000), well clear of the path's lines.
lv_top_view box_across_the_frame()
{
    lv_top_view view;
    view.points = {{800, -200}, {1300, -200}, {1300, 200}, {800, 200}};
    lv_outline o = {};
    o.first = 0;
    o.count = 4;
    o.top = 64;
    o.min_x = 800;
    o.min_y = -200;
    o.max_x = 1300;
    o.max_y = 200;
    view.outlines.push_back(o);
    lv_top_view_finish(&view);
    return view;
}

TEST_F(PreviewView, TheLevelOutsideTheFrameIsDrawnPaler)
{
    editor_level = box_across_the_frame();
    level_generation++;
    RECT c;
    GetClientRect(window, &c);
    const pv_geometry g = geometry_in(window, pv_fit);
    const pv_transform t = preview_transform(hp, nodes, c.right, c.bottom, pv_fit);
    const int left = (int)pv_pixel_x(t, 800), right = (int)pv_pixel_x(t, 1300);
    const int top = (int)pv_pixel_y(t, 200), bottom = (int)pv_pixel_y(t, -200);
    ASSERT_LT(left, g.frame.right);
    ASSERT_GT(right, g.frame.right + 20);
    pixels p = paint_into_bitmap(window, PaintWindow);
    int inside = 0, outside = 0, wrong = 0;
    // Away from the path: its circles, heads and shafts.
    auto near_a_node = [&](int x, int y) {
        for (int i = 0; i < g.circle_count; i++)
            if (std::abs(x - centre_of(g.circles[i].box).x) < 14 && std::abs(y - centre_of(g.circles[i].box).y) < 14)
                return true;
        for (int i = 0; i < g.arrow_count; i++) {
            const pv_arrow &a = g.arrows[i];
            double vx = a.to.x - a.from.x, vy = a.to.y - a.from.y, wx = x - a.from.x, wy = y - a.from.y;
            double u = std::max(0.0, std::min(1.0, (wx * vx + wy * vy) / std::max(1.0, vx * vx + vy * vy)));
            if (std::hypot(wx - u * vx, wy - u * vy) < 2.5)
                return true;
        }
        return false;
    };
    for (int y = top + 3; y < bottom - 3; y++) {
        for (int x = left + 3; x < right - 3 && x < c.right; x++) {
            if ((x >= g.frame.right - 3 && x <= g.frame.right + 3) || near_a_node(x, y))
                continue;
            unsigned want = x < g.frame.right ? LV_GREY_LOW * 0x010101u : pv_pale_grey(LV_GREY_LOW) * 0x010101u;
            (x < g.frame.right ? inside : outside)++;
            if (p.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << " is " << std::hex << p.at(x, y);
        }
    }
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 500);
    EXPECT_EQ(0, wrong);

    // Zoomed in on it, it is still there, within the preview area only.
    wheel(window, 3, g.frame.right, 306);
    pixels zoomed = paint_into_bitmap(window, PaintWindow);
    int pale = 0;
    for (int y = 0; y < zoomed.height; y++)
        for (int x = 0; x < zoomed.width; x++)
            if (zoomed.at(x, y) == pv_pale_grey(LV_GREY_LOW) * 0x010101u) {
                pale++;
                EXPECT_GE(x, 300);
            }
    EXPECT_GT(pale, 5000);
    editor_level = lv_top_view();
    level_generation++;
}

TEST_F(PreviewView, AFindingClickedRingsItsNodeAndBringsItIntoView)
{
    // A hand-made path whose node "auto2" (at 0 500) names no entity.
    temp_dir dir;
    const std::string map = dir.file("top.map");
    auto node = [](const char *name, const char *target, const char *origin) {
        std::string s = "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"" + std::string(name) + "\"\r\n";
        if (*target)
            s += "\"target\" \"" + std::string(target) + "\"\r\n";
        return s + "\"origin\" \"" + origin + "\"\r\n}\r\n";
    };
    write_file(map, "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n" + node("heli_loop_start", "auto1", "0 0 1000") +
                        node("auto1", "auto2", "500 0 1000") + node("auto2", "nowhere", "-300 500 1000") +
                        node("heli_start", "auto1", "0 3000 900") + node("heli_crash_start", "", "0 0 800") +
                        node("heli_leave", "", "900 900 900"));
    CheckAndShow(map.c_str(), true);
    wait_for_work();
    const std::string status = text_of(input_status);
    EXPECT_EQ(0u, status.find("check: ")) << status;
    ASSERT_NE(std::string::npos, status.find("error")) << "the dangling target is an error";
    ASSERT_NE(nullptr, findings_text);
    const std::string text = text_of(findings_text);
    const size_t at = text.find("\"nowhere\"");
    ASSERT_NE(std::string::npos, at) << text;

    // Clicks on that finding's line, as the mouse does.
    auto click_finding = [&]() {
        LRESULT line = SendMessageA(findings_text, EM_LINEFROMCHAR, at, 0);
        LRESULT start = SendMessageA(findings_text, EM_LINEINDEX, line, 0);
        LRESULT where = SendMessageA(findings_text, EM_POSFROMCHAR, start + 2, 0);
        int x = (short)LOWORD(where), y = (short)HIWORD(where) + 3;
        SendMessageA(findings_text, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageA(findings_text, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        pump();
    };
    // A click on the summary line below (the last line is empty) points nowhere.
    LRESULT last = SendMessageA(findings_text, EM_GETLINECOUNT, 0, 0) - 2;
    LRESULT where = SendMessageA(findings_text, EM_POSFROMCHAR, SendMessageA(findings_text, EM_LINEINDEX, last, 0), 0);
    SendMessageA(findings_text, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(LOWORD(where) + 2, HIWORD(where) + 3));
    SendMessageA(findings_text, WM_LBUTTONUP, 0, MAKELPARAM(LOWORD(where) + 2, HIWORD(where) + 3));
    ASSERT_EQ(last, SendMessageA(findings_text, EM_LINEFROMCHAR, (WPARAM)-1, 0));
    EXPECT_FALSE(preview_ring_at.shown);

    click_finding();
    ASSERT_TRUE(preview_ring_at.shown);
    EXPECT_EQ(-300.0, preview_ring_at.x);
    EXPECT_EQ(500.0, preview_ring_at.y);
    EXPECT_TRUE(pv_is_fit(preview_view)) << "already in view at the fit";

    RECT c;
    GetClientRect(window, &c);
    const unsigned ring = rgb(255, 0, 255);
    auto ring_seen = [&](const pixels &p) {
        pv_rect r = preview_ring(PreviewTransform(window), -300, 500);
        int y = (r.top + r.bottom) / 2, x = (r.left + r.right) / 2;
        return p.at(r.left + 1, y) == ring && p.at(r.right - 2, y) == ring && p.at(x, r.top + 1) == ring &&
               p.at(x, r.bottom - 2) == ring;
    };
    pixels p = paint_into_bitmap(window, PaintWindow);
    EXPECT_TRUE(ring_seen(p));
    int magenta = 0;
    for (unsigned v : p.data)
        magenta += v == ring;
    EXPECT_GT(magenta, 60);

    // Zoomed in far from it: the click brings it into view, zoom kept.
    wheel(window, 4, 850, 600);
    const pv_transform zoomed = PreviewTransform(window);
    ASSERT_LT(pv_pixel_x(zoomed, -300), 300) << "out of view before the click";
    click_finding();
    EXPECT_EQ(16.0, preview_view.zoom);
    const pv_transform shown = PreviewTransform(window);
    const pv_rect area = preview_area(c.right, c.bottom);
    EXPECT_GE(pv_pixel_x(shown, -300), area.left + 20);
    EXPECT_LT(pv_pixel_x(shown, -300), area.right - 20);
    EXPECT_GE(pv_pixel_y(shown, 500), area.top + 20);
    EXPECT_LT(pv_pixel_y(shown, 500), area.bottom - 20);
    EXPECT_TRUE(ring_seen(paint_into_bitmap(window, PaintWindow)));
}

} // namespace
