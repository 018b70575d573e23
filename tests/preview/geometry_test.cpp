// Tests of the preview's geometry: the worked numbers of the default path,
// the frame, the scale's degenerate cases, arrow lookup and heads, and
// defined results for extreme inputs (run under the sanitizers).
#include "preview/geometry.h"

#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "table_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct defaults_fixture : testing::Test {
    pv_geometry g;
    void SetUp() override
    {
        init_hp();
        ASSERT_NE(0, hp_create());
    }
    const pv_arrow *arrow_from(int node) const
    {
        for (int i = 0; i < g.arrow_count; i++)
            if (g.arrows[i].node == node)
                return &g.arrows[i];
        return nullptr;
    }
};

void expect_rect(const pv_rect &expected, const pv_rect &actual)
{
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

void expect_point(pv_point expected, pv_point actual)
{
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
}

// --- The default path at the default window size ---

using PreviewDefaults = defaults_fixture;

TEST_F(PreviewDefaults, BoxSpansTheApproachStartsAndTheCrashEnd)
{
    int32_t min_x = 7, max_x = 7, min_y = 7, max_y = 7;
    hp_node_coord_limits(hp, nodes, min_x, max_x, min_y, max_y);
    EXPECT_EQ(-1400, min_x);
    EXPECT_EQ(1100, max_x);
    EXPECT_EQ(-1400, min_y);
    EXPECT_EQ(1400, max_y);

}

TEST_F(PreviewDefaults, WorkedExampleAt884x612)
{
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);

    expect_rect({407, 94, 830, 517}, g.frame);
    EXPECT_TRUE(g.frame_drawn);

    ASSERT_EQ(29, g.circle_count);
    for (int i = 0; i < 29; i++)
        EXPECT_EQ(i, g.circles[i].node);
    EXPECT_STREQ("heli_path_circle1", nodes[0].targetname);
    expect_rect({748, 167, 758, 177}, g.circles[0].box);
    // The first node of the west approach: the third "heli_start".
    EXPECT_STREQ("heli_start", nodes[19].targetname);
    EXPECT_EQ(-1400, nodes[19].x);
    expect_rect({318, 301, 328, 311}, g.circles[19].box);

    // Every node but the approach centre, the crash end and the four leave
    // nodes names a target that exists.
    EXPECT_EQ(23, g.arrow_count);
    const pv_arrow *first = arrow_from(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&g.arrows[0], first);
    EXPECT_EQ(1, first->target);
    expect_point({753, 171}, first->from);  // one pixel above the circle's centre (753, 172)
    expect_point({618, 115}, first->to);
    expect_point({628, 114}, first->corner1);
    expect_point({624, 123}, first->corner2);

    const pv_arrow *west = arrow_from(19);
    ASSERT_NE(nullptr, west);
    EXPECT_EQ(20, west->target);
    expect_point({322, 306}, west->from);  // the circle is centred on (323, 306)
}

TEST_F(PreviewDefaults, ArrowsInTableOrderToTheFirstNamedNode)
{
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    int previous = -1;
    for (int i = 0; i < g.arrow_count; i++) {
        const pv_arrow &a = g.arrows[i];
        SCOPED_TRACE("arrow from entry " + std::to_string(a.node));
        EXPECT_GT(a.node, previous);
        previous = a.node;
        EXPECT_STREQ(nodes[a.node].target, nodes[a.target].targetname);
        for (int j = 0; j < a.target; j++)
            EXPECT_STRNE(nodes[a.node].target, nodes[j].targetname);
    }
}

// A circle's centre and its node's arrow ends differ by at most one pixel.
TEST_F(PreviewDefaults, CircleCentresWithinOnePixelOfArrowEnds)
{
    for (int32_t width : {884, 1200, 500, 311}) {
        for (int32_t height : {612, 400, 21, 1000}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            preview_geometry(hp, nodes, width, height, struct_arrow, &g);
            for (int i = 0; i < g.arrow_count; i++) {
                const pv_arrow &a = g.arrows[i];
                for (auto end : {std::make_pair(a.node, a.from), std::make_pair(a.target, a.to)}) {
                    const pv_rect &box = g.circles[end.first].box;
                    EXPECT_LE(std::abs(box.left + 5 - end.second.x), 1);
                    EXPECT_LE(std::abs(box.top + 5 - end.second.y), 1);
                }
            }
        }
    }
}

