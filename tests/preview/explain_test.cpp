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

// --- Roles ---

// The role expected for a node of a generated path, by its name.
check_role generated_role(const std::string &name)
{
    // Each count equals the length of its literal, so this compares a prefix. A name shorter than
    // the prefix just compares unequal.
    if (name.compare(0, 16, "heli_path_circle") == 0 || name == "heli_loop_start")
        return ROLE_LOOP;
    // Must come before the plain approach prefix below: "heli_path_approach_center" starts with
    // that prefix too, and would otherwise be expected to play ROLE_APPROACH.
    if (name.compare(0, 23, "heli_path_approach_cent") == 0 || name == "heli_dest")
        return ROLE_DEST;
    if (name.compare(0, 18, "heli_path_approach") == 0)
        return ROLE_APPROACH;
    if (name == "heli_crash_start" || name == "heli_path_crash1")
        return ROLE_CRASH;
    if (name == "heli_start")
        return ROLE_START;
    if (name == "heli_leave")
        return ROLE_LEAVE;
    return ROLE_NONE;
}

TEST(PreviewRoles, EveryNodeOfGeneratedPathsPlaysItsRole)
{
    struct row {
        const char *name;
        int32_t nodes_approach, nodes_circle;
    } rows[] = {{"the defaults", 5, 8}, {"one approach node, three circle nodes", 1, 3}, {"long chains", 30, 60}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        init_hp();
        hp.nodes_approach = r.nodes_approach;
        hp.nodes_circle = r.nodes_circle;
        ASSERT_NE(0, hp_create());
        // Left uninitialised on purpose of the check: preview_roles has to write an entry for each
        // slot of the table, free ones included, since the loop below reads them all.
        check_role roles[HP_MAX_NODES];
        preview_roles(nodes, roles);
        int used = 0;
        for (int i = 0; i < HP_MAX_NODES; i++) {
            if (nodes[i].used != 1) {
                EXPECT_EQ(ROLE_NONE, roles[i]);
                continue;
            }
            used++;
            EXPECT_EQ(generated_role(nodes[i].targetname), roles[i]) << nodes[i].targetname;
        }
        // Guards against a pass on a nearly empty table, where the loop above would have had
        // hardly any names to compare.
        EXPECT_GE(used, 15);
    }
}

TEST(PreviewRoles, AHandMadeTableWalkedAsTheGameWalksIt)
{
    table_builder t;
    int loop_start = t.add("heli_loop_start", 0, 0, "a");
    // a and b name each other, so this chain has no end of its own: the walk has to stop when it
    // comes back to a node it has already visited.
    int a = t.add("a", 10, 0, "b");
    int b = t.add("b", 20, 0, "a");
    int second_loop_start = t.add("heli_loop_start", 5, 5, "b");  // only the first is flown
    int start = t.add("heli_start", -100, 0, "s1");
    int s1 = t.add("s1", -50, 0, "centre");
    // Reached from two sides: at the end of the chain from heli_start, and as the target of
    // heli_dest. The destination role wins over the approach role, while s1 before it stays an
    // approach node.
    int centre = t.add("centre", 0, 0);
    int dest = t.add("heli_dest", 0, 5, "centre");
    int crash = t.add("heli_crash_start", 0, 0, "c1");
    int c1 = t.add("c1", 50, 50);
    int leave = t.add("heli_leave", 100, 100);
    // Roles follow targets forward only. This node points into the loop, but no walked chain leads
    // to it, so it gets no role.
    int stray = t.add("stray", 1, 1, "a");
    // The name alone would make it a start node; the last argument leaves the entry unused, so it
    // must play no role.
    int unused = t.add("heli_start", 7, 7, "a", 0);
    check_role roles[HP_MAX_NODES];
    preview_roles(t.table, roles);
    const struct {
        int node;
        check_role role;
    } expected[] = {{loop_start, ROLE_LOOP}, {a, ROLE_LOOP},      {b, ROLE_LOOP},     {second_loop_start, ROLE_NONE},
                    {start, ROLE_START},     {s1, ROLE_APPROACH}, {centre, ROLE_DEST}, {dest, ROLE_DEST},
                    {crash, ROLE_CRASH},     {c1, ROLE_CRASH},    {leave, ROLE_LEAVE}, {stray, ROLE_NONE},
                    {unused, ROLE_NONE}};
    for (const auto &e : expected)
        EXPECT_EQ(e.role, roles[e.node]) << "node " << e.node;
}

