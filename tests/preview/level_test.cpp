// Tests of the level beneath the preview: outlines land on the pixels the
// frame and the arrows use, are clipped to the frame and thinned, and the
// SVG carries exactly the pixel polygons, before the frame.
#include "preview/geometry.h"
#include "preview/svg.h"

#include "level/top_view.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An outline straight from world points (the hull of them), with a top.
void add_outline(lv_top_view *view, const std::vector<lv_point2> &points, double top)
{
    // Giving each point twice, at top - 1 and at top, makes a slab one unit thick whose highest z
    // is exactly top. The identity transform leaves x and y as the test wrote them, so the
    // expected pixels can be worked out by hand from the outline.
    lv_shape s;
    s.kind = LV_BRUSH;
    for (const lv_point2 &p : points)
        for (double z : {top - 1, top})
            s.points.push_back({p.x, p.y, z});
    lv_top_view_add(view, s, lv_identity);
}

std::vector<pv_point> polygon_points(const pv_level &level, size_t index)
{
    // at() throws for a bad index, which fails the running test, but first and count are taken as
    // they are. The polygons keep no points of their own: each is a run of count entries in
    // level.points, starting at first.
    const pv_level_polygon &p = level.polygons.at(index);
    return std::vector<pv_point>(level.points.begin() + (long)p.first, level.points.begin() + (long)(p.first + p.count));
}

void expect_polygon(const std::vector<pv_point> &expected, const std::vector<pv_point> &actual)
{
    // Strict comparison: the starting point counts too. ASSERT leaves only this helper, so the
    // caller goes on after a mismatch in size; the check is still needed here because the loop
    // indexes both lists with one i.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].x, actual[i].x) << "point " << i;
        EXPECT_EQ(expected[i].y, actual[i].y) << "point " << i;
    }
}

// The same points in the same cyclic order, from any start: clipping may
// start a polygon elsewhere.
void expect_same_cycle(const std::vector<pv_point> &expected, const std::vector<pv_point> &actual)
{
    // Tries each rotation of actual against expected. The direction still matters, since a
    // reversed polygon matches no rotation. Two empty lists give no rotation to try and end in the
    // failure below, so callers check for an empty result themselves.
    ASSERT_EQ(expected.size(), actual.size());
    size_t n = actual.size();
    for (size_t shift = 0; shift < n; shift++) {
        bool same = true;
        for (size_t i = 0; i < n && same; i++)
            same = expected[i].x == actual[(i + shift) % n].x && expected[i].y == actual[(i + shift) % n].y;
        if (same)
            return;
    }
    // Reached only when no rotation matched. The actual points go into the message, because no
    // single index can be named as the wrong one.
    std::string text;
    for (const pv_point &q : actual)
        text += " " + std::to_string(q.x) + "," + std::to_string(q.y);
    ADD_FAILURE() << "not the expected cycle:" << text;
}

// Corners -100 -50 .. 100 50 in a 710 x 612 client: scale 2, the world's
// origin at pixel (500, 306), the frame 300 206 .. 700 406.
struct small_preview {
    table_builder t;
    // The corners give a frame 200 x 100 units, drawn 400 x 200 pixels. A world point (x, y)
    // therefore lands on pixel (500 + 2x, 306 - 2y), with y turned over; the expected pixels in
    // the tests using this fixture follow from that.
    hp_settings settings = corners(-100, -50, 100, 50);
    small_preview()
    {
        // Only a names a target, so there is one arrow, from the middle of the frame to its top
        // right corner. The nodes b and c sit exactly on opposite corners.
        t.add("a", 0, 0, "b");
        t.add("b", 100, 50);
        t.add("c", -100, -50);
    }
};

TEST(PreviewLevel, SamePixelsAsTheFrameAndTheArrows)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-100, -50}, {100, -50}, {100, 50}, {-100, 50}}, 10);
    add_outline(&view, {{10.25, 0.3}, {40.6, -0.7}, {20.1, 30.45}}, 20);
    // The greys checked below depend on the range of tops: the lowest outline gets 224 and the
    // highest 96. The tests that skip this call look only at where a single outline lands.
    lv_top_view_finish(&view);
    pv_level level;
    preview_level(p.settings, p.t.table, 710, 612, view, &level);
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    ASSERT_TRUE(g.frame_drawn);
    ASSERT_EQ(2u, level.polygons.size());
    // The corners' outline is the frame itself.
    expect_polygon({{g.frame.left, g.frame.bottom}, {g.frame.right, g.frame.bottom}, {g.frame.right, g.frame.top},
                    {g.frame.left, g.frame.top}},
                   polygon_points(level, 0));
    // The same corners again as plain numbers. The comparison with g.frame alone would still pass
    // if both functions were shifted by the same amount.
    expect_polygon({{300, 406}, {700, 406}, {700, 206}, {300, 206}}, polygon_points(level, 0));
    // 500 + 2 x and 306 - 2 y, truncated: 581.2 -> 581, 307.4 -> 307, 245.1 -> 245.
    expect_polygon({{581, 307}, {540, 245}, {520, 305}}, polygon_points(level, 1));
    // The polygons come out in order of their tops, so index 0 is the outline with top 10 and
    // index 1 the one with top 20.
    EXPECT_EQ(224, level.polygons[0].grey);
    EXPECT_EQ(96, level.polygons[1].grey);

    // A level vertex at a node lands on its arrow's end.
    ASSERT_EQ(1, g.arrow_count);
    lv_top_view at_nodes;
    add_outline(&at_nodes, {{0, 0}, {100, 50}, {0, 50}}, 0);
    // The level still holds two polygons from above; getting one shows that the call replaces the
    // contents instead of adding to them.
    preview_level(p.settings, p.t.table, 710, 612, at_nodes, &level);
    ASSERT_EQ(1u, level.polygons.size());
    expect_polygon({g.arrows[0].from, g.arrows[0].to, {500, 206}}, polygon_points(level, 0));
}