// --- Frame ---

TEST(PreviewFrame, CornersInEitherOrderGiveTheSameFrame)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    struct order {
        const char *name;
        int32_t x1, y1, x2, y2;
    };
    // Asymmetric corners, so a swapped axis would show.
    const order orders[] = {
        {"x1 < x2, y1 < y2", -700, -300, 900, 1200},
        {"x1 > x2, y1 < y2", 900, -300, -700, 1200},
        {"x1 < x2, y1 > y2", -700, 1200, 900, -300},
        {"x1 > x2, y1 > y2", 900, 1200, -700, -300},
    };
    pv_geometry first, g;
    preview_geometry(corners(-700, -300, 900, 1200), nodes, 884, 612, struct_arrow, &first);
    EXPECT_TRUE(first.frame_drawn);
    EXPECT_LT(first.frame.left, first.frame.right);
    EXPECT_LT(first.frame.top, first.frame.bottom);
    for (const order &o : orders) {
        SCOPED_TRACE(o.name);
        preview_geometry(corners(o.x1, o.y1, o.x2, o.y2), nodes, 884, 612, struct_arrow, &g);
        expect_rect(first.frame, g.frame);
        EXPECT_TRUE(g.frame_drawn);
    }
}

TEST(PreviewFrame, EmptyTableFramesTheCornersAlone)
{
    table_builder t;
    t.add("free", 50000, 50000, "", 0);  // a free entry is never read
    // Away from the origin, so a box started at 0 would show.
    hp_settings s = corners(500, 250, 300, 350);
    int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    hp_node_coord_limits(s, t.table, min_x, max_x, min_y, max_y);
    EXPECT_EQ(300, min_x);
    EXPECT_EQ(500, max_x);
    EXPECT_EQ(250, min_y);
    EXPECT_EQ(350, max_y);

    // W = 400 and H = 592 over 200 x 100 units: s = min(2, 5.92) = 2,
    // tx = -400, ty = -300.
    pv_geometry g;
    preview_geometry(s, t.table, 710, 612, struct_arrow, &g);
    expect_rect({300, 206, 700, 406}, g.frame);
    EXPECT_TRUE(g.frame_drawn);
    EXPECT_EQ(0, g.circle_count);
    EXPECT_EQ(0, g.arrow_count);
}

// --- Drawing areas of zero or negative size, and scales that are not finite ---

struct area_case {
    const char *name;
    hp_settings settings;
    int32_t width, height;
    pv_rect frame;
    bool frame_drawn;
    pv_point node_centre;  // circle centre of the node at the box's midpoint
};

TEST(PreviewArea, ZeroNegativeAndUnscalableAreas)
{
    // Corners 200 x 100 units around the origin, a node at the midpoint.
    hp_settings wide = corners(-100, -50, 100, 50);
    const area_case cases[] = {
        // W = 0, H = 0: scale 0, everything on the centre (300, 10).
        {"zero area", wide, 310, 20, {300, 10, 300, 10}, false, {300, 10}},
        // W = 0, H = 592: kx = 0 < ky, scale 0.
        {"zero width", wide, 310, 612, {300, 306, 300, 306}, false, {300, 306}},
        // W = -11 (mx = 295), H = 592: kx = -0.055 is the smaller; mirrored,
        // left X(-100) = trunc(300.5), right X(100) = trunc(289.5).
        {"negative width", wide, 299, 612, {300, 308, 289, 303}, false, {295, 306}},
        // W = -310, H = -20 (mx = 145, my = 0): kx = -1.55 < ky = -0.2.
        {"negative both", wide, 0, 0, {300, 77, -10, -77}, false, {145, 0}},
        // Both extents zero over a positive area: no finite scale, all on the centre.
        {"single point", corners(5, 5, 5, 5), 884, 612, {587, 306, 587, 306}, false, {587, 306}},
        // dx = 0 with W = 0 makes kx NaN, so ky = 592 / 100 decides.
        {"zero extent, zero width", corners(0, -50, 0, 50), 310, 612, {300, 10, 300, 602}, false, {300, 306}},
        // dy = 0 with H = 0 makes ky NaN, which decides: no finite scale,
        // all on (587, 10), although kx = 5.74 is finite.
        {"zero extent, zero height", corners(-50, 0, 50, 0), 884, 20, {587, 10, 587, 10}, false, {587, 10}},
        // dy = 0 with H = -10 makes ky -inf: no finite scale, all on (587, 5).
        {"zero extent, negative height", corners(-50, 0, 50, 0), 884, 10, {587, 5, 587, 5}, false, {587, 5}},
    };
    for (const area_case &c : cases) {
        SCOPED_TRACE(c.name);
        table_builder t;
        int32_t mid_x = (c.settings.x1 + c.settings.x2) / 2, mid_y = (c.settings.y1 + c.settings.y2) / 2;
        t.add("mid", mid_x, mid_y, "corner");
        t.add("corner", c.settings.x1, c.settings.y1, "mid");
        pv_geometry g;
        preview_geometry(c.settings, t.table, c.width, c.height, struct_arrow, &g);
        expect_rect(c.frame, g.frame);
        EXPECT_EQ(c.frame_drawn, g.frame_drawn);
        ASSERT_EQ(2, g.circle_count);
        expect_rect({c.node_centre.x - 5, c.node_centre.y - 5, c.node_centre.x + 5, c.node_centre.y + 5},
                    g.circles[0].box);
        EXPECT_EQ(2, g.arrow_count);
    }
}

