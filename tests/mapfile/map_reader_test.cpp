#include "mapfile/map_reader.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A small map of the real shape: header lines, a worldspawn with a brush and
// a patch (tab-indented vertex lines, nested braces), comments, a guid line,
// numbers like 2.50448e-006, and a script_origin with keys in another order.
const char real_map[] =
    "iwmap 4\n"
    "\"000_Global\" flags  active\n"
    "\"The Map\" flags\n"
    "// entity 0\n"
    "{\n"
    "guid \"{8E2A1C1B-2D3C-4F6A-9D0E-1A2B3C4D5E6F}\"\n"
    "\"classname\" \"worldspawn\"\n"
    "\"_color\" \"2.50448e-006 0 1\"\n"
    "// brush 0\n"
    "{\n"
    " layer \"000_Global/No Layer\"\n"
    " ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n"
    "}\n"
    "// brush 1\n"
    "{\n"
    "mesh\n"
    "{\n"
    "\ttoolFlags splitGeo;\n"
    "\tcaulk\n"
    "\tlightmap_gray\n"
    "\t3 3 16 8\n"
    "\t(\n"
    "\t\tv -64 -64 0 t 0 0 0 0\n"
    "\t)\n"
    "}\n"
    "}\n"
    "}\n"
    "// entity 1\n"
    "{\n"
    "\"origin\" \"-1416.5 2616.25 136.0\"\n"
    "\"targetname\" \"minimap_corner\"\n"
    "\"classname\" \"script_origin\"\n"
    "}\n";

TEST(MapReader, EntitiesWithRangesAndPairs)
{
    for (bool crlf_breaks : {false, true}) {
        SCOPED_TRACE(crlf_breaks ? "CR LF" : "LF");
        std::string text = crlf_breaks ? crlf(real_map) : std::string(real_map);
        std::vector<map_entity> entities;
        std::string error;
        ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error)) << error;
        ASSERT_EQ(2u, entities.size());

        const map_entity &world = entities[0];
        EXPECT_EQ(5u, world.line);
        EXPECT_EQ(text.find("{\n") == std::string::npos ? text.find("{\r\n") : text.find("{\n"), world.begin);
        EXPECT_EQ(text.find("// entity 0"), world.comment_begin);
        EXPECT_EQ(text.find("// entity 1"), world.end);
        ASSERT_EQ(2u, world.pairs.size());  // the guid line and the brushes are not pairs
        EXPECT_EQ("classname", world.pairs[0].key);
        EXPECT_EQ("2.50448e-006 0 1", *map_value(world, "_color"));
        // Pairs are views into the text itself.
        EXPECT_EQ(text.data() + text.find("2.50448e-006"), map_value(world, "_color")->data());
        ASSERT_EQ(2u, world.blocks.size());
        EXPECT_EQ(MAP_BRUSH, world.blocks[0].kind);
        EXPECT_EQ(10u, world.blocks[0].line);
        EXPECT_EQ(text.find("{", text.find("// brush 0")), world.blocks[0].begin);
        EXPECT_EQ(text.find("// brush 1"), world.blocks[0].end);
        EXPECT_EQ(MAP_PATCH, world.blocks[1].kind);
        EXPECT_EQ(15u, world.blocks[1].line);
        EXPECT_EQ(text.find("{", text.find("// brush 1")), world.blocks[1].begin);
        EXPECT_EQ(text.find("}", text.find("\t)")) + 1 + (crlf_breaks ? 2 : 1) + 1 + (crlf_breaks ? 2 : 1),
                  world.blocks[1].end);

        const map_entity &corner = entities[1];
        EXPECT_EQ(text.find("// entity 1"), corner.comment_begin);
        EXPECT_EQ(text.size(), corner.end);
        EXPECT_EQ("-1416.5 2616.25 136.0", *map_value(corner, "origin"));
        EXPECT_EQ("script_origin", *map_value(corner, "classname"));
        EXPECT_EQ(nullptr, map_value(corner, "target"));
    }
}

