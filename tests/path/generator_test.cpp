/*
 * Fills the shared settings record hp, builds the shared node table with hp_create and checks the
 * table entry by entry: order, names, links, coordinates, comments and speeds. Since both are
 * globals that outlive a test, a build starts from init_hp, or sets every field it depends on
 * again. Most settings go in as text through hp_apply_field_text, which is held to accept them;
 * the tests of capacity and of extreme values write hp directly to reach numbers beyond that.
 * After a build the tests either index nodes by build order or take the first node of a name from
 * hp_get_node.
 */
#include "path/generator.h"

#include "common/test_support.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One expected table entry; its position in default_table is the index it must have in nodes, so
// the order of the rows is part of the check.
struct node_row {
    const char *targetname;
    const char *target;  // "" for none
    int32_t x, y, z;
};

int used_count()
{
    // Walks the whole table and not just up to the first free entry, so a stray used entry behind
    // a gap is counted too.
    int n = 0;
    for (const hp_node &node : nodes)
        n += node.used == 1;
    return n;
}

// Builds from the defaults changed by the given texts.
int build_with(std::initializer_list<std::pair<hp_field, const char *>> changes)
{
    // The reset comes first, or fields changed by an earlier test would leak into this build.
    init_hp();
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns int. A refused text fails the test but the build still
    // runs.
    for (const auto &c : changes)
        EXPECT_EQ(1, hp_apply_field_text(c.first, c.second)) << c.second;
    // Passes on hp_create's result, 0 for a build that failed, for the caller to assert on before
    // it reads nodes.
    return hp_create();
}

// The rows follow the build order: circle, loop start, centre, destination, the north, south and
// west approaches, crash, leave. Circle node i of n stands at the angle i * 360 / n, so node 1 of
// 8 is at 45 degrees: 900 * cos 45 = 636.4, cut to 636. The last circle node links back to the
// first, which closes the loop.
const node_row default_table[] = {
    {"heli_path_circle1", "heli_path_circle2", 636, 636, 1100},
    {"heli_path_circle2", "heli_path_circle3", 0, 900, 1100},
    {"heli_path_circle3", "heli_path_circle4", -636, 636, 1100},
    {"heli_path_circle4", "heli_path_circle5", -900, 0, 1100},
    {"heli_path_circle5", "heli_path_circle6", -636, -636, 1100},
    {"heli_path_circle6", "heli_path_circle7", 0, -900, 1100},
    {"heli_path_circle7", "heli_path_circle8", 636, -636, 1100},
    {"heli_path_circle8", "heli_path_circle1", 900, 0, 1100},
    {"heli_loop_start", "heli_path_circle8", 0, 0, 1050},
    {"heli_path_approach_center", "", 0, 0, 1000},
    {"heli_dest", "heli_path_approach_center", -50, -50, 1000},
    {"heli_start", "heli_path_approach_north1", 0, 1400, 1000},
    {"heli_path_approach_north1", "heli_path_approach_north2", 0, 1350, 1000},
    {"heli_path_approach_north2", "heli_path_approach_north3", 0, 900, 1000},
    {"heli_path_approach_north3", "heli_path_approach_center", 0, 450, 1000},
    {"heli_start", "heli_path_approach_south1", 0, -1400, 1000},
    {"heli_path_approach_south1", "heli_path_approach_south2", 0, -1350, 1000},
    {"heli_path_approach_south2", "heli_path_approach_south3", 0, -900, 1000},
    {"heli_path_approach_south3", "heli_path_approach_center", 0, -450, 1000},
    {"heli_start", "heli_path_approach_west1", -1400, 0, 1000},
    {"heli_path_approach_west1", "heli_path_approach_west2", -1350, 0, 1000},
    {"heli_path_approach_west2", "heli_path_approach_west3", -900, 0, 1000},
    {"heli_path_approach_west3", "heli_path_approach_center", -450, 0, 1000},
    {"heli_crash_start", "heli_path_crash1", 0, 0, 1075},
    {"heli_path_crash1", "", 1100, 1100, 1000},
    {"heli_leave", "", 1000, 1000, 1000},
    {"heli_leave", "", -1000, 1000, 1000},
    {"heli_leave", "", -1000, -1000, 1000},
    {"heli_leave", "", 1000, -1000, 1000},
};

