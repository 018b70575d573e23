// The map the designer works on: "from map..." fills the form with what
// the map's level tells (every setting from a path this tool wrote, else the
// corners and z max), names the map in the title and the status line, draws
// the level's current path beneath the new one (the "show current path"
// check box hides it) and starts the save and check dialogs at the map; a
// map that tells nothing changes nothing. And the questions before a save
// that would lose something: a path placed by hand, a prefab that cannot be
// read, a level about to be replaced by a prefab.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "preview/geometry.h"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using MapLoad = EditorTest;
using SaveQuestions = EditorTest;

// "from map..." with the open dialog choosing path; the level is read on a
// worker and handed over.
void from_map(const std::string &path)
{
    dialog_script dialog;
    dialog.name = path;
    click(input_from_map);
    wait_for_work();
}

std::string title_of(HWND window)
{
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A setting for each field other than its default, each within its rule;
// but z offset: only the sum of z max and z offset is in the path's bytes,
// and it is read back with z offset at most its default, 1000.
hp_settings chosen_settings()
{
    hp_settings s = hp_defaults();
    s.x1 = 1500, s.y1 = 1800, s.x2 = -900, s.y2 = -1100;
    s.zmax = 800, s.zoffset = 1000;
    s.nodes_approach = 4, s.nodes_circle = 10;
    s.xradius_expand = -150, s.yradius_expand = -50;
    s.airspeed_approach = 55, s.airspeed_circle = 45, s.airspeed_crash = 65;
    s.accel_approach = 25, s.accel_circle = 18, s.accel_crash = 35;
    s.delay_circle = 5;
    return s;
}

// The node counts share the table: a path's counts come in whatever counts
// the form held, though either alone would not fit beside the other's old
// value.
TEST_F(MapLoad, NodeCountsThatShareTheTableComeInWhateverTheFormHeld)
{
    const struct {
        const char *name;
        int32_t form_circle, form_approach;  // before the load
        int32_t circle, approach;            // the map's path
    } rows[] = {
        {"many circle nodes in the form, many approach nodes in the map", 200, 5, 10, 80},
        {"many approach nodes in the form, many circle nodes in the map", 8, 80, 241, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        temp_dir dir;
        const std::string path = dir.file("village.map");
        write_file(path, read_file(fixture_dir() + "/settings_level.map"));
        init_hp();
        hp.nodes_circle = row.circle;
        hp.nodes_approach = row.approach;
        ASSERT_EQ(1, rebuild_path());
        ASSERT_EQ(1, append_path(path));
        init_hp();
        hp.nodes_circle = row.form_circle;
        hp.nodes_approach = row.form_approach;
        rebuild_path();
        set_form_values();

        box_script boxes;
        from_map(path);
        EXPECT_TRUE(boxes.calls.empty());
        EXPECT_EQ(row.circle, hp.nodes_circle);
        EXPECT_EQ(row.approach, hp.nodes_approach);
        EXPECT_EQ(std::to_string(row.circle), text_of(input_nodes_circle));
        EXPECT_EQ(std::to_string(row.approach), text_of(input_nodes_approach));
    }
}

TEST_F(MapLoad, EveryFieldComesFromAPathItWroteAndTheMapIsNamed)
{
    temp_dir dir;
    const std::string path = dir.file("village.map");
    write_file(path, read_file(fixture_dir() + "/settings_level.map"));
    const hp_settings written = chosen_settings();
    for (const hp_field_info &f : hp_fields)
        if (f.field != hp_field::zoffset)
            ASSERT_NE(written.*f.member, hp_defaults().*f.member) << f.name << " would not show it was filled";
    hp = written;
    ASSERT_EQ(1, rebuild_path());
    const std::string path_bytes = append_bytes();
    ASSERT_EQ(1, append_path(path));
    init_hp();
    rebuild_path();
    set_form_values();

    box_script boxes;
    from_map(path);

    EXPECT_TRUE(boxes.calls.empty());
    for (const hp_field_info &f : hp_fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(written.*f.member, hp.*f.member);
        EXPECT_EQ(std::to_string(written.*f.member), text_of(*form_rows[(int)f.field].edit));
    }
    EXPECT_EQ(path_bytes, append_bytes()) << "the path rebuilt from the form is the one in the map";
    EXPECT_EQ(std::string(editor_window_title) + " - village.map", title_of(window));
    const std::string status = text_of(input_status);
    EXPECT_EQ(0u, status.find("from " + path + ": all 17 settings, read back from its path; level: ")) << status;
    // The map's own path is its current path, drawn beneath.
    EXPECT_EQ((size_t)used_nodes(), editor_current.nodes.size());

    // The save dialog and "check map..." start at the map: in its folder,
    // with its name.
    for (HWND button : {input_save, input_check}) {
        SCOPED_TRACE(button == input_save ? "save file" : "check map...");
        dialog_script dialog;  // cancelled
        click(button);
        ASSERT_EQ(1u, dialog.calls.size());
        EXPECT_EQ("village.map", dialog.calls[0].file_at_call);
        ASSERT_NE(nullptr, dialog.calls[0].record.lpstrInitialDir);
        EXPECT_EQ(dir.path, dialog.calls[0].record.lpstrInitialDir);
    }
}

TEST_F(MapLoad, AMapThatTellsNeitherPathNorCornersChangesNothing)
{
    temp_dir dir;
    // First a map that tells its corners: its level, corners and title stay.
    const std::string good = dir.file("good.map");
    write_file(good, MAP + corner("-3000 2500 0") + corner("2000 -1500 0"));
    from_map(good);
    ASSERT_EQ(-3000, hp.x1);
    const std::string title = title_of(window);
    ASSERT_EQ(std::string(editor_window_title) + " - good.map", title);
    const unsigned long generation = level_generation;

    const std::string hand_placed = "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"heli_start\"\r\n"
                                    "\"target\" \"my_node\"\r\n\"origin\" \"0 0 500\"\r\n}\r\n{\r\n"
                                    "\"classname\" \"script_origin\"\r\n\"targetname\" \"my_node\"\r\n"
                                    "\"origin\" \"100 0 500\"\r\n}\r\n";
    struct row {
        const char *name;
        std::string text;  // "": no file
        std::string why;   // how the status line's reason starts, after "nothing loaded from PATH: "
        size_t boxes;      // an unreadable map's refusal is a box too
    } rows[] = {
        {"no corners, no path", MAP,
         "the path's settings cannot be read: the level holds no heli path; the corners cannot be read: the level "
         "has no minimap corners",
         0},
        {"one corner", MAP + corner("1 2 3"),
         "the path's settings cannot be read: the level holds no heli path; the corners cannot be read: the level "
         "has 1 minimap corner, where 2 are needed",
         0},
        {"a path placed by hand, no corners", MAP + hand_placed,
         "the path's settings cannot be read: the level's heli path (", 0},
        {"missing", "", "File does not exist or no permission!", 1},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        const std::string path = dir.file("other.map");
        fs::remove(path);
        if (!t.text.empty())
            write_file(path, t.text);
        box_script boxes;
        from_map(path);
        EXPECT_EQ(t.boxes, boxes.calls.size());
        const std::string status = text_of(input_status);
        EXPECT_EQ(0u, status.find("nothing loaded from " + path + ": " + t.why)) << status;
        EXPECT_EQ(-3000, hp.x1);
        EXPECT_EQ(-1500, hp.y2);
        EXPECT_EQ("-3000", text_of(input_x1));
        EXPECT_EQ(good, level_map);
        EXPECT_EQ(generation, level_generation) << "the level was replaced";
        EXPECT_EQ(title, title_of(window));
    }
}

// Pixels of the preview area in p (client coordinates) that have colour c.
int count_in_preview(const pixels &p, unsigned c)
{
    int n = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = preview_left() + PREVIEW_BAND / 10; x < p.width; x++)
            n += p.at(x, y) == c;
    return n;
}

TEST_F(MapLoad, AHandPlacedPathIsDrawnBeneathAndItsCheckBoxHidesIt)
{
    // A level whose path was placed by hand in a prefab it places.
    temp_dir dir;
    fs::copy(fixture_dir() + "/check", dir.path, fs::copy_options::recursive);
    const std::string top = dir.file("top.map");
    box_script boxes;
    from_map(top);
    EXPECT_TRUE(boxes.calls.empty());
    const std::string status = text_of(input_status);
    EXPECT_EQ(0u, status.find("from " + top + ": the corners and z max (the path's settings cannot be read: the "
                              "level's heli path (")) << status;
    EXPECT_NE(std::string::npos, status.find("was placed by hand")) << status;
    EXPECT_EQ(-2000, hp.x1);
    EXPECT_EQ(-2000, hp.y2);
    ASSERT_FALSE(editor_current.nodes.empty());
    // The level off: its lowest grey is the circles' fill.
    click(input_show_level);
    ASSERT_FALSE(level_shown);

    const unsigned FILL = 0xe0e0e0, LINE = 0x606060;
    const pixels shown = paint_into_bitmap(window, PaintWindow);
    int32_t width, height;
    PreviewSize(window, &width, &height);
    pv_current expected;
    preview_current_path(PreviewTransform(window), preview_area(width, height), editor_current, &expected);
    ASSERT_FALSE(expected.circles.empty());
    ASSERT_FALSE(expected.links.empty());
    click(input_show_current);
    EXPECT_FALSE(current_shown);
    const pixels hidden = paint_into_bitmap(window, PaintWindow);
    EXPECT_EQ(0, count_in_preview(hidden, FILL));
    EXPECT_EQ(0, count_in_preview(hidden, LINE));
    // Each node where the new path leaves the background free is a pale
    // circle with a grey outline; the new path lies on top of the others.
    const unsigned background = hidden.at(preview_left() + 5, 5);
    int checked = 0;
    for (const pv_current_circle &c : expected.circles) {
        const int x = c.centre.x + preview_left(), y = c.centre.y;
        if (hidden.at(x, y) != background || hidden.at(x + PV_CURRENT_RADIUS - 1, y) != background)
            continue;
        SCOPED_TRACE(editor_current.nodes[c.node].targetname);
        EXPECT_EQ(FILL, shown.at(x, y));
        EXPECT_EQ(LINE, shown.at(x + PV_CURRENT_RADIUS - 1, y)) << "its outline";
        checked++;
    }
    EXPECT_GE(checked, 3);
    EXPECT_GT(count_in_preview(shown, LINE), 10 * (int)expected.links.size()) << "the dashed links";

    click(input_show_current);
    EXPECT_TRUE(current_shown);
    EXPECT_TRUE(shown.data == paint_into_bitmap(window, PaintWindow).data);
    click(input_show_level);
}

// The top map placing a prefab that is missing: the path may lie in it.
TEST_F(SaveQuestions, AnExportPastAnUnreadablePrefabAsksAndOnlyYesAppends)
{
    temp_dir dir;
    const std::string top = dir.file("top.map");
    const std::string text = std::string(MAP) + "{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" "
                                                "\"prefabs/geo.map\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n";
    choose_mode(MODE_EXPORT);
    struct row {
        const char *name;
        int answer;
        bool written;
    } rows[] = {{"No", IDNO, false}, {"Yes", IDYES, true}};
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        write_file(top, text);
        box_script boxes;
        boxes.answers = {t.answer, IDOK};  // then the reminder, when asked
        dialog_script dialog;
        dialog.name = top;
        click(input_save);
        wait_for_work();  // the check of a map written into
        ASSERT_GE(boxes.calls.size(), 1u);
        const box_call &question = boxes.calls[0];
        EXPECT_EQ(0u, question.text.find("The level's heli path may lie in a prefab that cannot be read: "))
            << question.text;
        EXPECT_NE(std::string::npos, question.text.find("\"prefabs/geo.map\"")) << "names the prefab";
        EXPECT_EQ((UINT)(MB_YESNO | MB_ICONWARNING | MB_TOPMOST), question.style);
        EXPECT_EQ(t.written ? 2u : 1u, boxes.calls.size());
        EXPECT_EQ(t.written ? text + append_bytes() : text, read_file(top));
        const std::string status = text_of(input_status);
        if (!t.written)
            EXPECT_EQ("nothing written to " + top + ": cancelled", status);
        else
            EXPECT_NE(std::string::npos, status.find("nodes written to " + top)) << status;
    }
}