TEST(PreviewLevel, DefaultPathPixelsMatchTheArrows)
{
    // At the default size the scale is not a round number: every arrow's
    // ends, as a level outline, give the arrow's pixels.
    init_hp();
    // Fills the global hp and nodes that the calls below read; a nonzero result means the path
    // could be made. Going on without it would leave the arrows with nothing to check.
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    int checked = 0;
    for (int i = 0; i < g.arrow_count; i++) {
        const pv_arrow &a = g.arrows[i];
        const hp_node &from = nodes[a.node], &to = nodes[a.target];
        // Strictly inside, so that clipping can neither move nor remove the two ends being looked
        // for. An end on the frame's edge is skipped as well.
        auto inside = [&](pv_point q) {
            return q.x > g.frame.left && q.x < g.frame.right && q.y > g.frame.top && q.y < g.frame.bottom;
        };
        // Two nodes at one place would give length 0, and the third corner below is divided by it.
        if (!inside(a.from) || !inside(a.to) || (from.x == to.x && from.y == to.y))
            continue;
        // A thin triangle along the shaft, its third corner 40 units aside.
        double dx = to.x - from.x, dy = to.y - from.y, length = std::sqrt(dx * dx + dy * dy);
        lv_top_view view;
        // (-dy, dx) / length is the unit vector square to the shaft. With dx 30 and dy 40 the
        // length is 50 and the offset (-32, 24), which is 40 long. That keeps the triangle wide
        // enough not to be thinned away as a line.
        add_outline(&view, {{(double)from.x, (double)from.y}, {(double)to.x, (double)to.y},
                            {from.x - 40 * dy / length, from.y + 40 * dx / length}}, 0);
        pv_level level;
        preview_level(hp, nodes, 884, 612, view, &level);
        ASSERT_EQ(1u, level.polygons.size());
        std::vector<pv_point> q = polygon_points(level, 0);
        // Looks for the pixel at any position: the hull and the clipping may start the polygon
        // elsewhere, and a third corner beyond the frame is replaced by points on its edge.
        auto has = [&](pv_point w) {
            for (const pv_point &v : q)
                if (v.x == w.x && v.y == w.y)
                    return true;
            return false;
        };
        SCOPED_TRACE("arrow " + std::to_string(i));
        EXPECT_TRUE(has(a.from));
        EXPECT_TRUE(has(a.to));
        checked++;
    }
    // Without this the test would pass even if the loop had skipped each arrow.
    EXPECT_GT(checked, 10);
}

TEST(PreviewLevel, ClippedToTheFrameAndThinned)
{
    small_preview p;
    struct row {
        const char *name;
        std::vector<lv_point2> outline;
        std::vector<pv_point> pixels;  // empty: left out
    };
    // The cut corner, worked through: the outline is (620, 246), (760, 246), (620, 176) in pixels.
    // Its long side meets x = 700 at y = 216 and y = 206 at x = 680, so three points become five.
    // Of the small ones, the tenth of a unit falls on x = 500 only and the sliver on x = 520 only;
    // neither has any area left. The half unit reaches from 500 to 501 and stays.
    const row rows[] = {
        {"across the left edge", {{-300, -20}, {0, -20}, {0, 20}, {-300, 20}}, {{300, 346}, {500, 346}, {500, 266}, {300, 266}}},
        {"over the whole frame", {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}},
         {{300, 406}, {700, 406}, {700, 206}, {300, 206}}},
        {"a corner cut off", {{60, 30}, {130, 30}, {60, 65}}, {{620, 246}, {700, 246}, {700, 216}, {680, 206}, {620, 206}}},
        {"outside", {{200, 0}, {300, 0}, {300, 10}}, {}},
        {"a tenth of a unit", {{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}}, {}},
        {"half a unit by half", {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}, {{500, 306}, {501, 306}, {501, 305}, {500, 305}}},
        {"a sliver within one pixel column", {{10.1, 0}, {10.2, 0}, {10.2, 30}, {10.1, 30}}, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_top_view view;
        add_outline(&view, r.outline, 0);
        // The view must hold the outline, or an empty result below would say nothing about
        // clipping and thinning.
        ASSERT_EQ(1u, view.outlines.size());
        pv_level level;
        preview_level(p.settings, p.t.table, 710, 612, view, &level);
        if (r.pixels.empty()) {
            EXPECT_TRUE(level.polygons.empty());
            // A polygon that is dropped must take its points with it, not just its entry in the
            // list.
            EXPECT_TRUE(level.points.empty());
        } else {
            ASSERT_EQ(1u, level.polygons.size());
            expect_same_cycle(r.pixels, polygon_points(level, 0));
        }
    }
}