TEST(MapReader, BlockKinds)
{
    const struct { const char *name, *text; map_block_kind kind; } cases[] = {
        {"brush", "{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n}\n}\n", MAP_BRUSH},
        {"brush with a layer", "{\n{\n layer \"a\"\n ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) c\n}\n}\n", MAP_BRUSH},
        {"mesh", "{\n {\n  mesh\n  {\n   c\n   (\n   )\n  }\n }\n}\n", MAP_PATCH},
        {"curve", "{\n{\ncurve\r\n{\n}\n}\n}\n", MAP_PATCH},
        {"a word that only starts like one", "{\n{\nmeshy\n}\n}\n", MAP_BRUSH},
        {"the keyword inside a nested block", "{\n{\n{\nmesh\n}\n}\n}\n", MAP_BRUSH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<map_entity> entities;
        std::string error;
        ASSERT_EQ(1, map_read(c.text, std::strlen(c.text), &entities, &error)) << error;
        ASSERT_EQ(1u, entities.size());
        ASSERT_EQ(1u, entities[0].blocks.size());
        EXPECT_EQ(c.kind, entities[0].blocks[0].kind);
        EXPECT_EQ(2u, entities[0].blocks[0].line);
        EXPECT_EQ(std::strchr(c.text, '\n') + 1 - c.text, (long)entities[0].blocks[0].begin);
        EXPECT_EQ(std::strlen(c.text) - 2, entities[0].blocks[0].end);  // before the entity's "}"
    }
}

TEST(MapReader, ScanHandsOverEachEntityInTurn)
{
    struct names : map_visitor {
        std::vector<std::string> seen;
        void entity(const map_entity &e) override
        {
            const std::string_view *v = map_value(e, "n");
            seen.push_back(v ? std::string(*v) : "-");
        }
    } visitor;
    std::string text = "{\n\"n\" \"a\"\n{\n( 1 )\n}\n}\n{\n}\n{\n\"n\" \"c\"\n}\n";
    std::string error;
    ASSERT_EQ(1, map_scan(text.data(), text.size(), visitor, &error));
    EXPECT_EQ((std::vector<std::string>{"a", "-", "c"}), visitor.seen);
}

TEST(MapReader, NoFinalLineBreakAndNoComment)
{
    std::string text = "{\n\"classname\" \"script_origin\"\n}";
    std::vector<map_entity> entities;
    std::string error;
    ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error));
    ASSERT_EQ(1u, entities.size());
    EXPECT_EQ(0u, entities[0].comment_begin);
    EXPECT_EQ(text.size(), entities[0].end);
}

TEST(MapReader, BrokenStructureIsAnErrorWithALine)
{
    const struct { const char *text; const char *error; } cases[] = {
        {"{\n\"a\" \"b\"\n}\n}\n", "line 4: '}' without an open entity"},
        {"iwmap 4\n{\n\"a\" \"b\"\n{\n}\n", "line 2: the entity opened here is not closed"},
        {"{", "line 1: the entity opened here is not closed"},
    };
    for (const auto &c : cases) {
        std::vector<map_entity> entities;
        std::string error;
        EXPECT_EQ(0, map_read(c.text, std::strlen(c.text), &entities, &error)) << c.text;
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(entities.empty());
    }
}

TEST(MapReader, VeryLongLinesAndOddPairs)
{
    std::string value(300000, 'v');
    std::string text = "{\n\"key\" \"" + value + "\"\n\"unterminated\n\"k\"\"v\"\n\"x\"   \"\"\n}\n";
    std::vector<map_entity> entities;
    std::string error;
    ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error));
    ASSERT_EQ(1u, entities.size());
    EXPECT_EQ(value, *map_value(entities[0], "key"));
    EXPECT_EQ(nullptr, map_value(entities[0], "unterminated"));
    EXPECT_EQ("v", *map_value(entities[0], "k"));
    EXPECT_EQ("", *map_value(entities[0], "x"));
}

} // namespace