TEST(PreviewRoles, StylesAreDistinctAndTheLegendListsThePlayedRoles)
{
    // Compares each pair of roles once. A style may share one or two colour components with
    // another, but not all three, and not the class name.
    for (int r = 0; r < PV_ROLE_COUNT; r++)
        for (int q = r + 1; q < PV_ROLE_COUNT; q++) {
            const pv_role_style &a = pv_role_style_of((check_role)r), &b = pv_role_style_of((check_role)q);
            EXPECT_STRNE(a.cls, b.cls);
            EXPECT_FALSE(a.red == b.red && a.green == b.green && a.blue == b.blue) << a.cls << " " << b.cls;
        }
    const pv_role_style &none = pv_role_style_of(ROLE_NONE);
    EXPECT_EQ(255 * 3, none.red + none.green + none.blue);
    // A value beyond the known roles must fall back to the style of "none" instead of indexing
    // past the styles.
    EXPECT_STREQ("none", pv_role_style_of((check_role)200).cls);

    init_hp();
    ASSERT_NE(0, hp_create());
    check_role roles[HP_MAX_NODES];
    preview_roles(nodes, roles);
    const pv_rect area = preview_area(884, 612);
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    pv_legend legend = preview_legend(area, nodes, roles, &g);
    const check_role order[] = {ROLE_LOOP, ROLE_APPROACH, ROLE_DEST, ROLE_CRASH, ROLE_START, ROLE_LEAVE};
    ASSERT_EQ(6, legend.count);
    for (int k = 0; k < legend.count; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(order[k], legend.rows[k].role);
        const pv_rect &w = legend.rows[k].swatch;
        EXPECT_EQ(10, w.right - w.left);
        EXPECT_EQ(10, w.bottom - w.top);
        // Rows fill a column of three before the next column starts: k = 4 gives row 4 % 3 = 1 in
        // column 4 / 3 = 1, so the fifth role stands beside the second.
        EXPECT_EQ(legend.rows[0].swatch.top + PV_LEGEND_ROW * (k % 3), w.top);
        EXPECT_EQ(legend.rows[0].swatch.left + PV_LEGEND_COLUMN * (k / 3), w.left);
        EXPECT_GT(legend.rows[k].text_at.x, w.right);
        EXPECT_GE(w.left, legend.box.left);
        EXPECT_LE(w.bottom, legend.box.bottom);
    }
    // The preview area starts at x = 300, and the legend keeps 8 pixels from its left and top
    // edges.
    EXPECT_EQ(308, legend.box.left);
    EXPECT_EQ(8, legend.box.top);
    EXPECT_EQ(PV_LEGEND_WIDTH, legend.box.right - legend.box.left);
    // At the default fit it stays above the frame's top left corner and
    // the leave node there.
    EXPECT_LT(legend.box.bottom, g.frame.top - 5);
    // Where a circle lies under the top left corner, the legend takes the
    // top right one, and covers no circle there.
    pv_geometry covered = g;
    // This box lies inside the legend's usual place, which starts at (308, 8). The other circle is
    // put at y = 500, far below both top corners, so it cannot influence the choice.
    covered.circles[0].box = {320, 20, 330, 30};
    covered.circles[1].box = {800, 500, 810, 510};
    pv_legend moved = preview_legend(area, nodes, roles, &covered);
    EXPECT_EQ(884 - 8 - PV_LEGEND_WIDTH, moved.box.left);
    EXPECT_EQ(8, moved.box.top);
    for (int i = 0; i < covered.circle_count; i++) {
        const pv_rect &b = covered.circles[i].box;
        // Two rectangles overlap only if each begins before the other ends, on both axes. Edges
        // that merely touch do not count as covering.
        EXPECT_FALSE(b.left < moved.box.right && moved.box.left < b.right && b.top < moved.box.bottom &&
                     moved.box.top < b.bottom)
            << i;
    }
    // Without a geometry there are no circles to avoid, so the legend keeps the left corner.
    EXPECT_EQ(308, preview_legend(area, nodes, roles).box.left);

    // A node that plays no role adds "no role" last; none at all, no legend.
    roles[3] = ROLE_NONE;
    // Entry 3 is one of eight circle nodes, so the others still play ROLE_LOOP and its row
    // remains: six rows plus the new one make seven.
    legend = preview_legend(area, nodes, roles);
    ASSERT_EQ(7, legend.count);
    EXPECT_EQ(ROLE_NONE, legend.rows[6].role);
    EXPECT_STREQ("no role", pv_role_style_of(legend.rows[6].role).label);
    table_builder empty;
    // The roles array still holds the values of the full path. The count is 0 only if entries that
    // are not used are skipped whatever role is stored for them.
    EXPECT_EQ(0, preview_legend(area, empty.table, roles).count);
}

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
        // The result is the text's length without the terminator.
        size_t n = preview_node_text(nodes[r.node], text, sizeof text);
        EXPECT_EQ(std::string(r.expected), text);
        EXPECT_EQ(std::strlen(r.expected), n);
    }
}