TEST(PreviewArea, NegativeWidthHalvesTowardZeroOnTheDefaults)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    // W = -11: mx = 300 + (-5) = 295. The approach centre, at x + tx = 150,
    // lands at a = trunc(-0.66) = 0.
    preview_geometry(hp, nodes, 299, 612, struct_arrow, &g);
    EXPECT_STREQ("heli_path_approach_center", nodes[9].targetname);
    expect_rect({290, 301, 300, 311}, g.circles[9].box);
    EXPECT_GT(g.frame.left, g.frame.right);
    EXPECT_FALSE(g.frame_drawn);
}

// --- Arrows ---

TEST(PreviewArrow, CoincidentEndsOpenTheHeadToTheLeft)
{
    table_builder t;
    t.add("a", -100, 0, "b");
    t.add("b", 100, 0);
    pv_geometry g;
    // Zero area: both ends fall on (300, 10), theta = atan2(0, 0) = 0.
    preview_geometry(corners(-100, -50, 100, 50), t.table, 310, 20, struct_arrow, &g);
    ASSERT_EQ(1, g.arrow_count);
    const pv_arrow &a = g.arrows[0];
    expect_point({300, 10}, a.from);
    expect_point({300, 10}, a.to);
    // L cos(-0.5) = 9.15 and L sin(-0.5) = -5: corners 9 pixels left of the tip.
    expect_point({291, 15}, a.corner1);
    expect_point({291, 5}, a.corner2);
}

TEST(PreviewArrow, StylesWithAngleZeroDrawNothing)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    struct style_case {
        const char *name;
        arrow_style style;
        int arrows;
    };
    const style_case cases[] = {
        {"editor's style", struct_arrow, 23},
        {"angle 0", {10, 0.0f}, 0},
        {"angle -0", {10, -0.0f}, 0},
        {"tiny angle", {10, 1e-30f}, 23},
        {"wide, width 0", {0, 2.0f}, 23},
    };
    pv_geometry g;
    for (const style_case &c : cases) {
        SCOPED_TRACE(c.name);
        preview_geometry(hp, nodes, 884, 612, c.style, &g);
        EXPECT_EQ(c.arrows, g.arrow_count);
        EXPECT_EQ(29, g.circle_count);
    }
    // Width 0: both corners sit on the tip.
    preview_geometry(hp, nodes, 884, 612, {0, 2.0f}, &g);
    expect_point(g.arrows[0].to, g.arrows[0].corner1);
    expect_point(g.arrows[0].to, g.arrows[0].corner2);
}