TEST(PreviewLevel, NothingWhereNoFrameIsDrawn)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-1000, -1000}, {1000, -1000}, {1000, 1000}}, 0);
    pv_level level;
    level.points.push_back({1, 2});  // emptied first
    // The area starts at x = 300: a width of 310 leaves ten pixels, 299 and -5 leave none, and
    // INT32_MIN would overflow if 300 were subtracted from it in 32 bits. The outline covers the
    // whole world around the frame, so an empty result can only come from the width.
    for (int32_t width : {310, 299, -5, INT32_MIN}) {
        SCOPED_TRACE(width);
        preview_level(p.settings, p.t.table, width, 612, view, &level);
        EXPECT_TRUE(level.polygons.empty());
        EXPECT_TRUE(level.points.empty());
    }
}

// --- Hidden polygons ---

struct shape {
    std::vector<lv_point2> outline;
    double top;
};

std::vector<lv_point2> box(double x0, double y0, double x1, double y1)
{
    // Counterclockwise in the world from the lower left, provided x0 < x1 and y0 < y1. The hull
    // does not depend on it, but it makes the tables easy to read.
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(PreviewLevel, LeavesOutWhatTallerPolygonsHideCompletely)
{
    small_preview p;
    // The world's (0, 0) .. (10, 10) is pixels 500 .. 520, 286 .. 306.
    struct row {
        const char *name;
        std::vector<shape> shapes;   // added in this order
        std::vector<bool> kept;      // per shape, in drawing order (by top, then added)
        int32_t client = 710;        // client width and height are client x (client - 98)
    };
    // The margin in numbers: a box from -0.5 to 10.5 covers pixels 499 .. 521 by 285 .. 307, one
    // more on each side than the low box at 500 .. 520 by 286 .. 306, so the low one goes. Ending
    // at 10 puts the right edge on 520 too, and the low one stays. The diamond passes because the
    // low box's corners lie well within its slanted sides. In the last row the frame is twice as
    // wide as high in an area 6700 pixels wide, about 22 million pixels against 2^24, or 16.8
    // million.
    const row rows[] = {
        {"a tall box with a pixel to spare on each side", {{box(0, 0, 10, 10), 0}, {box(-0.5, -0.5, 10.5, 10.5), 50}},
         {false, true}},
        {"a tall box with no pixel to spare on the right", {{box(0, 0, 10, 10), 0}, {box(-0.5, -0.5, 10, 10.5), 50}},
         {true, true}},
        {"a tall box with no pixel to spare below", {{box(0, 0, 10, 10), 0}, {box(-0.5, 0, 10.5, 10.5), 50}},
         {true, true}},
        {"a tall box of the same outline (the margin keeps it)", {{box(0, 0, 10, 10), 0}, {box(0, 0, 10, 10), 50}},
         {true, true}},
        {"partly covered", {{box(0, 0, 10, 10), 0}, {box(5, -5, 20, 20), 50}}, {true, true}},
        {"a wide low box under a small tall one", {{box(-50, -20, 50, 20), 0}, {box(0, 0, 5, 5), 50}}, {true, true}},
        {"under two triangles meeting along a diagonal (a seam may show)",
         {{box(0, 0, 10, 10), 0}, {{{-5, -5}, {15, -5}, {15, 15}}, 50}, {{{-5, -5}, {15, 15}, {-5, 15}}, 60}},
         {true, true, true}},
        {"under a diamond", {{box(0, 0, 10, 10), 0}, {{{5, -15}, {25, 5}, {5, 25}, {-15, 5}}, 50}}, {false, true}},
        {"nested: the middle one hides the lowest and is hidden itself",
         {{box(0, 0, 10, 10), 0}, {box(-3, -3, 13, 13), 20}, {box(-6, -6, 16, 16), 40}}, {false, false, true}},
        {"equal tops: the one added later lies on top",
         {{box(0, 0, 10, 10), 30}, {box(-3, -3, 13, 13), 30}}, {false, true}},
        {"equal tops, the other way round", {{box(-3, -3, 13, 13), 30}, {box(0, 0, 10, 10), 30}}, {true, true}},
        {"a frame of more than 2^24 pixels keeps everything",
         {{box(0, 0, 10, 10), 0}, {box(-3, -3, 13, 13), 20}, {box(-6, -6, 16, 16), 40}}, {true, true, true}, 7000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_top_view view;
        for (const shape &s : r.shapes)
            add_outline(&view, s.outline, s.top);
        lv_top_view_finish(&view);
        pv_level all, level;
        // The last argument turns the leaving out off. This gives the reference: every shape, in
        // drawing order, with the pixels and greys it should keep in the second call.
        preview_level(p.settings, p.t.table, r.client, r.client - 98, view, &all, false);
        ASSERT_EQ(r.kept.size(), all.polygons.size());
        EXPECT_EQ(0u, all.hidden);
        preview_level(p.settings, p.t.table, r.client, r.client - 98, view, &level);
        // What stays is exactly the kept polygons, unchanged, in order.
        size_t next = 0, dropped = 0;
        // i walks the reference and next walks the reduced level; next moves on only for a kept
        // polygon. For kept = {false, false, true}, polygon 2 of the reference is compared with
        // polygon 0 of the level.
        for (size_t i = 0; i < r.kept.size(); i++) {
            SCOPED_TRACE("polygon " + std::to_string(i));
            if (!r.kept[i]) {
                dropped++;
                continue;
            }
            // Stops the test before polygons[next] is read past the end, when more was left out
            // than expected.
            ASSERT_LT(next, level.polygons.size());
            // The grey must still come from the full range of tops, even when the lowest outline,
            // which sets one end of that range, is the one left out.
            EXPECT_EQ(all.polygons[i].grey, level.polygons[next].grey);
            expect_polygon(polygon_points(all, i), polygon_points(level, next));
            next++;
        }
        EXPECT_EQ(next, level.polygons.size());
        EXPECT_EQ(dropped, level.hidden);
        // The counts must add up to the stored points, so none of a hidden polygon's points remain
        // behind and no two polygons share any.
        size_t points = 0;
        for (const pv_level_polygon &q : level.polygons)
            points += q.count;
        EXPECT_EQ(points, level.points.size());
    }
}

// What a browser shows, sampled at 3 x 3 points in each pixel of the frame
// 300 206 .. 700 406: each polygon painted over the points it holds (even-
// odd rule), in order; -1 is the background.
std::vector<int> samples_of(const pv_level &level)
{
    const int W = 400 * 3, H = 200 * 3;
    // Row by row, 1200 x 600 samples. No polygon has grey -1, so bare background can't be mistaken
    // for a painted sample.
    std::vector<int> image((size_t)W * H, -1);
    for (const pv_level_polygon &p : level.polygons) {
        int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
        for (uint32_t k = 0; k < p.count; k++) {
            const pv_point &q = level.points[p.first + k];
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        // Only samples near the polygon are tried. Its pixel bounds are turned into sample
        // numbers, with 3 added for the last pixel, and cut to the image: y from 286 to 306 gives
        // rows 240 up to but not including 303.
        for (int sy = std::max(0, (y0 - 206) * 3); sy < std::min(H, (y1 - 206) * 3 + 3); sy++)
            for (int sx = std::max(0, (x0 - 300) * 3); sx < std::min(W, (x1 - 300) * 3 + 3); sx++) {
                // Samples sit at 1/6, 1/2 and 5/6 of a pixel. Since the vertices are whole
                // numbers, a sample never has the same y as a vertex, and the crossing test below
                // has no ties to settle.
                double x = 300 + (sx + 0.5) / 3, y = 206 + (sy + 0.5) / 3;
                bool inside = false;
                // j trails k by one and starts at the last point, so the closing edge is counted
                // as well.
                for (uint32_t k = 0, j = p.count - 1; k < p.count; j = k++) {
                    const pv_point &a = level.points[p.first + k], &b = level.points[p.first + j];
                    // Counts the edges crossed by a ray going right. For a box from x = 500 to
                    // 520, a sample at 500.5 crosses one edge and is inside; one at 499.5 crosses
                    // two and is outside. The first half is true only when a.y and b.y differ, so
                    // the division is never by zero.
                    if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (double)(b.x - a.x) / (double)(b.y - a.y))
                        inside = !inside;
                }
                // A later polygon overwrites an earlier one, as in a document painted from top to
                // bottom; the drawing order therefore decides the result.
                if (inside)
                    image[(size_t)sy * W + sx] = p.grey;
            }
    }
    return image;
}

TEST(PreviewLevel, LeavingOutHiddenPolygonsChangesNoPixel)
{
    // Crowded random levels of boxes, turned squares and triangles: every
    // sample point shows the same grey with and without the hidden ones,
    // and plenty are left out.
    std::mt19937 random(2026);
    // The seed fixes the generator, but the standard leaves the distributions' exact values to the
    // library. The assertions are therefore relations and loose bounds, not fixed counts.
    std::uniform_real_distribution<double> coord(-40, 40), size(0.3, 15), top(0, 100), angle(0, 6.283185307179586);
    small_preview p;
    size_t hidden = 0, total = 0;
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        lv_top_view view;
        for (int k = 0; k < 300; k++) {
            // The shapes stay within about 55 units across and 35 up or down, inside the frame's
            // 100 and 50. Clipping plays no part, and the picture is crowded enough for many to be
            // covered.
            double x = coord(random), y = coord(random) / 2, w = size(random), a = angle(random);
            if (k % 3 == 0) {
                add_outline(&view, box(x, y, x + w, y + size(random)), top(random));
            } else {
                std::vector<lv_point2> outline;
                // Corners at quarter turns on a circle of radius w: four give a turned square,
                // three give the half of one, a right triangle.
                for (int c = 0; c < (k % 3 == 1 ? 4 : 3); c++)
                    outline.push_back({x + w * std::cos(a + 1.5707963 * c), y + w * std::sin(a + 1.5707963 * c)});
                add_outline(&view, outline, top(random));
            }
        }
        lv_top_view_finish(&view);
        pv_level all, level;
        preview_level(p.settings, p.t.table, 710, 612, view, &all, false);
        preview_level(p.settings, p.t.table, 710, 612, view, &level);
        // Each polygon of the reference is either drawn or counted as hidden.
        ASSERT_EQ(all.polygons.size(), level.polygons.size() + level.hidden);
        std::vector<int> a = samples_of(all), b = samples_of(level);
        size_t differ = 0;
        // Counted rather than compared with EXPECT one by one, which could print up to 720,000
        // failures for one round.
        for (size_t i = 0; i < a.size(); i++)
            differ += a[i] != b[i];
        EXPECT_EQ(0u, differ);
        hidden += level.hidden;
        total += all.polygons.size();
    }
    // More than a tenth must be hidden, or equal pictures would prove little; the next check makes
    // sure that something is still drawn.
    EXPECT_GT(hidden, total / 10) << "of " << total;
    EXPECT_LT(hidden, total);
}

// --- The whole level, in a view ---

TEST(PreviewLevelView, OutsideTheFramePalerAndOnlyThere)
{
    // The preview area is 300 0 .. 710 612 and the frame 300 206 .. 700 406.
    small_preview p;
    // The pale grey lies halfway to the background's 240: (224 + 240) / 2 = 232 and (96 + 240) / 2
    // = 168. The background itself stays 240.
    EXPECT_EQ(232, pv_pale_grey(224));
    EXPECT_EQ(168, pv_pale_grey(96));
    EXPECT_EQ(240, pv_pale_grey(240));
    struct row {
        const char *name;
        std::vector<lv_point2> outline;
        std::vector<pv_point> inside, outside;  // empty: none in that layer
    };
    // The outside layer is cut to the area, not to the frame: the first outline reaches up to y =
    // -94 and is cut at 0, yet still runs down to 306 behind the frame. An outline wholly within
    // the frame is not in it at all. The right one is cut at 710; the left one ends at x = 280 and
    // the low one begins at y = 646, both off the area.
    const row rows[] = {
        {"across the top edge", {{-20, 0}, {20, 0}, {20, 200}, {-20, 200}},
         {{460, 306}, {540, 306}, {540, 206}, {460, 206}},
         {{460, 306}, {540, 306}, {540, 0}, {460, 0}}},
        {"on the frame only", {{-20, 0}, {20, 0}, {20, 20}, {-20, 20}}, {{460, 306}, {540, 306}, {540, 266}, {460, 266}},
         {}},
        {"above the frame only", {{0, 60}, {10, 60}, {10, 90}, {0, 90}}, {}, {{500, 186}, {520, 186}, {520, 126}, {500, 126}}},
        {"right of the frame, to the area's edge and past it", {{101, -10}, {200, -10}, {200, 10}, {101, 10}}, {},
         {{702, 326}, {710, 326}, {710, 286}, {702, 286}}},
        {"left of the area", {{-300, 60}, {-110, 60}, {-110, 90}, {-300, 90}}, {}, {}},
        {"below the client area", {{0, -200}, {10, -200}, {10, -170}, {0, -170}}, {}, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_top_view view;
        add_outline(&view, r.outline, 0);
        lv_top_view_finish(&view);
        pv_level inside, outside, alone;
        preview_level(p.settings, p.t.table, 710, 612, pv_fit, view, &inside, &outside);
        // At the fit the inside is the level as it always was.
        preview_level(p.settings, p.t.table, 710, 612, view, &alone);
        ASSERT_EQ(alone.polygons.size(), inside.polygons.size());
        for (size_t i = 0; i < alone.polygons.size(); i++)
            expect_polygon(polygon_points(alone, i), polygon_points(inside, i));
        if (r.inside.empty()) {
            EXPECT_TRUE(inside.polygons.empty());
        } else {
            ASSERT_EQ(1u, inside.polygons.size());
            expect_same_cycle(r.inside, polygon_points(inside, 0));
            // A lone outline gets 224, the grey of the lowest top, and so 232 in the outside
            // layer.
            EXPECT_EQ(224, inside.polygons[0].grey);
        }
        if (r.outside.empty()) {
            EXPECT_TRUE(outside.polygons.empty());
        } else {
            ASSERT_EQ(1u, outside.polygons.size());
            expect_same_cycle(r.outside, polygon_points(outside, 0));
            EXPECT_EQ(232, outside.polygons[0].grey);
        }
    }
}

TEST(PreviewLevelView, AtTheFitTheInsideIsTheLevelAsItWas)
{
    // The default path over a random level reaching well past its frame.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coord(-3000, 3000), size(1, 400), top(0, 500);
    init_hp();
    ASSERT_NE(0, hp_create());
    lv_top_view view;
    for (int k = 0; k < 400; k++) {
        double x = coord(random), y = coord(random), w = size(random), h = size(random);
        add_outline(&view, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, top(random));
    }
    lv_top_view_finish(&view);
    pv_level inside, outside, alone;
    preview_level(hp, nodes, 884, 612, pv_fit, view, &inside, &outside);
    preview_level(hp, nodes, 884, 612, view, &alone);
    ASSERT_EQ(alone.points.size(), inside.points.size());
    ASSERT_EQ(alone.polygons.size(), inside.polygons.size());
    // The points are compared as one flat list, so a different starting corner or a changed order
    // of polygons also fails.
    for (size_t i = 0; i < alone.points.size(); i++) {
        EXPECT_EQ(alone.points[i].x, inside.points[i].x);
        EXPECT_EQ(alone.points[i].y, inside.points[i].y);
    }
    // Outside: within the area, paler, and some of it beyond the frame.
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    size_t beyond = 0;
    for (const pv_level_polygon &q : outside.polygons) {
        // A larger grey is lighter, so this bounds how dark the outside layer may be.
        EXPECT_GE(q.grey, pv_pale_grey(LV_GREY_HIGH));
        bool off_frame = false;
        for (uint32_t k = 0; k < q.count; k++) {
            const pv_point &pt = outside.points[q.first + k];
            EXPECT_GE(pt.x, 300);
            EXPECT_LE(pt.x, 884);
            EXPECT_GE(pt.y, 0);
            EXPECT_LE(pt.y, 612);
            // The frame is convex, so a polygon with all its vertices within it cannot stick out.
            // One vertex beyond the frame is thus what every polygon of this layer must have.
            off_frame |= pt.x < g.frame.left || pt.x > g.frame.right || pt.y < g.frame.top || pt.y > g.frame.bottom;
        }
        EXPECT_TRUE(off_frame);
        beyond++;
    }
    EXPECT_GT(beyond, 50u);
    // The two layers are added up, since where the random shapes are covered is left open; it is
    // enough that hiding also works in the call with a view.
    EXPECT_GT(outside.hidden + inside.hidden, 0u);
}

TEST(PreviewLevelView, ZoomedEveryPixelStaysInTheArea)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<double> coord(-3000, 3000), size(1, 800), top(0, 500);
    init_hp();
    ASSERT_NE(0, hp_create());
    lv_top_view view;
    for (int k = 0; k < 300; k++) {
        double x = coord(random), y = coord(random), w = size(random);
        add_outline(&view, {{x, y}, {x + w, y + w / 3}, {x + w / 2, y + w}}, top(random));
    }
    lv_top_view_finish(&view);
    pv_transform fit = preview_transform(hp, nodes, 884, 612, pv_fit);
    for (int steps : {1, 3, 6, 12}) {
        SCOPED_TRACE(steps);
        // Zooms about a point away from the area's middle, (592, 306), so the frame is shifted as
        // well as enlarged and can reach past the area on some sides.
        pv_view v = pv_zoom_about(fit, steps, 400, 500);
        pv_level inside, outside;
        preview_level(hp, nodes, 884, 612, v, view, &inside, &outside);
        pv_geometry g;
        // The geometry must be made with the same view v; the frame at the fit would be the wrong
        // bound for the zoomed inside layer.
        preview_geometry(hp, nodes, 884, 612, struct_arrow, v, &g);
        for (const pv_level *layer : {&inside, &outside})
            for (const pv_point &q : layer->points) {
                // ASSERT ends the test at the first stray point, where EXPECT would report
                // thousands of them.
                ASSERT_GE(q.x, 300);
                ASSERT_LE(q.x, 884);
                ASSERT_GE(q.y, 0);
                ASSERT_LE(q.y, 612);
            }
        for (const pv_point &q : inside.points) {
            ASSERT_GE(q.x, g.frame.left);
            ASSERT_LE(q.x, g.frame.right);
            ASSERT_GE(q.y, g.frame.top);
            ASSERT_LE(q.y, g.frame.bottom);
        }
        // Close up, the area may fall between the shapes, so polygons are demanded only at the two
        // smallest zooms.
        if (steps <= 3) {
            EXPECT_FALSE(inside.polygons.empty() && outside.polygons.empty());
        }
    }
}

// --- SVG ---

TEST(PreviewLevelSvg, PolygonsComeBeforeTheFrame)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-300, -20}, {0, -20}, {0, 20}, {-300, 20}}, 5);
    add_outline(&view, {{10.25, 0.3}, {40.6, -0.7}, {20.1, 30.45}}, 25);
    // Added last but with the middle top, so it must be written second. Its grey is halfway
    // between the others: (224 + 96) / 2 = 160, which is a0 in hex.
    add_outline(&view, {{0, 0}, {1, 0}, {1, 1}}, 15);
    lv_top_view_finish(&view);
    pv_level level;
    preview_level(p.settings, p.t.table, 710, 612, view, &level);
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    // The whole document is compared byte for byte, so any change to the style, the order or the
    // spacing has to be made here too. The text starts right after the bracket, because a line
    // break there would be part of the string.
    EXPECT_EQ(R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="710" height="612" style="background:#f0f0f0">
<style>
.frame{fill:none;stroke:#f00;stroke-width:2px;clip-path:url(#inside)}
.node{fill:#fff;stroke:#000;stroke-width:1px}
.shaft{fill:none;stroke:#000;stroke-width:1px}
.head{fill:#fff;stroke:#000;stroke-width:1px}
</style>
<clipPath id="inside" clipPathUnits="objectBoundingBox"><path d="M0 0H1V1H0Z"/></clipPath>
<g class="level" fill="#e0e0e0">
<polygon points="300,346 500,346 500,266 300,266"/>
</g>
<g class="level" fill="#a0a0a0">
<polygon points="500,306 502,306 502,304"/>
</g>
<g class="level" fill="#606060">
<polygon points="581,307 540,245 520,305"/>
</g>
<rect class="frame" x="300" y="206" width="400" height="200"/>
<circle class="node" cx="500" cy="306" r="5"><title>a</title></circle>
<circle class="node" cx="700" cy="206" r="5"><title>b</title></circle>
<circle class="node" cx="300" cy="406" r="5"><title>c</title></circle>
<line class="shaft" x1="500" y1="306" x2="700" y2="206"/>
<polygon class="head" points="700,206 695,214 690,206"/>
</svg>
)svg",
              preview_svg_string(g, p.t.table, 710, 612, &level));
    // An empty level writes what no level writes.
    pv_level none;
    EXPECT_EQ(preview_svg_string(g, p.t.table, 710, 612), preview_svg_string(g, p.t.table, 710, 612, &none));
}

TEST(PreviewLevelSvg, OutsideTheFrameInItsOwnClippedGroups)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-20, 0}, {20, 0}, {20, 200}, {-20, 200}}, 5);
    add_outline(&view, {{0, 60}, {10, 60}, {10, 90}, {0, 90}}, 25);
    lv_top_view_finish(&view);
    pv_level inside, outside;
    preview_level(p.settings, p.t.table, 710, 612, pv_fit, view, &inside, &outside);
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    pv_svg_extras extras;
    // extras keeps a pointer, so the outside level has to live until the document has been
    // written.
    extras.outside = &outside;
    std::string svg = preview_svg_string(g, p.t.table, 710, 612, &inside, extras);
    size_t start = svg.find("<clipPath id=\"outside\""), end = svg.find("<rect class=\"frame\"");
    ASSERT_NE(std::string::npos, start);
    // The clip path is the area with the frame as a hole, by the even-odd rule. It is needed
    // because the first polygon runs on behind the frame down to y = 306, where the pale grey
    // would otherwise show around the inside layer. The greys 232 and 168 are e8 and a8.
    EXPECT_EQ(R"svg(<clipPath id="outside"><path clip-rule="evenodd" d="M300 0H710V612H300Z M300 206H700V406H300Z"/></clipPath>
<g class="level outside" fill="#e8e8e8" clip-path="url(#outside)">
<polygon points="460,306 540,306 540,0 460,0"/>
</g>
<g class="level outside" fill="#a8a8a8" clip-path="url(#outside)">
<polygon points="500,186 520,186 520,126 500,126"/>
</g>
<g class="level" fill="#e0e0e0">
<polygon points="460,306 540,306 540,206 460,206"/>
</g>
)svg",
              svg.substr(start, end - start));
    // Without an outside, or with an empty one, the document is the one it was.
    pv_level none;
    extras.outside = &none;
    EXPECT_EQ(preview_svg_string(g, p.t.table, 710, 612, &inside), preview_svg_string(g, p.t.table, 710, 612, &inside, extras));
}