TEST_F(SaveQuestions, APrefabOverALevelSaysWhatItHoldsAndKeepsItAsBak)
{
    temp_dir dir;
    const std::string level_text = MAP + corner("1 2 3") + corner("4 5 6") +
                                   "{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"geo.map\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n";
    const std::string note_text = "not a map\r\n";
    struct row {
        const char *name;
        std::string before;
        int answer;
        std::string question;  // "" for the path, which the row adds
    } rows[] = {
        {"a level, No", level_text, IDNO, " is a map with 4 entities (it places 1 prefab). Replace it with the path "
                                          "prefab? A backup is kept as "},
        {"a level, Yes", level_text, IDYES, " is a map with 4 entities (it places 1 prefab). Replace it with the "
                                            "path prefab? A backup is kept as "},
        {"another file, Yes", note_text, IDYES, ""},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        const std::string path = dir.file("top.map");
        write_file(path, t.before);
        fs::remove(path + ".bak");
        box_script boxes;
        boxes.answers = {t.answer};
        dialog_script dialog;
        dialog.name = path;
        click(input_save);
        ASSERT_EQ(1u, boxes.calls.size());
        const std::string expected = t.question.empty()
                                         ? "The file already exists. Do you want to overwrite it?\n\n" + path
                                         : path + t.question + path + ".bak";
        EXPECT_EQ(expected, boxes.calls[0].text);
        EXPECT_EQ((UINT)(MB_YESNO | MB_ICONWARNING | MB_TOPMOST), boxes.calls[0].style);
        if (t.answer == IDYES) {
            EXPECT_EQ(golden_prefab(), read_file(path));
            EXPECT_EQ(t.before, read_file(path + ".bak"));
        } else {
            EXPECT_EQ(t.before, read_file(path));
            EXPECT_FALSE(exists(path + ".bak"));
        }
    }
}

