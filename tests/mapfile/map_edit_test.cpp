#include "mapfile/map_edit.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

std::vector<map_entity> read_entities(const std::string &text)
{
    std::vector<map_entity> entities;
    std::string error;
    EXPECT_EQ(1, map_read(text.data(), text.size(), &entities, &error)) << error;
    return entities;
}

// What an append of the current node table adds to a map.
std::string append_bytes()
{
    std::string s = "\n";
    for (const hp_node &n : nodes)
        if (n.used == 1)
            s += n.text;
    return crlf(s);
}

TEST(MapEdit, PathNodeNames)
{
    const struct { const char *name; bool ours; } cases[] = {
        {"heli_start", true}, {"heli_leave", true}, {"heli_loop_start", true}, {"heli_dest", true},
        {"heli_path_approach_center", true}, {"heli_crash_start", true}, {"heli_path_crash1", true},
        {"heli_path_circle1", true}, {"heli_path_circle250", true}, {"heli_path_approach_west12", true},
        {"heli_startle", false}, {"heli_pad_light", false}, {"heli_path_circle", false},
        {"heli_path_circle01", false}, {"heli_path_circle-1", false}, {"heli_path_crash2", false},
        {"Heli_start", false}, {"heli_path_approach_east1", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ours, is_path_node_name(c.name)) << c.name;
}

std::string corner(const char *origin)
{
    return std::string("{\n\"classname\" \"script_origin\"\n\"origin\" \"") + origin +
           "\"\n\"targetname\" \"minimap_corner\"\n}\n";
}

TEST(MapEdit, MinimapCorners)
{
    const std::string other = "{\n\"classname\" \"script_model\"\n\"targetname\" \"minimap_corner\"\n"
                              "\"origin\" \"5 5 5\"\n}\n";
    const struct { const char *name; std::string text; int found; int32_t c[4]; } cases[] = {
        {"two", corner("-1416.5 2616.25 136.0") + other + corner("3000 -2000.75 0"), 2, {-1416, 2616, 3000, -2000}},
        {"one", corner("1 2 3"), 1, {}},
        {"none", other, 0, {}},
        {"three", corner("1 2 3") + corner("4 5 6") + corner("7 8 9"), 3, {}},
        {"fractions toward zero", corner("-0.9 0.9 0") + corner("-2147483648.5 2147483647.9 0"), 2,
         {0, 0, INT_MIN, INT_MAX}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t corners[4] = {};
        std::string error;
        EXPECT_EQ(c.found, map_corners(read_entities(c.text), corners, &error));
        if (c.found == 2) {
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(c.c[i], corners[i]) << i;
        }
    }
}

TEST(MapEdit, UnusableCornerOriginIsAnError)
{
    for (const char *origin : {"", "1 2", "a b c", "3000000000 0 0", "1e400 0 0"}) {
        int32_t corners[4];
        std::string error;
        EXPECT_EQ(-1, map_corners(read_entities(corner("0 0 0") + corner(origin)), corners, &error)) << origin;
        EXPECT_NE(std::string::npos, error.find("line 6")) << error;
    }
}

// Maps of every shape the reader meets, without a path.
const char *const map_shapes[] = {
    "",
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n",
    "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n",
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}",
    "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n// brush 0\r\n{\r\n ( 0 0 0 )\r\n}\r\n}",
    "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n\n\n",
};

TEST(MapEdit, RemovingTheAppendedPathGivesTheMapBack)
{
    for (const char *shape : map_shapes)
        for (const char *circle : {"8", "2", "30"}) {
            SCOPED_TRACE(std::string("map ") + shape + ", circle " + circle);
            init_hp();
            ASSERT_EQ(1, hp_apply_field_text(hp_field::nodes_circle, circle));
            ASSERT_NE(0, hp_create());
            std::string text = shape + append_bytes();
            path_removal removal;
            std::string error;
            ASSERT_EQ(1, map_find_path(text, read_entities(text), &removal, &error)) << error;
            int used = 0;
            for (const hp_node &n : nodes)
                used += n.used == 1;
            EXPECT_EQ((size_t)used, removal.entities);
            EXPECT_EQ(shape, map_without(text, removal));
        }
}

TEST(MapEdit, PathFoundAfterTheEditorSavedTheMapAgain)
{
    // Comment lines renumbered, keys in another order, another entity after.
    std::string text =
        "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n"
        "// entity 1\n{\n\"origin\" \"0 0 1050\"\n\"targetname\" \"heli_loop_start\"\n\"target\" \"heli_path_circle1\"\n"
        "\"classname\" \"script_origin\"\n}\n"
        "// entity 2\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_path_circle1\"\n}\n"
        "// entity 3\n{\n\"classname\" \"script_model\"\n\"targetname\" \"heli_pad_light\"\n}\n"
        "// entity 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_startle\"\n}\n";
    path_removal removal;
    std::string error;
    ASSERT_EQ(1, map_find_path(text, read_entities(text), &removal, &error)) << error;
    EXPECT_EQ(2u, removal.entities);
    EXPECT_EQ("iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n"
              "// entity 3\n{\n\"classname\" \"script_model\"\n\"targetname\" \"heli_pad_light\"\n}\n"
              "// entity 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_startle\"\n}\n",
              map_without(text, removal));
}

TEST(MapEdit, HandPlacedPathIsRefused)
{
    const struct { const char *name; std::string text; const char *named; } cases[] = {
        {"leads to another name",
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"my_node\"\n}\n"
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"my_node\"\n}\n",
         "\"heli_start\""},
        {"led to from another name",
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_dest\"\n}\n"
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"my_node\"\n\"target\" \"heli_dest\"\n}\n",
         "\"heli_dest\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        path_removal removal;
        std::string error;
        EXPECT_EQ(0, map_find_path(c.text, read_entities(c.text), &removal, &error));
        EXPECT_NE(std::string::npos, error.find(c.named)) << error;
    }
}

TEST(MapEdit, MapWithoutPathRemovesNothing)
{
    std::string text = map_shapes[1];
    path_removal removal;
    std::string error;
    ASSERT_EQ(1, map_find_path(text, read_entities(text), &removal, &error));
    EXPECT_EQ(0u, removal.entities);
    EXPECT_EQ(text, map_without(text, removal));
}

} // namespace
