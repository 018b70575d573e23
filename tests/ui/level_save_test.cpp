// "from map...", "export to map" and "replace path in map" on a
// level: a top map whose corners and path lie in the prefabs it places.
// The corners come from the prefabs; a path in a prefab refuses both
// writing modes with one box, and the top map stays as it was.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "mapfile/mapfile.h"

#include <filesystem>

namespace {

using LevelSave = EditorTest;

const char WORLD[] = "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";

std::string place(const char *model, const char *origin)
{
    return std::string("{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"") + model + "\"\r\n\"origin\" \"" + origin +
           "\"\r\n}\r\n";
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(LevelSave, CornersFromTwoPlacementsOfACornerPrefab)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("prefabs"));
    write_file(dir.file("prefabs/corner.map"), std::string(WORLD) + corner("0 0 0"));
    const std::string top = dir.file("top.map");
    write_file(top, std::string(WORLD) + place("prefabs/Corner.map", "-17536 4320 240") +
                        place("prefabs\\corner.map", "1232 -14448 240"));
    dialog_script dialog;
    dialog.name = top;
    box_script boxes;
    click(input_from_map);
    wait_for_work();

    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(-17536, hp.x1);
    EXPECT_EQ(4320, hp.y1);
    EXPECT_EQ(1232, hp.x2);
    EXPECT_EQ(-14448, hp.y2);
    EXPECT_EQ("-17536", text_of(input_x1));
    EXPECT_EQ("-14448", text_of(input_y2));
}

TEST_F(LevelSave, APathInAPlacedPrefabRefusesBothWritingModes)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.file("prefabs"));
    const std::string geo = dir.file("prefabs/geo.map");
    write_file(geo, std::string(WORLD) + corner("1 2 3") + corner("4 5 6"));
    ASSERT_EQ(1, append_path(geo));
    const std::string geo_text = read_file(geo);
    const std::string top = dir.file("top.map");
    const std::string top_text = std::string(WORLD) + place("prefabs/geo.map", "0 0 0");
    write_file(top, top_text);
    const std::string loop = dir.file("loop.map");
    const std::string loop_text = std::string(WORLD) + place("loop.map", "0 0 0");
    write_file(loop, loop_text);

    struct row {
        const char *name;
        int mode;
        std::string map, start, end;
    } rows[] = {
        {"export to map", MODE_EXPORT, top, "The level already has a heli path, in the prefab ",
         ". Nothing was written.\n\n" + top},
        {"replace path in map", MODE_REPLACE, top, "The level's heli path lies inside the prefab ",
         "\nNothing was changed.\n\n" + top},
        // One wording for a level that cannot be read, whichever command reads it.
        {"export to a map that places itself", MODE_EXPORT, loop, "The level cannot be read: a map places itself: ",
         "\".\n\n" + loop},
        {"replace in a map that places itself", MODE_REPLACE, loop, "The level cannot be read: a map places itself: ",
         "\".\n\n" + loop},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        choose_mode(t.mode);
        dialog_script dialog;
        dialog.name = t.map;
        box_script boxes;
        boxes.answers = {IDOK, IDOK};  // a question, were one asked, is answered Yes
        click(input_save);
        ASSERT_EQ(1u, boxes.calls.size()) << "one refusal, no question";
        const std::string &text = boxes.calls[0].text;
        EXPECT_EQ(0u, text.find(t.start)) << text;
        EXPECT_TRUE(ends_with(text, t.end)) << text;
        EXPECT_EQ((UINT)0x40010, boxes.calls[0].style);
        if (t.map == top) {
            EXPECT_NE(std::string::npos, text.find("geo.map line ")) << "names the prefab's file and line";
        }
        EXPECT_FALSE(exists(t.map + ".bak"));
    }
    EXPECT_EQ(top_text, read_file(top));
    EXPECT_EQ(loop_text, read_file(loop));
    EXPECT_EQ(geo_text, read_file(geo));
}

} // namespace