TEST_F(SaveQuestions, AHandPlacedPathIsReplacedAfterYesAndTheMapKeptAsBak)
{
    temp_dir dir;
    const std::string path = dir.file("by-hand.map");
    const std::string before =
        std::string(MAP) + "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"heli_start\"\r\n"
                           "\"target\" \"my_node\"\r\n}\r\n{\r\n\"classname\" \"script_origin\"\r\n"
                           "\"targetname\" \"my_node\"\r\n}\r\n";
    write_file(path, before);
    choose_mode(MODE_REPLACE);
    box_script boxes;
    boxes.answers = {IDYES};
    dialog_script dialog;
    dialog.name = path;
    click(input_save);
    wait_for_work();
    ASSERT_EQ(1u, boxes.calls.size());
    EXPECT_EQ("The map's path was placed by hand: 2 entities (heli_start, my_node) will be replaced. A backup is "
              "kept as " + path + ".bak.\n\nEnsure that Radiant is closed!",
              boxes.calls[0].text);
    EXPECT_EQ(MAP + append_bytes(), read_file(path));
    EXPECT_EQ(before, read_file(path + ".bak"));
    EXPECT_NE(std::string::npos,
              text_of(input_status).find("replaced: 2 removed, " + std::to_string(used_nodes()) + " added in " + path))
        << text_of(input_status);
}

} // namespace
