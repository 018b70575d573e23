// Tests of the top view: outlines of the box, the column and a patch
// placed by hand-worked transforms (yaw 45 among them), the hull's handling
// of repeated and collinear points, tool shapes left out, the order and
// greys after finish, and the height beneath a point.
#include "level/top_view.h"

#include "level_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

void expect_outline(const std::vector<lv_point2> &expected, const std::vector<lv_point2> &actual, double tolerance = 0)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(expected[i].x, actual[i].x, tolerance);
        EXPECT_NEAR(expected[i].y, actual[i].y, tolerance);
    }
}

// A placement at origin (ox, oy, oz), turned by pitch, yaw and roll in
// degrees and scaled, as the level reader builds it.
lv_transform placement(double ox, double oy, double oz, double pitch, double yaw, double roll, double scale = 1)
{
    const double origin[3] = {ox, oy, oz}, angles[3] = {pitch, yaw, roll};
    return lv_placement(origin, angles, scale);
}

// --- Outlines ---

TEST(LevelTopView, BoxColumnAndWedgeOutlines)
{
    const double corners[8][2] = {{32, 0}, {96, 0}, {128, 32}, {128, 96}, {96, 128}, {32, 128}, {0, 96}, {0, 32}};
    std::vector<face3> column;
    for (int i = 0; i < 8; i++)
        column.push_back(side_face(corners[i][0], corners[i][1], corners[(i + 1) % 8][0], corners[(i + 1) % 8][1]));
    column.push_back({{{0, 0, 256}, {0, 64, 256}, {64, 0, 256}}, "brick"});
    column.push_back({{{0, 0, -8}, {64, 0, -8}, {0, 64, -8}}, "brick"});
    std::vector<face3> wedge = {
        {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, "caulk"},      {{{0, 0, 0}, {0, 64, 0}, {0, 0, 64}}, "caulk"},
        {{{0, 64, 0}, {64, 64, 0}, {0, 64, 64}}, "caulk"},   {{{0, 0, 0}, {0, 0, 64}, {64, 0, 0}}, "caulk"},
        {{{0, 0, 64}, {0, 64, 64}, {128, 0, 0}}, "grass"},
    };
    struct row {
        const char *name;
        std::string text;
        std::vector<lv_point2> outline;
        double top;
    };
    const row rows[] = {
        {"box", brush_text(box_faces()), {{-32, 16}, {96, 16}, {96, 48}, {-32, 48}}, 128},
        {"column",
         brush_text(column),
         {{32, 0}, {96, 0}, {128, 32}, {128, 96}, {96, 128}, {32, 128}, {0, 96}, {0, 32}},
         256},
        {"wedge", brush_text(wedge), {{0, 0}, {128, 0}, {128, 64}, {0, 64}}, 64},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_top_view view;
        ASSERT_EQ(1u, lv_top_view_add(&view, parse_text(r.text), lv_identity));
        expect_outline(r.outline, outline_points(view, 0), 1e-9);
        EXPECT_EQ(r.top, view.outlines[0].top);
    }
}

TEST(LevelTopView, BoxPlacedAtYaw45)
{
    lv_top_view view;
    ASSERT_EQ(1u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), placement(1000, -500, 16, 0, 45, 0)));
    // (x, y) turns to c (x - y, x + y) with c = sqrt(2) / 2; the corner
    // (-32, 16) becomes the lowest, and the order stays counter-clockwise.
    const double c = std::sqrt(0.5);
    expect_outline({{1000 - 48 * c, -500 - 16 * c},
                    {1000 + 80 * c, -500 + 112 * c},
                    {1000 + 48 * c, -500 + 144 * c},
                    {1000 - 80 * c, -500 + 16 * c}},
                   outline_points(view, 0), 1e-9);
    EXPECT_NEAR(144, view.outlines[0].top, 1e-9);
    EXPECT_NEAR(1000 - 80 * c, view.outlines[0].min_x, 1e-9);
    EXPECT_NEAR(-500 + 144 * c, view.outlines[0].max_y, 1e-9);
}

TEST(LevelTopView, PlacementsTurnTheTopToo)
{
    // Pitch 90 lays the box's z along -x... its top is then its old x range
    // seen from above: forward (1,0,0) -> (0,0,-1), up (0,0,1) -> (1,0,0).
    lv_top_view view;
    ASSERT_EQ(1u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), placement(0, 0, 0, 90, 0, 0)));
    // z' = -x: the top is 32 (x = -32); x' = z: 0..128; y stays 16..48.
    expect_outline({{0, 16}, {128, 16}, {128, 48}, {0, 48}}, outline_points(view, 0), 1e-9);
    EXPECT_NEAR(32, view.outlines[0].top, 1e-9);
    // A scale of 2 about the placed map's origin, then yaw 90.
    ASSERT_EQ(1u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), placement(0, 0, 0, 0, 90, 0, 2)));
    // (x, y) -> 2 (-y, x): x' -96..-32, y' -64..192.
    expect_outline({{-96, -64}, {-32, -64}, {-32, 192}, {-96, 192}}, outline_points(view, 1), 1e-9);
    EXPECT_NEAR(256, view.outlines[1].top, 1e-9);
}

