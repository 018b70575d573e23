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
    lv_shape s;
    s.kind = LV_BRUSH;
    for (const lv_point2 &p : points)
        for (double z : {top - 1, top})
            s.points.push_back({p.x, p.y, z});
    lv_top_view_add(view, s, lv_identity);
}

std::vector<pv_point> polygon_points(const pv_level &level, size_t index)
{
    const pv_level_polygon &p = level.polygons.at(index);
    return std::vector<pv_point>(level.points.begin() + (long)p.first, level.points.begin() + (long)(p.first + p.count));
}

void expect_polygon(const std::vector<pv_point> &expected, const std::vector<pv_point> &actual)
{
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
    ASSERT_EQ(expected.size(), actual.size());
    size_t n = actual.size();
    for (size_t shift = 0; shift < n; shift++) {
        bool same = true;
        for (size_t i = 0; i < n && same; i++)
            same = expected[i].x == actual[(i + shift) % n].x && expected[i].y == actual[(i + shift) % n].y;
        if (same)
            return;
    }
    std::string text;
    for (const pv_point &q : actual)
        text += " " + std::to_string(q.x) + "," + std::to_string(q.y);
    ADD_FAILURE() << "not the expected cycle:" << text;
}

// Corners -100 -50 .. 100 50 in a 710 x 612 client: scale 2, the world's
// origin at pixel (500, 306), the frame 300 206 .. 700 406.
struct small_preview {
    table_builder t;
    hp_settings settings = corners(-100, -50, 100, 50);
    small_preview()
    {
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
    expect_polygon({{300, 406}, {700, 406}, {700, 206}, {300, 206}}, polygon_points(level, 0));
    // 500 + 2 x and 306 - 2 y, truncated: 581.2 -> 581, 307.4 -> 307, 245.1 -> 245.
    expect_polygon({{581, 307}, {540, 245}, {520, 305}}, polygon_points(level, 1));
    EXPECT_EQ(224, level.polygons[0].grey);
    EXPECT_EQ(96, level.polygons[1].grey);

    // A level vertex at a node lands on its arrow's end.
    ASSERT_EQ(1, g.arrow_count);
    lv_top_view at_nodes;
    add_outline(&at_nodes, {{0, 0}, {100, 50}, {0, 50}}, 0);
    preview_level(p.settings, p.t.table, 710, 612, at_nodes, &level);
    ASSERT_EQ(1u, level.polygons.size());
    expect_polygon({g.arrows[0].from, g.arrows[0].to, {500, 206}}, polygon_points(level, 0));
}

TEST(PreviewLevel, DefaultPathPixelsMatchTheArrows)
{
    // At the default size the scale is not a round number: every arrow's
    // ends, as a level outline, give the arrow's pixels.
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    int checked = 0;
    for (int i = 0; i < g.arrow_count; i++) {
        const pv_arrow &a = g.arrows[i];
        const hp_node &from = nodes[a.node], &to = nodes[a.target];
        auto inside = [&](pv_point q) {
            return q.x > g.frame.left && q.x < g.frame.right && q.y > g.frame.top && q.y < g.frame.bottom;
        };
        if (!inside(a.from) || !inside(a.to) || (from.x == to.x && from.y == to.y))
            continue;
        // A thin triangle along the shaft, its third corner 40 units aside.
        double dx = to.x - from.x, dy = to.y - from.y, length = std::sqrt(dx * dx + dy * dy);
        lv_top_view view;
        add_outline(&view, {{(double)from.x, (double)from.y}, {(double)to.x, (double)to.y},
                            {from.x - 40 * dy / length, from.y + 40 * dx / length}}, 0);
        pv_level level;
        preview_level(hp, nodes, 884, 612, view, &level);
        ASSERT_EQ(1u, level.polygons.size());
        std::vector<pv_point> q = polygon_points(level, 0);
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
        ASSERT_EQ(1u, view.outlines.size());
        pv_level level;
        preview_level(p.settings, p.t.table, 710, 612, view, &level);
        if (r.pixels.empty()) {
            EXPECT_TRUE(level.polygons.empty());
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
    for (int32_t width : {310, 299, -5, INT32_MIN}) {
        SCOPED_TRACE(width);
        preview_level(p.settings, p.t.table, width, 612, view, &level);
        EXPECT_TRUE(level.polygons.empty());
        EXPECT_TRUE(level.points.empty());
    }
}

// --- SVG ---

TEST(PreviewLevelSvg, PolygonsComeBeforeTheFrame)
{
    small_preview p;
    lv_top_view view;
    add_outline(&view, {{-300, -20}, {0, -20}, {0, 20}, {-300, 20}}, 5);
    add_outline(&view, {{10.25, 0.3}, {40.6, -0.7}, {20.1, 30.45}}, 25);
    add_outline(&view, {{0, 0}, {1, 0}, {1, 1}}, 15);
    lv_top_view_finish(&view);
    pv_level level;
    preview_level(p.settings, p.t.table, 710, 612, view, &level);
    pv_geometry g;
    preview_geometry(p.settings, p.t.table, 710, 612, struct_arrow, &g);
    EXPECT_EQ(R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="710" height="612" style="background:#f0f0f0">
<style>
.frame{fill:none;stroke:#f00;stroke-width:2px;clip-path:url(#inside)}
.node{fill:#fff;stroke:#000;stroke-width:1px}
.shaft{fill:none;stroke:#000;stroke-width:1px}
.head{fill:#fff;stroke:#000;stroke-width:1px}
</style>
<clipPath id="inside" clipPathUnits="objectBoundingBox"><path d="M0 0H1V1H0Z"/></clipPath>
<polygon class="level" points="300,346 500,346 500,266 300,266" fill="#e0e0e0"/>
<polygon class="level" points="500,306 502,306 502,304" fill="#a0a0a0"/>
<polygon class="level" points="581,307 540,245 520,305" fill="#606060"/>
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

struct counting_sink {
    int fail_at = -1;  // the call that fails, from 0; -1 never
    int calls = 0;
    std::string taken;
};

int counting_sink_fn(void *context, const char *data, size_t size)
{
    counting_sink *s = static_cast<counting_sink *>(context);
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
    ASSERT_EQ(1, preview_svg_write(g, p.t.table, 710, 612, counting_sink_fn, &whole, &level));
    EXPECT_EQ(preview_svg_string(g, p.t.table, 710, 612, &level), whole.taken);
    for (int k = 0; k < whole.calls; k++) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        counting_sink s;
        s.fail_at = k;
        EXPECT_EQ(0, preview_svg_write(g, p.t.table, 710, 612, counting_sink_fn, &s, &level));
        EXPECT_EQ(k + 1, s.calls);
        EXPECT_EQ(0u, whole.taken.find(s.taken));
    }
}

// The level polygons of a document, in order.
std::vector<std::vector<pv_point>> read_level_polygons(const std::string &svg, std::vector<int> *greys)
{
    std::vector<std::vector<pv_point>> out;
    std::istringstream in(svg);
    std::string line;
    const std::string head = "<polygon class=\"level\" points=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, head.size(), head) != 0)
            continue;
        std::vector<pv_point> points;
        const char *s = line.c_str() + head.size();
        int x, y, used;
        while (std::sscanf(s, "%d,%d%n", &x, &y, &used) == 2) {
            points.push_back({x, y});
            s += used;
            if (*s == ' ')
                s++;
        }
        unsigned r, g, b;
        if (std::sscanf(s, "\" fill=\"#%2x%2x%2x\"/>%n", &r, &g, &b, &used) != 3 || s[used] || r != g || g != b)
            ADD_FAILURE() << "bad line: " << line;
        greys->push_back(g);
        out.push_back(points);
    }
    return out;
}

TEST(PreviewLevelSvg, RandomLevelsReadBackExactly)
{
    std::mt19937 random(77);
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
            expect_polygon(polygon_points(level, i), read[i]);
            EXPECT_EQ(level.polygons[i].grey, greys[i]);
            for (const pv_point &q : read[i]) {
                EXPECT_GE(q.x, g.frame.left);
                EXPECT_LE(q.x, g.frame.right);
                EXPECT_GE(q.y, g.frame.top);
                EXPECT_LE(q.y, g.frame.bottom);
            }
        }
        // Polygons before the frame; the frame is there.
        size_t frame = svg.find("<rect class=\"frame\"");
        ASSERT_NE(std::string::npos, frame);
        EXPECT_EQ(std::string::npos, svg.find("class=\"level\"", frame));
        total += read.size();
    }
    EXPECT_GT(total, 200u);
}

} // namespace