struct counting_sink {
    // calls starts at 0 and only grows, so it never equals -1.
    int fail_at = -1;  // the call that fails, from 0; -1 never
    int calls = 0;
    std::string taken;
};

int counting_sink_fn(void *context, const char *data, size_t size)
{
    counting_sink *s = static_cast<counting_sink *>(context);
    // The failing call is counted but its data is not kept; after a failure at call k, calls is k
    // + 1 and taken holds the first k pieces.
    if (s->calls++ == s->fail_at)
        return 0;
    s->taken.append(data, size);
    return 1;
}

TEST(PreviewLevelSvg, StopsAtTheFirstFailedWrite)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-300, -20}, {0, -20}, {0, 20}, {-300, 20}}, 5);
    add_outline(&view, {{0, 0}, {1, 0}, {1, 1}}, 15);
    lv_top_view_finish(&view);
    pv_level level;
    preview_level(p.settings, p.t.table, 710, 612, view, &level);
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    counting_sink whole;
    // This run, which never fails, gives both the full text and the number of writes, so that the
    // loop can make each one fail in turn.
    ASSERT_EQ(1, preview_svg_write(g, p.t.table, 710, 612, counting_sink_fn, &whole, &level));
    EXPECT_EQ(preview_svg_string(g, p.t.table, 710, 612, &level), whole.taken);
    for (int k = 0; k < whole.calls; k++) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        counting_sink s;
        s.fail_at = k;
        EXPECT_EQ(0, preview_svg_write(g, p.t.table, 710, 612, counting_sink_fn, &s, &level));
        // No further write may follow the failed one.
        EXPECT_EQ(k + 1, s.calls);
        // Found at position 0 means that what was taken is a beginning of the full text. For k = 0
        // it is empty, which also counts as one.
        EXPECT_EQ(0u, whole.taken.find(s.taken));
    }
}