TEST(LevelTopView, PatchGivesOneOutlinePerCell)
{
    std::string text = "{\nmesh\n{\nconcrete\nlightmap_gray\n3 3 16 8\n";
    for (int r = 0; r < 3; r++) {
        text += "(\n";
        for (int c = 0; c < 3; c++)
            text += "v " + std::to_string(64 * c) + " " + std::to_string(64 * r) + " " + std::to_string(10 * r + c) +
                    " t 0 0 0 0\n";
        text += ")\n";
    }
    text += "}\n}\n";
    lv_top_view view;
    ASSERT_EQ(4u, lv_top_view_add(&view, parse_text(text), placement(100, 200, 5, 0, 0, 0)));
    // Cells in row order; each square counter-clockwise from its lowest-left
    // corner, its top the highest of its four points.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 2; c++) {
            SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
            double x = 100 + 64 * c, y = 200 + 64 * r;
            expect_outline({{x, y}, {x + 64, y}, {x + 64, y + 64}, {x, y + 64}}, outline_points(view, r * 2 + c));
            EXPECT_EQ(5 + 10 * (r + 1) + c + 1, view.outlines[r * 2 + c].top);
        }
}

TEST(LevelTopView, LeftOut)
{
    lv_top_view view;
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(brush_text(box_faces("clip"))), lv_identity));
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(brush_text(box_faces("sky_mp_crash"))), lv_identity));
    // A wall patch seen edge-on: every cell has no area from above.
    std::string wall = "{\nmesh\n{\nbrick\nlightmap_gray\n2 2 16 8\n(\nv 0 0 0\nv 64 0 0\n)\n(\nv 0 0 64\nv 64 0 64\n)\n}\n}\n";
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(wall), lv_identity));
    // A placement that is not finite makes nothing non-finite.
    lv_transform bad = lv_identity;
    bad.m[0][3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), bad));
    bad = lv_identity;
    bad.m[1][1] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), bad));
    // A placement that flattens the shape onto a line.
    bad = lv_identity;
    bad.m[1][1] = 0;
    EXPECT_EQ(0u, lv_top_view_add(&view, parse_text(brush_text(box_faces())), bad));
    EXPECT_TRUE(view.outlines.empty());
    EXPECT_TRUE(view.points.empty());
}