TEST(Generator, DefaultsBuildTheWorkedExample)
{
    ASSERT_NE(0, build_with({}));
    const int rows = (int)(sizeof default_table / sizeof default_table[0]);
    // Fatal on a mismatch, so that the loop below compares rows only when the counts agree.
    ASSERT_EQ(rows, used_count());
    for (int i = 0; i < rows; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const node_row &r = default_table[i];
        EXPECT_EQ(1, nodes[i].used);
        EXPECT_STREQ(r.targetname, nodes[i].targetname);
        EXPECT_STREQ(r.target, nodes[i].target);
        EXPECT_EQ(r.x, nodes[i].x);
        EXPECT_EQ(r.y, nodes[i].y);
        EXPECT_EQ(r.z, nodes[i].z);
    }
    // The entry right behind the last node is still free: the table is filled from the front
    // without gaps.
    EXPECT_EQ(0, nodes[rows].used);
}

// The node count follows from the settings alone: the circle, its loop
// start, the centre and the destination, three approaches of a start and
// nodes_approach - 2 numbered nodes, two crash nodes and four leave nodes.
TEST(Generator, NodeCountFollowsTheSettings)
{
    // The counts are text because build_with feeds them through the field rule, so each row is
    // also a pair of counts that the rule must accept.
    const struct {
        const char *name;
        const char *circle, *approach;
    } rows[] = {
        {"defaults", "8", "5"},
        {"fewest nodes", "2", "3"},
        {"odd circle", "13", "4"},
        {"long approaches", "3", "40"},
        {"one short of capacity", "234", "5"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(0, build_with({{hp_field::nodes_circle, r.circle}, {hp_field::nodes_approach, r.approach}}));
        // With the defaults this is 8 + 3 + 3 * 4 + 2 + 4 = 29; with 234 circle nodes it is 255,
        // one below the 256 the table holds.
        int expected = hp.nodes_circle + 3 + 3 * (hp.nodes_approach - 1) + 2 + 4;
        EXPECT_EQ(expected, used_count());
        // Ties hp back to the row's text. The expected count above is computed from hp, so a value
        // changed on the way in would otherwise go unnoticed.
        EXPECT_EQ(hp.nodes_circle, std::atoi(r.circle));
    }
}

TEST(Generator, DefaultsCommentsSpeedsAndColours)
{
    ASSERT_NE(0, build_with({}));
    // Comments carry one more than the name for numbered approach nodes.
    const struct { int entry; const char *comment; int airspeed, accel, delay, color; } rows[] = {
        {0, "// Circle path node 1\n", 40, 15, 3, 1},
        {8, "// Heli loop start\n", 40, 15, 0, 1},
        {9, "// Heli approach center\n", 50, 20, 0, 0},
        {10, "// Heli dest node\n", 50, 20, 0, 0},
        {11, "// Heli approach north 1 (heli start)\n", 50, 20, 0, 0},
        {12, "// Heli approach north 2\n", 50, 20, 0, 0},
        {18, "// Heli approach south 4\n", 50, 20, 0, 0},
        {19, "// Heli approach west 1 (heli start)\n", 50, 20, 0, 0},
        {23, "// Heli crash path 1 (crash start)\n", 60, 30, 0, 2},
        {24, "// Heli crash path 2\n", 60, 30, 0, 2},
        {25, "// Heli leave north east\n", 0, 0, 0, 2},
        {26, "// Heli leave north west\n", 0, 0, 0, 2},
        {27, "// Heli leave south west\n", 0, 0, 0, 2},
        {28, "// Heli leave south east\n", 0, 0, 0, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("entry " + std::to_string(r.entry));
        const hp_node &n = nodes[r.entry];
        // Compares only the length of the expected comment, since the node's text goes on behind
        // it with the entity itself.
        EXPECT_EQ(0, std::strncmp(r.comment, n.text, std::strlen(r.comment))) << n.text;
        EXPECT_EQ(r.airspeed, n.airspeed);
        EXPECT_EQ(r.accel, n.accel);
        EXPECT_EQ(r.delay, n.delay);
        EXPECT_EQ(r.color, n.color);
    }
    // Pins the length of one whole node text, so a key or a line break added behind the comment
    // shows up here.
    EXPECT_EQ(225u, std::strlen(nodes[0].text));
}

TEST(Generator, SwappedCornersGiveTheSameTable)
{
    ASSERT_NE(0, build_with({{hp_field::x1, "-300"}, {hp_field::y1, "200"}, {hp_field::x2, "4100"},
                             {hp_field::y2, "-2500"}}));
    // The texts are copied into strings because the second build writes into the same table.
    std::vector<std::string> expected;
    for (const hp_node &n : nodes)
        if (n.used == 1)
            expected.push_back(n.text);
    ASSERT_NE(0, build_with({{hp_field::x1, "4100"}, {hp_field::y1, "-2500"}, {hp_field::x2, "-300"},
                             {hp_field::y2, "200"}}));
    std::vector<std::string> swapped;
    for (const hp_node &n : nodes)
        if (n.used == 1)
            swapped.push_back(n.text);
    EXPECT_EQ(expected, swapped);
}

// Settings applied over the defaults, and where one node must then stand in x and y; z is not
// compared.
struct point_case {
    const char *name;
    std::vector<std::pair<hp_field, const char *>> settings;
    const char *targetname;  // the first node of that name...
    int skip;                // ...or the one this many entries after it
    int32_t x, y;
};

// The centre is the smaller corner plus half the span, and with the default expand the radius is
// 100 less than half the span: corners 0 and 0 give -100, and -100 * cos 45 = -70.7 is cut to -70.
// Six approach nodes divide 1350 by 4, and 337.5 is cut to 337 before it is multiplied: 1350 - 2 *
// 337 = 676 and 1350 - 3 * 337 = 339. Leave nodes lie the larger corner's value away from the
// centre: 1000 + 2000 = 3000 and 1000 - 2000 = -1000.
const point_case point_cases[] = {
    // In double precision 4000 + 1000 * cos(3*pi/2) is exactly 4000; the
    // extended sum stays just below and truncates to 3999.
    {"extended precision x", {{hp_field::x1, "3000"}, {hp_field::y1, "3000"}, {hp_field::x2, "5000"}, {hp_field::y2, "5000"}},
     "heli_path_circle6", 0, 3999, 3100},
    {"extended precision y", {{hp_field::x1, "3000"}, {hp_field::y1, "3000"}, {hp_field::x2, "5000"}, {hp_field::y2, "5000"}},
     "heli_path_circle8", 0, 4900, 3999},
    {"quarter turn x", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_path_circle6", 0, 999, 100},
    {"quarter turn y", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_path_circle8", 0, 1900, 999},
    {"odd span halves down", {{hp_field::x1, "0"}, {hp_field::x2, "1001"}}, "heli_path_approach_center", 0, 500, 0},
    {"negative radius mirrors", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "0"}, {hp_field::y2, "0"}},
     "heli_path_circle1", 0, -70, -70},
    {"two circle nodes, first", {{hp_field::nodes_circle, "2"}}, "heli_path_circle1", 0, -900, 0},
    {"two circle nodes, second", {{hp_field::nodes_circle, "2"}}, "heli_path_circle2", 0, 900, 0},
    {"spacing truncated first", {{hp_field::nodes_approach, "6"}}, "heli_path_approach_north4", 0, 0, 339},
    {"spacing, third north node", {{hp_field::nodes_approach, "6"}}, "heli_path_approach_north3", 0, 0, 676},
    {"positive expand moves start", {{hp_field::yradius_expand, "100"}}, "heli_start", 0, 0, 1500},
    {"negative expand keeps start", {{hp_field::yradius_expand, "-300"}}, "heli_start", 0, 0, 1400},
    {"leave nodes from larger corner", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_leave", 0, 3000, 3000},
    {"leave north west", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_leave", 1, -1000, 3000},
    {"leave south west", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_leave", 2, -1000, -1000},
    {"leave south east", {{hp_field::x1, "0"}, {hp_field::y1, "0"}, {hp_field::x2, "2000"}, {hp_field::y2, "2000"}},
     "heli_leave", 3, 3000, -1000},
    {"west start", {{hp_field::x1, "500"}, {hp_field::x2, "2500"}}, "heli_start", 8, 100, 0},
};

class GeneratorPoint : public testing::TestWithParam<point_case> {};

TEST_P(GeneratorPoint, PlacesTheNode)
{
    const point_case &c = GetParam();
    init_hp();
    for (const auto &s : c.settings)
        ASSERT_EQ(1, hp_apply_field_text(s.first, s.second));
    ASSERT_NE(0, hp_create());
    const hp_node *n = hp_get_node(c.targetname);
    // Must be fatal: the step to a later entry below is only valid from a real table entry.
    ASSERT_NE(nullptr, n);
    // Counts table entries, not nodes of the same name. The four leave nodes are neighbours, so 1
    // to 3 reach the others; the west start is 8 behind the north start because each default
    // approach takes 4 entries.
    n += c.skip;
    EXPECT_EQ(c.x, n->x);
    EXPECT_EQ(c.y, n->y);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratorPoint, testing::ValuesIn(point_cases),
                         [](const testing::TestParamInfo<point_case> &info) {
                             // gtest wants unique test names without spaces or punctuation, so
                             // "west start" becomes "west_start". Two case names that differ only
                             // in such characters would collide.
                             std::string name;
                             // The cast keeps isalnum defined for characters that are negative as
                             // a plain char.
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(Generator, ThreeApproachNodesLeadStraightToTheCentre)
{
    ASSERT_NE(0, build_with({{hp_field::nodes_approach, "3"}}));
    // 8 circle nodes, then 3 + 3 * 2 for the loop start, centre, destination and the approaches,
    // then 2 crash and 4 leave nodes: 23.
    EXPECT_EQ(8 + 9 + 6, used_count());
    const hp_node *n = hp_get_node("heli_path_approach_north1");
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(1350, n->y);
    EXPECT_STREQ("heli_path_approach_center", n->target);
    EXPECT_EQ(nullptr, hp_get_node("heli_path_approach_north2"));
}

TEST(Generator, CapacityFitsAt250)
{
    report_capture reports;
    // 235 + 3 + 3 * 4 + 2 + 4 = 256 fills the table exactly, so the last leave node takes entry
    // 255 and nothing is reported.
    ASSERT_NE(0, build_with({{hp_field::nodes_circle, "235"}, {hp_field::nodes_approach, "5"}}));
    EXPECT_EQ(256, used_count());
    EXPECT_TRUE(reports.messages.empty());
    EXPECT_STREQ("heli_leave", nodes[255].targetname);
}

// The settings rule refuses counts past the table (settings_test.cpp); a
// record set by other means still never overflows it.
TEST(Generator, CapacityStopsAt251WithOneMessage)
{
    report_capture reports;
    init_hp();
    hp.nodes_circle = 250;
    hp.nodes_approach = 3;
    EXPECT_EQ(0, hp_create());
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ("Exceeded maximum number of nodes: 256\nSettings will be reset!", reports.messages[0]);
    // A failed build leaves the nodes made so far in the table, so a caller has to go by the
    // result of hp_create and not by the table's content.
    EXPECT_EQ(256, used_count());
    // The first 256 nodes in build order: the loop, the loop start, centre,
    // destination, north start and node, south start; south node 1 failed.
    EXPECT_STREQ("heli_path_circle250", nodes[249].targetname);
    EXPECT_STREQ("heli_loop_start", nodes[250].targetname);
    EXPECT_STREQ("heli_path_approach_center", nodes[251].targetname);
    EXPECT_STREQ("heli_dest", nodes[252].targetname);
    EXPECT_STREQ("heli_start", nodes[253].targetname);
    EXPECT_STREQ("heli_path_approach_north1", nodes[254].targetname);
    // The south start is the last node that fits. Its target already names the node that found no
    // room, so the link leads nowhere.
    EXPECT_STREQ("heli_path_approach_south1", nodes[255].target);
    EXPECT_EQ(nullptr, hp_get_node("heli_crash_start"));
}

TEST(Generator, HugeCountsStopAtCapacity)
{
    report_capture reports;
    init_hp();
    // The build has to give up at the first node that does not fit; running through the remaining
    // count would take billions of steps or repeat the message.
    hp.nodes_circle = 2147483647;
    EXPECT_EQ(0, hp_create());
    EXPECT_EQ(1u, reports.messages.size());
    init_hp();
    hp.nodes_approach = 2147483647;
    EXPECT_EQ(0, hp_create());
    // The capture collects over both builds, so 2 means one message from each.
    EXPECT_EQ(2u, reports.messages.size());
}

TEST(Generator, CountsTheFormNeverAccepts)
{
    init_hp();
    hp.nodes_circle = 0;
    hp.nodes_approach = 2;
    ASSERT_NE(0, hp_create());
    // No circle nodes: the loop start, the centre and destination, three starts without numbered
    // nodes, two crash and four leave nodes make 12.
    EXPECT_EQ(1 + 2 + 3 + 2 + 4, used_count());
    // The link's number is taken straight from the count, whether or not a node of that name
    // exists; the north start likewise names a node 1 that was never built.
    EXPECT_STREQ("heli_path_circle0", hp_get_node("heli_loop_start")->target);
    EXPECT_STREQ("heli_path_approach_north1", hp_get_node("heli_start")->target);
    EXPECT_EQ(nullptr, hp_get_node("heli_path_approach_north1"));

    // The lowest int gives the longest number a name can carry, and plain int arithmetic such as
    // INT_MIN - 2 would overflow.
    hp.nodes_circle = INT_MIN;
    hp.nodes_approach = INT_MIN;
    ASSERT_NE(0, hp_create());
    EXPECT_STREQ("heli_path_circle-2147483648", hp_get_node("heli_loop_start")->target);
}

// Extreme settings: every sum is exact and a coordinate outside the 32-bit
// range is clamped. Run under the sanitizers, these also prove the build
// has no overflow.
TEST(Generator, ExtremeCornersClampCoordinates)
{
    init_hp();
    // The x corners run from low to high and the y corners from high to low, so both orders have
    // to give the same centre.
    hp.x1 = INT_MIN;
    hp.x2 = INT_MAX;
    hp.y1 = INT_MAX;
    hp.y2 = INT_MIN;
    hp.zmax = INT_MAX;
    hp.zoffset = INT_MAX;
    hp.xradius_expand = INT_MAX;
    hp.yradius_expand = INT_MIN;
    ASSERT_NE(0, hp_create());
    EXPECT_EQ(29, used_count());
    const hp_node *centre = hp_get_node("heli_path_approach_center");
    EXPECT_EQ(-1, centre->x);  // INT_MIN + (2^32 - 1) / 2
    EXPECT_EQ(-1, centre->y);
    // INT_MAX + INT_MAX is clamped, while the leave nodes below land just inside the range and
    // must come out exact.
    EXPECT_EQ(INT_MAX, centre->z);
    const hp_node *leave = hp_get_node("heli_leave");
    EXPECT_EQ(INT_MAX - 1, leave->x);  // -1 + INT_MAX
    EXPECT_EQ(INT_MAX - 1, leave->y);
    EXPECT_EQ(INT_MIN, (leave + 1)->x);  // -1 - INT_MAX
    const hp_node *crash = hp_get_node("heli_path_crash1");
    EXPECT_EQ(INT_MAX, crash->x);
    // Entry 8 behind the north start, as in point_cases; it holds only while nodes_approach keeps
    // its default.
    EXPECT_EQ(INT_MIN, hp_get_node("heli_start")[8].x);  // west start, far beyond
    EXPECT_EQ(INT_MAX, hp_get_node("heli_path_circle8")->x);
}

TEST(Generator, ExtremeSettingsAllCornersRunClean)
{
    const int32_t values[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    report_capture reports;
    int builds = 0;
    for (int32_t a : values)
        for (int32_t b : values) {
            // Resets the fields not set below, the two node counts among them, which is why every
            // build must give 29 nodes.
            init_hp();
            // The second corner is the first with x and y exchanged, so over all pairs the spans
            // run from zero to the full 32-bit range in both directions.
            hp.x1 = a;
            hp.y1 = b;
            hp.x2 = b;
            hp.y2 = a;
            hp.zmax = a;
            hp.zoffset = b;
            hp.xradius_expand = a;
            hp.yradius_expand = b;
            hp.airspeed_approach = a;
            hp.accel_crash = b;
            hp.delay_circle = a;
            ASSERT_NE(0, hp_create());
            ASSERT_EQ(29, used_count());
            // Extreme numbers also make the longest texts: each must stay below 347 characters,
            // whatever the signs and digits.
            for (int i = 0; i < 29; i++)
                ASSERT_LT(std::strlen(nodes[i].text), 347u);
            builds++;
        }
    // All 7 * 7 pairs were built.
    EXPECT_EQ(49, builds);
    EXPECT_TRUE(reports.messages.empty());
}

} // namespace