// The level polygons of a document, in order, each with the grey of the
// group that holds it. Every line between a level group's start and its end
// must be one polygon.
std::vector<std::vector<pv_point>> read_level_polygons(const std::string &svg, std::vector<int> *greys)
{
    std::vector<std::vector<pv_point>> out;
    std::istringstream in(svg);
    std::string line;
    // The class must be exactly "level", so groups of class "level outside" are passed over and
    // their polygons not read.
    const std::string group = "<g class=\"level\" fill=\"#", head = "<polygon points=\"";
    int grey = -1;  // inside a level group when not -1
    while (std::getline(in, line)) {
        if (line.compare(0, group.size(), group) == 0) {
            unsigned r, g, b;
            int used = 0;
            // %n is not counted in the result, hence 3. used stays 0 unless the closing quote and
            // bracket matched too, and the character looked at is then a hex digit, not the end of
            // the line. A group starting inside another is also bad.
            if (grey != -1 || std::sscanf(line.c_str() + group.size(), "%2x%2x%2x\">%n", &r, &g, &b, &used) != 3 ||
                line[group.size() + (size_t)used] || r != g || g != b)
                ADD_FAILURE() << "bad group: " << line;
            grey = (int)g;
            continue;
        }
        if (grey == -1)
            continue;
        // Only the end of a level group gets here; other lines were skipped while grey was -1.
        if (line == "</g>") {
            grey = -1;
            continue;
        }
        if (line.compare(0, head.size(), head) != 0) {
            ADD_FAILURE() << "not a polygon inside a level group: " << line;
            continue;
        }
        std::vector<pv_point> points;
        const char *s = line.c_str() + head.size();
        int x, y, used;
        // Each turn reads one pair and moves s on by the characters used, plus one space if
        // another pair follows. On "300,346 500,346" the first turn uses 7 characters.
        while (std::sscanf(s, "%d,%d%n", &x, &y, &used) == 2) {
            points.push_back({x, y});
            s += used;
            if (*s == ' ')
                s++;
        }
        // After the last pair only the end of the element may be left, so a stray space, a missing
        // comma or a fraction shows up here.
        if (std::strcmp(s, "\"/>") != 0)
            ADD_FAILURE() << "bad line: " << line;
        // Pushed together, so that greys[i] belongs to polygon i. The list is added to, not
        // cleared, and the caller has to pass an empty one.
        greys->push_back(grey);
        out.push_back(points);
    }
    EXPECT_EQ(-1, grey) << "a level group left open";
    return out;
}

