/*
 * Exercises the node table: hp_add_node renders an entity's map text into the next entry of the
 * global nodes array, hp_get_node finds an entry by name, and hp_clear_nodes starts the table
 * over. The array is shared by the tests, so each calls hp_clear_nodes before adding and can then
 * expect its first node at nodes[0]. hp_add_node returns the length of the rendered text, or 0
 * when the table is full.
 */
#include "path/nodes.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char circle1_block[] =
    "// Circle path node 1\n"
    "{\n"
    "\"classname\" \"script_origin\"\n"
    "\"targetname\" \"heli_path_circle1\"\n"
    "\"origin\" \"636.0 636.0 1100.0\"\n"
    "\"target\" \"heli_path_circle2\"\n"
    "\"script_airspeed\" \"40\"\n"
    "\"script_accel\" \"15\"\n"
    "\"script_delay\" \"3\"\n"
    "\"_color\" \"0 0 1\"\n"
    "}\n";

TEST(Nodes, RendersTheEntityBlock)
{
    hp_clear_nodes();
    int length = hp_add_node("// Circle path node 1", 636, 636, 1100, "heli_path_circle1", "heli_path_circle2",
                             40, 15, 3, 1);
    EXPECT_EQ(225, length);
    // sizeof counts the terminating NUL, hence the - 1. This ties 225 to the expected literal as
    // well as to the returned length.
    EXPECT_EQ(225u, sizeof circle1_block - 1);
    EXPECT_STREQ(circle1_block, nodes[0].text);
    EXPECT_STREQ("heli_path_circle2", nodes[0].target);
}

TEST(Nodes, BlockWithoutTargetHasNoTargetLine)
{
    hp_clear_nodes();
    hp_add_node("// Heli approach center", 0, -1000, 1000, "heli_path_approach_center", nullptr, 50, 20, 0, 0);
    EXPECT_STREQ("// Heli approach center\n{\n\"classname\" \"script_origin\"\n"
                 "\"targetname\" \"heli_path_approach_center\"\n\"origin\" \"0.0 -1000.0 1000.0\"\n"
                 "\"script_airspeed\" \"50\"\n\"script_accel\" \"20\"\n\"script_delay\" \"0\"\n"
                 "\"_color\" \"0 1 0\"\n}\n",
                 nodes[0].text);
    EXPECT_STREQ("", nodes[0].target);
}

TEST(Nodes, ColourSelector)
{
    // 0 and 1 have their own colours; the other numbers tried, negative ones included, fall to "1
    // 0 0".
    const struct { int color; const char *triple; } cases[] = {
        {0, "0 1 0"}, {1, "0 0 1"}, {2, "1 0 0"}, {3, "1 0 0"}, {-1, "1 0 0"}, {INT32_MIN, "1 0 0"},
    };
    for (const auto &c : cases) {
        hp_clear_nodes();
        hp_add_node("//", 0, 0, 0, "n", nullptr, 0, 0, 0, c.color);
        std::string line = std::string("\"_color\" \"") + c.triple + "\"\n}\n";
        std::string text = nodes[0].text;
        // The colour line and the closing brace end the block, so comparing the tail is enough.
        EXPECT_EQ(line, text.substr(text.size() - line.size())) << "color " << c.color;
    }
}

TEST(Nodes, WidestValuesFitTheBlock)
{
    hp_clear_nodes();
    std::string name(31, 'n');
    std::string comment = "// " + std::string(60, 'c');
    // INT32_MIN has the longest decimal form, 11 characters, and goes into six numbers here,
    // beside two names of 31 characters and a comment of 63.
    int length = hp_add_node(comment.c_str(), INT32_MIN, INT32_MIN, INT32_MIN, name.c_str(), name.c_str(),
                             INT32_MIN, INT32_MIN, INT32_MIN, 2);
    EXPECT_EQ(346, length);
    EXPECT_EQ(name, nodes[0].targetname);
    EXPECT_NE(nullptr, std::strstr(nodes[0].text, "\"origin\" \"-2147483648.0 -2147483648.0 -2147483648.0\""));
}

TEST(Nodes, LongerNamesAreCutTo31Characters)
{
    hp_clear_nodes();
    std::string name(40, 'a');
    hp_add_node("//", 0, 0, 0, name.c_str(), name.c_str(), 0, 0, 0, 0);
    // The name and the target are cut alike, so two that were equal before the cut still match
    // after it.
    EXPECT_EQ(std::string(31, 'a'), nodes[0].targetname);
    EXPECT_EQ(std::string(31, 'a'), nodes[0].target);
}

TEST(Nodes, ClearHidesEveryNodeFromLookup)
{
    hp_clear_nodes();
    hp_add_node("//", 1, 2, 3, "heli_start", "a", 0, 0, 0, 0);
    hp_add_node("//", 4, 5, 6, "heli_start", "b", 0, 0, 0, 0);
    // Two entries share this name and the earlier one is returned. The lookups below show that
    // case counts and that a prefix does not match.
    ASSERT_EQ(&nodes[0], hp_get_node("heli_start"));
    EXPECT_EQ(nullptr, hp_get_node("HELI_START"));
    EXPECT_EQ(nullptr, hp_get_node("heli"));

    hp_clear_nodes();
    EXPECT_EQ(nullptr, hp_get_node("heli_start"));
    hp_add_node("//", 7, 8, 9, "other", nullptr, 0, 0, 0, 0);
    EXPECT_EQ(&nodes[0], hp_get_node("other"));
    // Entry 1 held the second "heli_start" before the clear, and just one node has been added
    // since.
    EXPECT_EQ(0, nodes[1].used);
}

TEST(Nodes, CapacityMessageOnceAndTableUnchanged)
{
    report_capture reports;
    hp_clear_nodes();
    char name[32];
    for (int i = 0; i < HP_MAX_NODES; i++) {
        std::snprintf(name, sizeof name, "n%d", i);
        ASSERT_NE(0, hp_add_node("//", i, 0, 0, name, nullptr, 0, 0, 0, 0)) << i;
        ASSERT_EQ(&nodes[i], hp_get_node(name));
    }
    EXPECT_TRUE(reports.messages.empty());

    // The refused node reuses the name "n0" with x 999, so a wrap round to entry 0 would show in
    // nodes[0].x below.
    EXPECT_EQ(0, hp_add_node("//", 999, 0, 0, "n0", nullptr, 0, 0, 0, 0));
    ASSERT_EQ(1u, reports.messages.size());
    EXPECT_EQ("Exceeded maximum number of nodes: 256\nSettings will be reset!", reports.messages[0]);
    EXPECT_EQ(0, nodes[0].x);
    EXPECT_EQ(255, nodes[255].x);
    EXPECT_STREQ("n255", nodes[255].targetname);
}

} // namespace