TEST(PreviewArrow, TargetsResolveInTheGivenTable)
{
    table_builder t;
    int from = t.add("from", 0, 0, "dup");
    t.add("dup", 10, 0, "", 0);      // free: not a match
    t.add("dup", 20, 0, "", 2);      // used is not exactly 1: not a node
    int first = t.add("dup", 30, 0);  // the first used match
    t.add("dup", 40, 0);
    int lonely = t.add("lonely", 50, 0, "");
    int lost = t.add("lost", 60, 0, "nobody");
    int to_free = t.add("to-free", 70, 0, "free-name");
    t.add("free-name", 80, 0, "", 0);
    hp_clear_nodes();  // the global table knows none of these names

    pv_geometry g;
    preview_geometry(corners(-100, -100, 100, 100), t.table, 884, 612, struct_arrow, &g);
    ASSERT_EQ(1, g.arrow_count);
    EXPECT_EQ(from, g.arrows[0].node);
    EXPECT_EQ(first, g.arrows[0].target);
    // Nodes without an arrow still get their circle; entries not used get none.
    std::vector<int> circled;
    for (int i = 0; i < g.circle_count; i++)
        circled.push_back(g.circles[i].node);
    EXPECT_EQ((std::vector<int>{from, first, first + 1, lonely, lost, to_free}), circled);
}

TEST(PreviewArrow, NamesAreReadWithinTheirBytes)
{
    table_builder t;
    t.add("x", 0, 0);
    t.add("y", 10, 10);
    // Names that fill all 32 bytes with no terminator still match each other.
    std::memset(t.table[0].target, 'n', HP_NAME_SIZE);
    std::memset(t.table[1].targetname, 'n', HP_NAME_SIZE);
    pv_geometry g;
    preview_geometry(corners(0, 0, 10, 10), t.table, 884, 612, struct_arrow, &g);
    ASSERT_EQ(1, g.arrow_count);
    EXPECT_EQ(1, g.arrows[0].target);
}

// --- Extreme inputs: defined results, no undefined behaviour ---

TEST(PreviewExtremes, FullRangeCornersMapIntoTheArea)
{
    table_builder t;
    t.add("low", INT_MIN, INT_MIN, "high");
    t.add("high", INT_MAX, INT_MAX, "low");
    pv_geometry g;
    // dx = dy = 2^32 - 1, tx = ty = 1; s = 574 / (2^32 - 1).
    preview_geometry(corners(INT_MIN, INT_MAX, INT_MAX, INT_MIN), t.table, 884, 612, struct_arrow, &g);
    // trunc(300.00000007), trunc(874.00000007), trunc(18.99999993), trunc(592.99999993)
    expect_rect({300, 18, 874, 592}, g.frame);
    EXPECT_TRUE(g.frame_drawn);
    ASSERT_EQ(2, g.arrow_count);
    expect_point({300, 592}, g.arrows[0].from);
    expect_point({874, 18}, g.arrows[0].to);
}

TEST(PreviewExtremes, PointsBeyondTheRangeAreClamped)
{
    table_builder t;
    t.add("far", 1, 1);
    pv_geometry g;
    // One unit over the largest client area: W = 2147483337 = s, mx = 1073741968,
    // my = 1073741823; X(1) = mx + s leaves the range.
    preview_geometry(corners(0, 0, 1, 1), t.table, INT_MAX, INT_MAX, struct_arrow, &g);
    expect_rect({1073741968, 1073741823 - 2147483337, INT_MAX, 1073741823}, g.frame);
    EXPECT_TRUE(g.frame_drawn);
    // The circle keeps its 10 x 10 box, its centre clamped 5 inside the range.
    expect_rect({INT_MAX - 10, 1073741823 - 2147483337 - 5, INT_MAX, 1073741823 - 2147483337 + 5},
                g.circles[0].box);
}