TEST(PreviewNodeText, LongestNamesAndNumbersFitAndSmallBuffersCut)
{
    hp_node n = {};
    n.used = 1;
    // A name may fill its field completely, so the text has to be built with a bound of
    // HP_NAME_SIZE; reading on to a terminator would run into the next field.
    std::memset(n.targetname, 'n', HP_NAME_SIZE);  // 32 bytes, no terminator
    std::memset(n.target, 't', HP_NAME_SIZE);
    n.x = n.y = n.z = INT32_MIN;
    n.airspeed = n.accel = n.delay = INT32_MIN;
    char text[PV_NODE_TEXT_SIZE];
    size_t length = preview_node_text(n, text, sizeof text);
    EXPECT_EQ(std::string(32, 'n') + "\nx -2147483648, y -2147483648, z -2147483648\ntarget " + std::string(32, 't') +
                  "\nairspeed -2147483648, accel -2147483648, delay -2147483648",
              text);
    // The worst case is 32 + 43 + 39 + 58 characters on four lines plus 3 line breaks, 175 in all,
    // so the buffer needs at least 176 bytes with the terminator.
    EXPECT_LT(length, sizeof text);
    char small[8];
    // A cut text returns what was written, 7 characters before the terminator, and not the full
    // length as snprintf would.
    EXPECT_EQ(7u, preview_node_text(n, small, sizeof small));
    EXPECT_STREQ("nnnnnnn", small);
    // With size 0 there is no room even for a terminator, so a bound computed as size - 1 must not
    // be reached.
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
        // Each step doubles or halves the scale, so 12 steps reach the largest zoom, 4096. The
        // point zoomed about moves the path but must not move the bar.
        pv_transform t = preview_transform(hp, nodes, 884, 612, pv_zoom_about(fit, r.steps, 600, 300));
        pv_scale_bar bar = preview_scale_bar(t, area);
        ASSERT_TRUE(bar.shown);
        EXPECT_DOUBLE_EQ(r.units, bar.units);
        EXPECT_STREQ(r.text, bar.text);
        int32_t length = bar.to.x - bar.from.x;
        // The length is cut to whole pixels: at the fit 500 * 0.2114 = 105.7 gives 105, and one
        // step in 200 * 0.4229 = 84.6 gives 84.
        EXPECT_EQ((int32_t)(r.units * pv_scale(t)), length);
        // The tightest row for the lower bound below is three steps out: 2000 units are 52 pixels,
        // and 52 * 2.5 = 130 must still exceed the maximum.
        EXPECT_LE(length, PV_SCALE_BAR_MAX);
        // A longer round length would not fit: the next is at most 2.5 times.
        EXPECT_GT(length * 2.5, PV_SCALE_BAR_MAX);
        // Lower left, within the area.
        EXPECT_EQ(310, bar.from.x);
        // Both ends lie 10 pixels in from the area's edges: 300 + 10 and 612 - 10.
        EXPECT_EQ(602, bar.from.y);
        EXPECT_EQ(bar.from.y, bar.to.y);
        EXPECT_GE(bar.text_at.y, 0);
    }
    // This area is only 100 pixels wide, from 300 to 400, too narrow for the 105 pixel bar of this
    // scale, so none is shown.
    EXPECT_FALSE(preview_scale_bar(fit, preview_area(400, 612)).shown);
    pv_transform none = fit;
    // A fit of 0 makes the scale 0, and no number of units then has a length on screen.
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
            // A circle's box is 10 pixels wide, so left + 5 is its centre; the ring must share
            // that exact pixel at any pan and zoom.
            EXPECT_EQ(c.left + 5 - PV_RING_SIZE / 2, ring.left);
            EXPECT_EQ(c.top + 5 - PV_RING_SIZE / 2, ring.top);
            EXPECT_EQ(PV_RING_SIZE, ring.right - ring.left);
            EXPECT_EQ(PV_RING_SIZE, ring.bottom - ring.top);
        }
    }
    // Far off, the ring stays a whole ring within the int32 range.
    pv_transform t = preview_transform(hp, nodes, 884, 612, {4096, 0, 0});
    // At this zoom 2e9 units are about 1.7e12 pixels, far past int32. The centre has to be clamped
    // with room for half a ring, since clamping the edges separately would shrink or flatten it.
    pv_rect far = preview_ring(t, 2e9, -2e9);
    // Subtracting in 64 bits keeps the check itself from overflowing if the two edges ever land at
    // opposite ends of the range.
    EXPECT_EQ(PV_RING_SIZE, (int64_t)far.right - far.left);
    EXPECT_EQ(PV_RING_SIZE, (int64_t)far.bottom - far.top);
}

} // namespace