TEST(LevelTopView, HullDropsRepeatedAndCollinearPoints)
{
    struct row {
        const char *name;
        std::vector<lv_point2> in, out;
    };
    const row rows[] = {
        {"empty", {}, {}},
        {"one point", {{1, 2}}, {{1, 2}}},
        {"one point thrice", {{1, 2}, {1, 2}, {1, 2}}, {{1, 2}}},
        {"a line", {{0, 0}, {2, 2}, {1, 1}}, {{0, 0}, {2, 2}}},
        {"square given clockwise with its centre and a repeat",
         {{0, 0}, {0, 10}, {10, 10}, {5, 5}, {10, 0}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"midpoints of edges", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"near-equal points", {{0, 0}, {10, 0}, {10, 1e-7}, {10, 10}, {1e-7, 0}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"starts at the lowest, leftmost", {{5, -1}, {9, 3}, {1, 3}, {-3, -1}}, {{-3, -1}, {5, -1}, {9, 3}, {1, 3}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        expect_outline(r.out, lv_convex_hull(r.in), 1e-6);
    }
}

// --- Order, greys and the ground beneath ---

lv_shape flat_box(double x0, double y0, double x1, double y1, double top)
{
    lv_shape s;
    s.kind = LV_BRUSH;
    for (double x : {x0, x1})
        for (double y : {y0, y1})
            for (double z : {top - 8, top})
                s.points.push_back({x, y, z});
    return s;
}

TEST(LevelTopView, FinishOrdersByTopAndSetsGreys)
{
    lv_top_view view;
    // Added out of order; two share the top 50.
    lv_top_view_add(&view, flat_box(0, 0, 10, 10, 300), lv_identity);
    lv_top_view_add(&view, flat_box(20, 0, 30, 10, 50), lv_identity);
    lv_top_view_add(&view, flat_box(40, 0, 50, 10, -100), lv_identity);
    lv_top_view_add(&view, flat_box(60, 0, 70, 10, 50), lv_identity);
    lv_top_view_add(&view, flat_box(80, 0, 90, 10, 200), lv_identity);
    lv_top_view_finish(&view);
    ASSERT_EQ(5u, view.outlines.size());
    EXPECT_EQ(-100, view.low);
    EXPECT_EQ(300, view.high);
    struct expected {
        double top, first_x;
        int grey;
    };
    // 224 - round(128 * (top + 100) / 400): 50 -> 224 - 48, 200 -> 224 - 96.
    const expected order[] = {{-100, 40, 224}, {50, 20, 176}, {50, 60, 176}, {200, 80, 128}, {300, 0, 96}};
    for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE("outline " + std::to_string(i));
        EXPECT_EQ(order[i].top, view.outlines[i].top);
        EXPECT_EQ(order[i].first_x, outline_points(view, i)[0].x);
        EXPECT_EQ(order[i].grey, view.outlines[i].grey);
    }
    EXPECT_EQ(224, lv_grey(7, 7, 7));  // one height only
    EXPECT_EQ(160, lv_grey(0, -1, 1));
    EXPECT_EQ(224, lv_grey(-5, 0, 1));  // outside the range: clamped
    EXPECT_EQ(96, lv_grey(5, 0, 1));
}

TEST(LevelTopView, TopBeneathAPoint)
{
    lv_top_view view;
    lv_top_view_add(&view, flat_box(0, 0, 100, 100, 10), lv_identity);  // the floor
    lv_top_view_add(&view, flat_box(40, 40, 60, 60, 200), lv_identity);  // a tower on it
    lv_top_view_add(&view, parse_text(brush_text(box_faces())), placement(0, 0, 0, 0, 45, 0));
    lv_top_view_finish(&view);
    struct row {
        const char *name;
        double x, y;
        int found;
        double top;
    };
    const double c = std::sqrt(0.5);
    const row rows[] = {
        {"on the floor", 10, 90, 1, 10},
        {"on the tower", 50, 50, 1, 200},
        {"on the tower's edge", 60, 45, 1, 200},
        {"on the tower's corner", 40, 40, 1, 200},
        {"just off the tower", 60.001, 45, 1, 10},
        {"outside everything", 150, 50, 0, 0},
        {"below the floor", 50, -0.001, 0, 0},
        {"on the turned box", 0, 30, 1, 128},
        {"inside the turned box's bounds, outside it", -80 * c + 1, 144 * c - 1, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        double top = -1;
        EXPECT_EQ(r.found, lv_top_beneath(view, r.x, r.y, &top));
        if (r.found)
            EXPECT_EQ(r.top, top);
        else
            EXPECT_EQ(-1, top);
    }
}

// A diamond (a square turned by 45 degrees) round (cx, cy), its corners r away.
lv_shape diamond(double cx, double cy, double r, double top)
{
    lv_shape s;
    s.kind = LV_BRUSH;
    for (double z : {top - 8, top})
        for (const lv_point2 &p : {lv_point2{cx + r, cy}, lv_point2{cx, cy + r}, lv_point2{cx - r, cy}, lv_point2{cx, cy - r}})
            s.points.push_back({p.x, p.y, z});
    return s;
}

// The box x 0..100, y 0..50: which shapes lie at least partly inside it.
TEST(LevelTopView, TallestInsideABox)
{
    struct row {
        const char *name;
        lv_shape shape;
        int found;  // whether the shape counts (it is the only one, or the tallest)
    };
    const row rows[] = {
        {"wholly inside", flat_box(10, 10, 20, 20, 300), 1},
        {"round the whole box", flat_box(-10, -10, 110, 60, 300), 1},
        {"over one corner", flat_box(90, 40, 130, 70, 300), 1},
        {"touching an edge from outside", flat_box(100, 0, 120, 50, 300), 0},
        {"touching a corner from outside", flat_box(100, 50, 120, 70, 300), 0},
        {"wholly outside", flat_box(200, 0, 220, 50, 300), 0},
        {"a diamond whose bounds overlap a corner, but not its body", diamond(120, 70, 28, 300), 0},
        {"a diamond reaching over the corner", diamond(120, 70, 42, 300), 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_top_view view;
        lv_top_view_add(&view, flat_box(0, 0, 100, 50, 10), lv_identity);  // the ground, inside
        lv_top_view_add(&view, r.shape, lv_identity);
        lv_top_view_finish(&view);
        double top = -1;
        EXPECT_EQ(1, lv_tallest_inside(view, 0, 0, 100, 50, &top));
        EXPECT_EQ(r.found ? 300 : 10, top);
    }
    lv_top_view empty;
    double top = -1;
    EXPECT_EQ(0, lv_tallest_inside(empty, 0, 0, 100, 50, &top));
    EXPECT_EQ(-1, top);
}

} // namespace