TEST(PreviewExtremes, HeadsOfExtremeStylesAreDefined)
{
    table_builder t;
    t.add("a", 0, 0, "b");
    t.add("b", 10, 0);
    hp_settings s = corners(0, -5, 10, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    pv_geometry g;
    for (float angle : {nan, inf, -inf}) {
        SCOPED_TRACE(angle);
        preview_geometry(s, t.table, 884, 612, {10, angle}, &g);
        ASSERT_EQ(1, g.arrow_count);
        // L is NaN, and a NaN converts to 0: both corners on the tip.
        expect_point(g.arrows[0].to, g.arrows[0].corner1);
        expect_point(g.arrows[0].to, g.arrows[0].corner2);
    }
    // A near-zero apex with the widest base: L cos(theta - h) is about 2e39
    // and converts to INT_MAX; the arrow points right, so theta = 0.
    preview_geometry(s, t.table, 884, 612, {INT_MAX, 1e-30f}, &g);
    ASSERT_EQ(1, g.arrow_count);
    const pv_arrow &a = g.arrows[0];
    EXPECT_EQ(a.to.x - INT_MAX, a.corner1.x);
    EXPECT_EQ(a.to.x - INT_MAX, a.corner2.x);
    // L sin(-h) = -width / 2 = -1073741823.5 truncates to -1073741823.
    EXPECT_EQ(a.to.y + 1073741823, a.corner1.y);
    EXPECT_EQ(a.to.y - 1073741823, a.corner2.y);
}

// Every combination of extreme corners, node positions, client sizes and
// styles: nothing here may trip the sanitizers, and the invariants hold.
TEST(PreviewExtremes, GridOfExtremesKeepsTheInvariants)
{
    const int32_t coords[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    const int32_t sizes[] = {INT_MIN, -1, 0, 19, 20, 21, 309, 310, 311, 884, 65535, INT_MAX};
    const arrow_style styles[] = {struct_arrow, {INT_MIN, 1.0f}, {INT_MAX, 3.14159274f}, {10, -1.0f}};
    pv_geometry g;
    for (int32_t c1 : coords) {
        for (int32_t c2 : coords) {
            table_builder t;
            t.add("a", c1, c2, "b");
            t.add("b", c2, c1, "a");
            t.add("c", c1, c1, "c");
            hp_settings s = corners(c2, c2, c1, c1);
            for (int32_t w : sizes) {
                for (int32_t h : sizes) {
                    for (const arrow_style &style : styles) {
                        preview_geometry(s, t.table, w, h, style, &g);
                        ASSERT_EQ(3, g.circle_count);
                        ASSERT_EQ(3, g.arrow_count);
                        ASSERT_EQ(g.frame.right > g.frame.left && g.frame.bottom > g.frame.top, g.frame_drawn);
                        for (int i = 0; i < g.circle_count; i++) {
                            ASSERT_EQ(10, (int64_t)g.circles[i].box.right - g.circles[i].box.left);
                            ASSERT_EQ(10, (int64_t)g.circles[i].box.bottom - g.circles[i].box.top);
                        }
                    }
                }
            }
        }
    }
}

// --- The view: zoom and pan ---

// The same frame, circles and arrows.
void expect_same_geometry(const pv_geometry &a, const pv_geometry &b)
{
    expect_rect(a.frame, b.frame);
    EXPECT_EQ(a.frame_drawn, b.frame_drawn);
    ASSERT_EQ(a.circle_count, b.circle_count);
    for (int i = 0; i < a.circle_count; i++) {
        EXPECT_EQ(a.circles[i].node, b.circles[i].node);
        expect_rect(a.circles[i].box, b.circles[i].box);
    }
    ASSERT_EQ(a.arrow_count, b.arrow_count);
    for (int i = 0; i < a.arrow_count; i++) {
        const pv_arrow &p = a.arrows[i], &q = b.arrows[i];
        EXPECT_EQ(p.node, q.node);
        EXPECT_EQ(p.target, q.target);
        for (auto pair : {std::make_pair(p.from, q.from), std::make_pair(p.to, q.to),
                          std::make_pair(p.corner1, q.corner1), std::make_pair(p.corner2, q.corner2)})
            expect_point(pair.first, pair.second);
    }
}

// The distance between two circles' centres.
double circle_distance(const pv_geometry &g, int a, int b)
{
    double dx = (double)g.circles[a].box.left - g.circles[b].box.left;
    double dy = (double)g.circles[a].box.top - g.circles[b].box.top;
    return std::sqrt(dx * dx + dy * dy);
}

TEST_F(PreviewDefaults, ZoomingAboutAPointKeepsItsWorldPointThere)
{
    pv_transform fit = preview_transform(hp, nodes, 884, 612, pv_fit);
    struct row {
        const char *name;
        double px, py;
        int steps;
        double zoom;  // expected
    } rows[] = {
        {"one step in at the first circle node", 753, 172, 1, 2},
        {"one step in at the preview's corner", 300, 0, 1, 2},
        {"three steps in off centre", 500.5, 400.25, 3, 8},
        {"one step out", 600, 200, -1, 0.5},
        {"far in stops at the largest zoom", 618, 306, 40, 4096},
        {"far out stops at the smallest zoom", 618, 306, -40, 0.125},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pv_view v = pv_zoom_about(fit, r.steps, r.px, r.py);
        EXPECT_EQ(r.zoom, v.zoom);
        pv_transform zoomed = preview_transform(hp, nodes, 884, 612, v);
        lv_point2 a = pv_world_at(fit, r.px, r.py), b = pv_world_at(zoomed, r.px, r.py);
        EXPECT_NEAR(a.x, b.x, 1e-9 * (1 + std::fabs(a.x)));
        EXPECT_NEAR(a.y, b.y, 1e-9 * (1 + std::fabs(a.y)));
        EXPECT_NEAR(r.px, pv_pixel_x(zoomed, a.x), 1e-6);
        EXPECT_NEAR(r.py, pv_pixel_y(zoomed, a.y), 1e-6);
        EXPECT_EQ(fit.fit * r.zoom, pv_scale(zoomed));
        // Distances on screen are the world's times the scale (circles lie
        // on whole pixels).
        pv_geometry after;
        preview_geometry(hp, nodes, 884, 612, struct_arrow, v, &after);
        double world = std::hypot((double)nodes[0].x - nodes[19].x, (double)nodes[0].y - nodes[19].y);
        if (r.zoom <= 8) {
            EXPECT_NEAR(world * fit.fit * r.zoom, circle_distance(after, 0, 19), 3.0);
        }
    }
}

TEST_F(PreviewDefaults, InAndOutAgainIsTheFitExactly)
{
    pv_transform fit = preview_transform(hp, nodes, 884, 612, pv_fit);
    pv_view v = pv_zoom_about(fit, 1, 753, 172);
    v = pv_zoom_about(preview_transform(hp, nodes, 884, 612, v), 2, 401, 77);
    v = pv_zoom_about(preview_transform(hp, nodes, 884, 612, v), -2, 401, 77);
    v = pv_zoom_about(preview_transform(hp, nodes, 884, 612, v), -1, 753, 172);
    EXPECT_TRUE(pv_is_fit(v)) << v.zoom << " " << v.pan_x << " " << v.pan_y;
    pv_geometry a, b;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &a);
    preview_geometry(hp, nodes, 884, 612, struct_arrow, v, &b);
    expect_same_geometry(a, b);
    EXPECT_FALSE(pv_is_fit(pv_pan(pv_fit, 1, 0)));
    EXPECT_FALSE(pv_is_fit({2, 0, 0}));
}

TEST_F(PreviewDefaults, PanningMovesEveryPixelByThePan)
{
    // Away from the fit, whole pixels of pan move every pixel that far.
    pv_geometry a, b;
    pv_view zoomed = {2, -300, -100};
    preview_geometry(hp, nodes, 884, 612, struct_arrow, zoomed, &a);
    preview_geometry(hp, nodes, 884, 612, struct_arrow, pv_pan(zoomed, 37, -12), &b);
    // Pixels convert toward zero: the promise holds where they are not
    // negative, as in the preview area.
    auto moved = [](pv_point p, pv_point q) {
        if (p.x >= 0 && p.y >= 12 && q.x >= 0 && q.y >= 0)
            expect_point({p.x + 37, p.y - 12}, q);
        return p.x >= 0 && p.y >= 12;
    };
    int checked = 0;
    checked += moved({a.frame.left, a.frame.top}, {b.frame.left, b.frame.top});
    checked += moved({a.frame.right, a.frame.bottom}, {b.frame.right, b.frame.bottom});
    for (int i = 0; i < a.circle_count; i++)
        checked += moved({a.circles[i].box.left, a.circles[i].box.top}, {b.circles[i].box.left, b.circles[i].box.top});
    for (int i = 0; i < a.arrow_count; i++) {
        checked += moved(a.arrows[i].from, b.arrows[i].from);
        checked += moved(a.arrows[i].corner2, b.arrows[i].corner2);
    }
    EXPECT_GT(checked, 40);
}

TEST_F(PreviewDefaults, BringingIntoViewCentresAPointOutsideOnly)
{
    pv_rect area = preview_area(884, 612);
    expect_rect({300, 0, 884, 612}, area);
    pv_transform fit = preview_transform(hp, nodes, 884, 612, pv_fit);
    pv_view in = pv_zoom_about(fit, 3, 753, 172);
    pv_transform zoomed = preview_transform(hp, nodes, 884, 612, in);
    // The first circle node stays under the mouse: already in view.
    pv_view same = pv_bring_into_view(zoomed, nodes[0].x, nodes[0].y, area, 20);
    EXPECT_EQ(in.pan_x, same.pan_x);
    EXPECT_EQ(in.pan_y, same.pan_y);
    // The west approach's start lies far off to the left: moved to the centre.
    pv_view moved = pv_bring_into_view(zoomed, nodes[19].x, nodes[19].y, area, 20);
    EXPECT_EQ(8, moved.zoom);
    pv_transform t = preview_transform(hp, nodes, 884, 612, moved);
    EXPECT_NEAR(592, pv_pixel_x(t, nodes[19].x), 1.0);
    EXPECT_NEAR(306, pv_pixel_y(t, nodes[19].y), 1.0);
}

TEST(PreviewView, ClipSegmentToARectangle)
{
    const pv_rect r = {300, 0, 884, 612};
    struct row {
        const char *name;
        pv_point a, b;
        bool kept;
        pv_point ea, eb;
    } rows[] = {
        {"inside stays exactly", {400, 100}, {500, 300}, true, {400, 100}, {500, 300}},
        {"from far left", {-1000000000, 306}, {600, 306}, true, {300, 306}, {600, 306}},
        {"through both sides", {0, 0}, {1184, 612}, true, {300, 155}, {884, 456}},
        {"all left", {0, 0}, {299, 600}, false, {}, {}},
        {"along an edge", {300, -50}, {300, 50}, true, {300, 0}, {300, 50}},
        {"a point inside", {301, 1}, {301, 1}, true, {301, 1}, {301, 1}},
        {"the int32 extremes", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, true, {300, 300}, {612, 612}},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        pv_point a = t.a, b = t.b;
        ASSERT_EQ(t.kept, pv_clip_segment(&a, &b, r));
        if (t.kept) {
            EXPECT_NEAR(t.ea.x, a.x, 1);
            EXPECT_NEAR(t.ea.y, a.y, 1);
            EXPECT_NEAR(t.eb.x, b.x, 1);
            EXPECT_NEAR(t.eb.y, b.y, 1);
        }
    }
}

TEST_F(PreviewDefaults, NodesUnderAPointTopmostFirst)
{
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    int found[8];
    // The loop start and the approach centre share the pixel (618, 306); the
    // centre is later in the table, so drawn on top.
    // The loop start, the approach centre and the crash start share the
    // pixel (618, 306); the later in the table lies on top.
    ASSERT_STREQ("heli_loop_start", nodes[8].targetname);
    ASSERT_STREQ("heli_path_approach_center", nodes[9].targetname);
    ASSERT_STREQ("heli_crash_start", nodes[23].targetname);
    ASSERT_EQ(3, preview_nodes_at(g, 618, 306, found, 8));
    EXPECT_EQ(23, found[0]);
    EXPECT_EQ(9, found[1]);
    EXPECT_EQ(8, found[2]);
    EXPECT_EQ(1, preview_nodes_at(g, 618, 306, found, 1));
    EXPECT_EQ(23, found[0]);
    // Six pixels from the first circle's centre still touch it; seven do not.
    ASSERT_EQ(1, preview_nodes_at(g, 753 + 6, 172, found, 8));
    EXPECT_EQ(0, found[0]);
    EXPECT_EQ(0, preview_nodes_at(g, 753 + 7, 172, found, 8));
    EXPECT_EQ(0, preview_nodes_at(g, 753 + 5, 172 + 5, found, 8));
}

// Any view, however odd, gives defined pixels: the zoom is held to its
// limits, and a pan that is not finite is dropped.
TEST_F(PreviewDefaults, OddViewsStayDefined)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const pv_view views[] = {{nan, 0, 0}, {0, 0, 0}, {-4, 1, 1}, {inf, 0, 0}, {1, nan, inf}, {4096, 1e300, -1e300},
                             {4096, 0, 0}};
    for (const pv_view &v : views) {
        preview_geometry(hp, nodes, 884, 612, struct_arrow, v, &g);
        ASSERT_EQ(29, g.circle_count);
        pv_transform t = preview_transform(hp, nodes, 884, 612, v);
        EXPECT_GE(t.view.zoom, 0.125);
        EXPECT_LE(t.view.zoom, 4096);
        EXPECT_TRUE(std::isfinite(t.view.pan_x) && std::isfinite(t.view.pan_y));
    }
}

} // namespace
