// Tests of what the preview tells about itself: a node's text, the scale
// bar's round lengths and place, and the ring around a chosen point.
#include "preview/explain.h"

#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

TEST(PreviewNodeText, NameSpotTargetAndSpeeds)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    char text[PV_NODE_TEXT_SIZE];
    struct row {
        int node;
        const char *expected;
    } rows[] = {
        {0, "heli_path_circle1\nx 636, y 636, z 1100\ntarget heli_path_circle2\nairspeed 40, accel 15, delay 3"},
        {9, "heli_path_approach_center\nx 0, y 0, z 1000\nno target\nairspeed 50, accel 20, delay 0"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.node);
        size_t n = preview_node_text(nodes[r.node], text, sizeof text);
        EXPECT_EQ(std::string(r.expected), text);
        EXPECT_EQ(std::strlen(r.expected), n);
    }
}

TEST(PreviewNodeText, LongestNamesAndNumbersFitAndSmallBuffersCut)
{
    hp_node n = {};
    n.used = 1;
    std::memset(n.targetname, 'n', HP_NAME_SIZE);  // 32 bytes, no terminator
    std::memset(n.target, 't', HP_NAME_SIZE);
    n.x = n.y = n.z = INT32_MIN;
    n.airspeed = n.accel = n.delay = INT32_MIN;
    char text[PV_NODE_TEXT_SIZE];
    size_t length = preview_node_text(n, text, sizeof text);
    EXPECT_EQ(std::string(32, 'n') + "\nx -2147483648, y -2147483648, z -2147483648\ntarget " + std::string(32, 't') +
                  "\nairspeed -2147483648, accel -2147483648, delay -2147483648",
              text);
    EXPECT_LT(length, sizeof text);
    char small[8];
    EXPECT_EQ(7u, preview_node_text(n, small, sizeof small));
    EXPECT_STREQ("nnnnnnn", small);
    EXPECT_EQ(0u, preview_node_text(n, small, 0));
}

TEST(PreviewScaleBar, RoundLengthsWithinTheirRoom)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    const pv_rect area = preview_area(884, 612);
    pv_transform fit = preview_transform(hp, nodes, 884, 612, pv_fit);
    // The default fit is 0.2114... pixels per unit: 500 units are 105 pixels.
    struct row {
        int steps;
        double units;
        const char *text;
    } rows[] = {
        {0, 500, "500 units"},   {1, 200, "200 units"},   {3, 50, "50 units"},
        {-3, 2000, "2000 units"}, {9, 1, "1 unit"},       {12, 0.1, "0.1 units"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.steps);
        pv_transform t = preview_transform(hp, nodes, 884, 612, pv_zoom_about(fit, r.steps, 600, 300));
        pv_scale_bar bar = preview_scale_bar(t, area);
        ASSERT_TRUE(bar.shown);
        EXPECT_DOUBLE_EQ(r.units, bar.units);
        EXPECT_STREQ(r.text, bar.text);
        int32_t length = bar.to.x - bar.from.x;
        EXPECT_EQ((int32_t)(r.units * pv_scale(t)), length);
        EXPECT_LE(length, PV_SCALE_BAR_MAX);
        // A longer round length would not fit: the next is at most 2.5 times.
        EXPECT_GT(length * 2.5, PV_SCALE_BAR_MAX);
        // Lower left, within the area.
        EXPECT_EQ(310, bar.from.x);
        EXPECT_EQ(602, bar.from.y);
        EXPECT_EQ(bar.from.y, bar.to.y);
        EXPECT_GE(bar.text_at.y, 0);
    }
    EXPECT_FALSE(preview_scale_bar(fit, preview_area(400, 612)).shown);
    pv_transform none = fit;
    none.fit = 0;
    EXPECT_FALSE(preview_scale_bar(none, area).shown);
}

TEST(PreviewRing, AroundTheCircleOfANodeAtThatPoint)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    for (pv_view view : {pv_fit, pv_view{4, -900, 120}}) {
        SCOPED_TRACE(view.zoom);
        pv_geometry g;
        preview_geometry(hp, nodes, 884, 612, struct_arrow, view, &g);
        pv_transform t = preview_transform(hp, nodes, 884, 612, view);
        for (int i : {0, 19, 24}) {
            pv_rect ring = preview_ring(t, nodes[i].x, nodes[i].y);
            const pv_rect &c = g.circles[i].box;
            EXPECT_EQ(c.left + 5 - PV_RING_SIZE / 2, ring.left);
            EXPECT_EQ(c.top + 5 - PV_RING_SIZE / 2, ring.top);
            EXPECT_EQ(PV_RING_SIZE, ring.right - ring.left);
            EXPECT_EQ(PV_RING_SIZE, ring.bottom - ring.top);
        }
    }
    // Far off, the ring stays a whole ring within the int32 range.
    pv_transform t = preview_transform(hp, nodes, 884, 612, {4096, 0, 0});
    pv_rect far = preview_ring(t, 2e9, -2e9);
    EXPECT_EQ(PV_RING_SIZE, (int64_t)far.right - far.left);
    EXPECT_EQ(PV_RING_SIZE, (int64_t)far.bottom - far.top);
}

} // namespace
