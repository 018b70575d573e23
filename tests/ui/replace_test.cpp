// "replace path in map" and "from map...": the confirmation and the files
// written, the refusals that change nothing, and the corners taken into the
// form. The dialogs and boxes are answered through the seams.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "mapfile/map_text.h"
#include "mapfile/mapfile.h"
#include "path/nodes.h"

namespace {

using ReplaceMode = EditorTest;
using Corners = EditorTest;


// A map holding MAP and the path of the given circle node count, appended
// by the map writer.
std::string map_with_path(const std::string &path, const char *circle)
{
    // Order matters: the map is written first, then the circle count is typed and left so that the
    // node table is rebuilt, and only then is the path appended from that table. A failed append
    // shows as a test failure here, but the file is still returned as it stands.
    write_file(path, MAP);
    type(input_nodes_circle, circle);
    leave(input_nodes_circle);
    EXPECT_EQ(1, append_path(path));
    return read_file(path);
}

TEST_F(ReplaceMode, ConfirmedReplaceSwapsThePathAndKeepsTheMapAsBak)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    const std::string before = map_with_path(path, "3");  // 3 + 15 + 6 = 24 nodes
    // The map keeps its 24 nodes while the form moves on to 12 + 15 + 6 = 33, so the two counts in
    // the question can't be mixed up unnoticed.
    type(input_nodes_circle, "12");
    leave(input_nodes_circle);
    choose_mode(MODE_REPLACE);

    box_script boxes;
    boxes.answers = {IDOK};
    dialog_script dialog;
    dialog.name = path;
    click(input_save);

    ASSERT_EQ(1u, boxes.calls.size());
    EXPECT_EQ("Ensure that Radiant is closed!\n\n24 path entities will be removed from the map and 33 added. "
              "The map as it is now will be kept as " + path + ".bak.\n\n" + path,
              boxes.calls[0].text);
    EXPECT_EQ("Confirmation", boxes.calls[0].caption);
    EXPECT_EQ((UINT)0x40031, boxes.calls[0].style);
    // append_bytes() works from the current node table, by now the one with 12 circle nodes.
    // Equality with MAP plus those bytes shows that the old 24 entities are gone and not merely
    // followed by the new ones.
    EXPECT_EQ(MAP + append_bytes(), read_file(path));
    EXPECT_EQ(before, read_file(path + ".bak"));
}

TEST_F(ReplaceMode, CancelAndRefusalsLeaveTheMap)
{
    temp_dir dir;
    const std::string ours = dir.file("ours.map");
    const std::string before = map_with_path(ours, "3");
    const std::string by_hand = dir.file("by-hand.map");
    // Two linked entities: heli_start targets my_node, whose own name says nothing of a path. The
    // question in the second row has to list both.
    const std::string hand_placed =
        std::string(MAP) + "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"heli_start\"\r\n"
                           "\"target\" \"my_node\"\r\n}\r\n{\r\n\"classname\" \"script_origin\"\r\n"
                           "\"targetname\" \"my_node\"\r\n}\r\n";
    write_file(by_hand, hand_placed);
    choose_mode(MODE_REPLACE);

    struct row {
        const char *name;
        std::string path;
        int answer;
        std::string box_start;
        UINT style;
    } rows[] = {
        {"cancelled", ours, IDCANCEL, "Ensure that Radiant is closed!", 0x40031},
        {"placed by hand, not replaced", by_hand, IDNO,
         "The map's path was placed by hand: 2 entities (heli_start, my_node) will be replaced. A backup is kept "
         "as " + by_hand + ".bak.",
         0x40034},
        {"missing map", dir.file("none.map"), IDOK, "File does not exist or no permission!", 0x40010},
    };
    // The scripts are made anew for each row, so the call counts start at zero and no unused
    // answer reaches the next row.
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        box_script boxes;
        boxes.answers = {t.answer};
        dialog_script dialog;
        dialog.name = t.path;
        click(input_save);
        ASSERT_EQ(1u, boxes.calls.size());
        // A find result of 0 means the box text begins with box_start; the rows give only the
        // beginning, and the full text is printed on a mismatch.
        EXPECT_EQ(0u, boxes.calls[0].text.find(t.box_start)) << boxes.calls[0].text;
        EXPECT_EQ(t.style, boxes.calls[0].style);
        EXPECT_FALSE(exists(t.path + ".bak"));
    }
    // Compared once after all rows, byte for byte, so a change made by any of them is seen.
    EXPECT_EQ(before, read_file(ours));
    EXPECT_EQ(hand_placed, read_file(by_hand));
    EXPECT_FALSE(exists(dir.file("none.map")));
}

TEST_F(Corners, TheTwoCornersGoIntoTheFormAndThePath)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, MAP + corner("-1416.5 2616.25 136.0") + corner("3000 -2000.9 0"));
    dialog_script dialog;
    dialog.name = path;
    box_script boxes;
    click(input_from_map);
    // The level is read on a worker; the corners come with it.
    wait_for_work();

    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_EQ(1u, dialog.calls.size());
    // The length is given because the filter holds zero bytes: 23 characters and a zero, 5 and a
    // zero, then the closing zero make 31.
    EXPECT_EQ(std::string("Radiant Map File (.map)\0*.map\0\0", 31), dialog.calls[0].filter);
    EXPECT_TRUE(dialog.calls[0].record.Flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(&MapDialogHook, dialog.calls[0].record.lpfnHook) << "a long name would crash the dialog";
    EXPECT_EQ((DWORD)SAVE_PATH_SIZE, dialog.calls[0].record.nMaxFile);
    // Fractions are cut towards zero: -1416.5 gives -1416 where rounding down would give -1417,
    // and -2000.9 gives -2000.
    EXPECT_EQ(-1416, hp.x1);
    EXPECT_EQ(2616, hp.y1);
    EXPECT_EQ(3000, hp.x2);
    EXPECT_EQ(-2000, hp.y2);
    EXPECT_EQ("-1416", text_of(input_x1));
    EXPECT_EQ("2616", text_of(input_y1));
    EXPECT_EQ("3000", text_of(input_x2));
    EXPECT_EQ("-2000", text_of(input_y2));
    // The path was rebuilt: the centre of the new corners.
    const hp_node *centre = hp_get_node("heli_path_approach_center");
    ASSERT_NE(nullptr, centre);
    // Halfway between the cut corners: (-1416 + 3000) / 2 = 792 and (2616 - 2000) / 2 = 308.
    EXPECT_EQ(792, centre->x);
    EXPECT_EQ(308, centre->y);
}

} // namespace