TEST(PreviewLevelSvg, RunsOfOneGreyShareAGroup)
{
    small_preview p;
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    pv_level level;
    level.points = {{1, 2}, {3, 4}, {5, 6}, {10, 20}, {30, 40}, {50, 60}, {7, 8}, {9, 10}, {11, 12}};
    // Greys 224, 224, 96, 224: the third breaks the run, the fourth starts a new one.
    level.polygons = {{0, 3, 224}, {3, 3, 224}, {6, 3, 96}, {0, 3, 224}};
    std::string svg = preview_svg_string(g, p.t.table, 710, 612, &level);
    size_t start = svg.find("<g "), end = svg.find("<rect class=\"frame\"");
    ASSERT_NE(std::string::npos, start);
    EXPECT_EQ(R"svg(<g class="level" fill="#e0e0e0">
<polygon points="1,2 3,4 5,6"/>
<polygon points="10,20 30,40 50,60"/>
</g>
<g class="level" fill="#606060">
<polygon points="7,8 9,10 11,12"/>
</g>
<g class="level" fill="#e0e0e0">
<polygon points="1,2 3,4 5,6"/>
</g>
)svg",
              svg.substr(start, end - start));
}

TEST(PreviewLevelSvg, RandomLevelsReadBackExactly)
{
    std::mt19937 random(77);
    // Sizes go down to a hundredth of a unit and positions well beyond the frame, so some outlines
    // are thinned or clipped away. The results are therefore compared with the level, not with the
    // 100 outlines added.
    std::uniform_real_distribution<double> coord(-2000, 2000), size(0.01, 600), top(-500, 3000);
    init_hp();
    ASSERT_NE(0, hp_create());
    size_t total = 0;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        lv_top_view view;
        for (int k = 0; k < 100; k++) {
            double x = coord(random), y = coord(random), w = size(random), h = size(random);
            add_outline(&view, {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x - w / 4, y + h / 2}}, top(random));
        }
        lv_top_view_finish(&view);
        // From 400 x 300 up to 1160 x 775, so the scale differs from round to round.
        int32_t width = 400 + round * 40, height = 300 + round * 25;
        pv_level level;
        preview_level(hp, nodes, width, height, view, &level);
        pv_geometry g;
        preview_geometry(hp, nodes, width, height, struct_arrow, &g);
        std::string svg = preview_svg_string(g, nodes, width, height, &level);
        std::vector<int> greys;
        std::vector<std::vector<pv_point>> read = read_level_polygons(svg, &greys);
        ASSERT_EQ(level.polygons.size(), read.size());
        for (size_t i = 0; i < read.size(); i++) {
            // Compared from the same starting point, since reading back must not turn the polygon.
            expect_polygon(polygon_points(level, i), read[i]);
            EXPECT_EQ(level.polygons[i].grey, greys[i]);
            for (const pv_point &q : read[i]) {
                // The edges are allowed, as clipping puts vertices exactly on them.
                EXPECT_GE(q.x, g.frame.left);
                EXPECT_LE(q.x, g.frame.right);
                EXPECT_GE(q.y, g.frame.top);
                EXPECT_LE(q.y, g.frame.bottom);
            }
        }
        // Polygons before the frame; the frame is there.
        size_t frame = svg.find("<rect class=\"frame\"");
        ASSERT_NE(std::string::npos, frame);
        // Searches from the frame onward, so a level group written after it would be found.
        EXPECT_EQ(std::string::npos, svg.find("class=\"level\"", frame));
        total += read.size();
    }
    // At least a tenth of the 2000 outlines must have been read back, or the rounds would have
    // compared next to nothing.
    EXPECT_GT(total, 200u);
}

} // namespace
