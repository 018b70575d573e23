// The save command: every branch with its boxes (text, caption, style), the
// dialog's request record, the trace lines and the written files; a click
// right after typing; re-entry while a save is under way; the capacity
// reset. The real dialog and boxes are answered in main_test.cpp.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "path/nodes.h"

#include <cerrno>
#include <cstring>

namespace {

using Save = EditorTest;

const size_t HEADER_BYTES = 99;  // the prefab header on disk, CR LF included
const char MAP_WITHOUT_PATH[] = "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
const char MAP_WITH_PATH[] = "iwmap 4\r\n{\r\n\"targetname\" \"heli_loop_start\"\r\n}\r\n";

struct expected_box {
    std::string text;
    bool has_caption;
    const char *caption;
    UINT style;
};

expected_box overwrite_question(const std::string &path)
{
    return {"The file already exists. Do you want to overwrite it?\n\n" + path, true, "Confirmation", 0x40034};
}
expected_box missing_map_box(const std::string &path)
{
    return {"File does not exist or no permission!\n\n" + path + "\n\nError code: 0x00000002", false, "", 0x40010};
}
expected_box map_has_path_box(const std::string &path)
{
    return {"Map file already has a heli path!\n\n" + path, false, "", 0x40010};
}
expected_box backup_reminder(const std::string &path)
{
    return {"Ensure that Radiant is closed\n and that you have made\n a backup of your map file!\n\n" + path,
            true, "Confirmation", 0x40031};
}

TEST_F(Save, EveryBranchShowsItsBoxesAndWritesOrLeavesTheFile)
{
    const std::string golden = golden_prefab();
    const std::string nodes_text = golden.substr(HEADER_BYTES);

    enum file_before { NONE, OLD_TEXT, MAP, MAP_WITH_HP };
    struct row {
        const char *name;
        int mode;
        bool cancel;
        file_before before;
        std::vector<int> answers;
        std::vector<expected_box (*)(const std::string &)> boxes;
        bool written;     // the prefab (mode 0) or the append (mode 1) reached the file
        // The status line after it, PATH for the file's: each save says what
        // it did, after the check's summary where it wrote into a map; the
        // earlier save's message stays only when the dialog was cancelled.
        const char *status;
    } rows[] = {
        {"dialog cancelled", 0, true, NONE, {}, {}, false, "29 nodes written to earlier.map"},
        {"new prefab, no question", 0, false, NONE, {}, {}, true, "29 nodes written to PATH"},
        {"existing file, answer No", 0, false, OLD_TEXT, {IDNO}, {overwrite_question}, false,
         "nothing written to PATH: cancelled"},
        {"existing file, answer Yes", 0, false, OLD_TEXT, {IDYES}, {overwrite_question}, true,
         "29 nodes written to PATH; the previous file is kept as PATH.bak"},
        {"map missing", 1, false, NONE, {}, {missing_map_box}, false,
         "nothing written to PATH: File does not exist or no permission!"},
        {"map holds a path", 1, false, MAP_WITH_HP, {}, {map_has_path_box}, false,
         "nothing written to PATH: Map file already has a heli path!"},
        {"backup reminder cancelled", 1, false, MAP, {IDCANCEL}, {backup_reminder}, false,
         "nothing written to PATH: cancelled"},
        {"backup reminder confirmed", 1, false, MAP, {IDOK}, {backup_reminder}, true,
         "check: no problem found; 29 nodes written to PATH"},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        temp_dir dir;
        const std::string path = dir.file("level.map");
        std::string before;
        if (t.before == OLD_TEXT)
            before = "old text\r\n";
        else if (t.before == MAP)
            before = MAP_WITHOUT_PATH;
        else if (t.before == MAP_WITH_HP)
            before = MAP_WITH_PATH;
        if (t.before != NONE)
            write_file(path, before);

        choose_mode(t.mode);
        set_status("29 nodes written to earlier.map");
        box_script boxes;
        boxes.answers.assign(t.answers.begin(), t.answers.end());
        dialog_script dialog;
        dialog.name = t.cancel ? "" : path;
        stream_capture out(1), err(2);
        click(input_save);
        wait_for_work();  // the check of a map written into
        std::string status = t.status;
        for (size_t at = status.find("PATH"); at != std::string::npos; at = status.find("PATH", at + path.size()))
            status.replace(at, 4, path);
        EXPECT_EQ(status, text_of(input_status));
        if (findings_window)
            DestroyWindow(findings_window);

        EXPECT_EQ(1u, dialog.calls.size());
        ASSERT_EQ(t.boxes.size(), boxes.calls.size());
        for (size_t i = 0; i < t.boxes.size(); i++) {
            expected_box e = t.boxes[i](path);
            const box_call &b = boxes.calls[i];
            EXPECT_EQ(nullptr, b.owner);
            EXPECT_EQ(e.text, b.text);
            EXPECT_EQ(e.has_caption, b.has_caption);
            if (e.has_caption) {
                EXPECT_EQ(e.caption, b.caption);
            }
            EXPECT_EQ(e.style, b.style);
        }

        std::string expected_out = "save file: " + (t.cancel ? std::string() : path) + "\n";
        if (t.cancel)
            expected_out += "error code: 0\n";
        if (t.written && t.mode == 0)
            expected_out += "hp_write_prefab " + path + "\n";
        EXPECT_EQ(expected_out, out.text());
        EXPECT_EQ("", err.text()) << "every refusal is its box alone";

        if (t.written) {
            EXPECT_EQ(t.mode == 0 ? golden : before + "\r\n" + nodes_text, read_file(path));
        } else if (t.before == NONE) {
            EXPECT_FALSE(exists(path)) << "no file may be created";
        } else {
            EXPECT_EQ(before, read_file(path));
        }
    }
}

TEST_F(Save, DialogIsAskedWithTheMapFilter)
{
    temp_dir dir;
    dialog_script dialog;
    dialog.name = dir.file("a.map");
    box_script boxes;
    boxes.answers = {IDNO};  // the second save finds the first one's file
    stream_capture out(1);
    click(input_save);
    click(input_save);
    EXPECT_EQ(1u, boxes.calls.size());
    ASSERT_EQ(2u, dialog.calls.size());
    for (const dialog_call &c : dialog.calls) {
        EXPECT_EQ((DWORD)OPENFILENAME_SIZE_VERSION_400A, c.record.lStructSize);
        if (sizeof(void *) == 4) {
            EXPECT_EQ(76u, c.record.lStructSize);
        }
        EXPECT_EQ(nullptr, c.record.hwndOwner);
        EXPECT_EQ(std::string("Radiant Map File (.map)\0*.map\0\0", 31), c.filter);
        EXPECT_EQ("map", c.def_ext);
        // Under Wine the hook refuses a name too long for the dialog; it
        // needs the explorer dialog, which is sizable like the plain one.
        EXPECT_EQ((DWORD)(OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING), c.record.Flags);
        EXPECT_EQ(&MapDialogHook, c.record.lpfnHook);
        EXPECT_EQ((DWORD)SAVE_PATH_SIZE, c.record.nMaxFile);
        EXPECT_EQ("", c.file_at_call) << "the name box opens empty every time";
        EXPECT_EQ(nullptr, c.record.lpstrInitialDir);
        EXPECT_EQ(nullptr, c.record.lpstrTitle);
        EXPECT_EQ(nullptr, c.record.lpstrCustomFilter);
        EXPECT_EQ(0u, c.record.nFilterIndex);
    }
}

TEST_F(Save, ClickRightAfterTypingSavesTheNewValue)
{
    temp_dir dir;
    const std::string path = dir.file("typed.map");
    dialog_script dialog;
    dialog.name = path;
    type(input_nodes_approach, "3");
    click(input_save);  // takes the focus first: the field is applied before the save runs
    std::string saved = read_file(path);
    EXPECT_NE(golden_prefab(), saved);
    EXPECT_EQ(prefab_with(hp_field::nodes_approach, 3), saved);
}

TEST_F(Save, SettingChangedWhileTheQuestionIsOpenIsPutBack)
{
    // What the question was asked about is what Yes writes: a field left
    // while it is open gets its value back, and the main window takes no
    // input until the command is done.
    temp_dir dir;
    const std::string path = dir.file("late.map");
    write_file(path, "old\r\n");
    const std::string expected = golden_prefab();
    dialog_script dialog;
    dialog.name = path;
    box_script boxes;
    boxes.answers = {IDYES};
    bool enabled = true;
    boxes.while_open = [&](const box_call &) {
        enabled = IsWindowEnabled(main_window) != FALSE;
        type(input_nodes_circle, "10");
        leave(input_nodes_circle);
    };
    click(input_save);
    ASSERT_EQ(1u, boxes.calls.size());
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(IsWindowEnabled(main_window));
    EXPECT_EQ(expected, read_file(path));
    EXPECT_EQ(8, hp.nodes_circle);
    EXPECT_EQ("8", text_of(input_nodes_circle));
    EXPECT_EQ("29 nodes written to " + path + "; the previous file is kept as " + path + ".bak", text_of(input_status));
}

TEST_F(Save, ModeChosenWhileTheDialogIsOpenCounts)
{
    temp_dir dir;
    dialog_script dialog;
    dialog.name = dir.file("absent.map");
    dialog.while_open = [] { choose_mode(1); };
    box_script boxes;
    stream_capture out(1), err(2);
    click(input_save);
    ASSERT_EQ(1u, boxes.calls.size());
    EXPECT_EQ(missing_map_box(dialog.name).text, boxes.calls[0].text);
}

// --- Only one save at a time ---

TEST_F(Save, ClickWhileASaveIsUnderWayIsIgnored)
{
    temp_dir dir;
    const std::string path = dir.file("once.map");
    write_file(path, "old\r\n");
    dialog_script dialog;
    dialog.name = path;
    size_t dialogs_inside = 0;
    // Each stand-in clicks once only, so a missing guard shows as a count
    // rather than as endless nesting.
    dialog.while_open = [&] {
        if (dialog.calls.size() > 1)
            return;
        click(input_save);
        dialogs_inside = dialog.calls.size();
    };
    box_script boxes;
    boxes.answers = {IDNO};
    size_t inside_question = 0;
    boxes.while_open = [&](const box_call &) {
        if (boxes.calls.size() > 1)
            return;
        click(input_save);
        inside_question = dialog.calls.size() + boxes.calls.size();
    };
    stream_capture out(1);
    click(input_save);
    EXPECT_EQ(1u, dialogs_inside) << "a second dialog opened inside the first";
    EXPECT_EQ(2u, inside_question) << "a second save started inside the question";
    EXPECT_EQ(1u, dialog.calls.size());
    EXPECT_EQ(1u, boxes.calls.size());
    EXPECT_FALSE(save_running);
    // Afterwards the button works again.
    click(input_save);
    EXPECT_EQ(2u, dialog.calls.size());
}

// --- Capacity ---

// A count past the node table is refused as the field is left, like any
// other refused value: no box, nothing reset, the settings and the path
// those of the last complete build.
TEST_F(Save, OverflowingBuildGoesBackToTheLastCompleteSettings)
{
    struct row {
        const char *name;
        const char *first;  // accepted beforehand, or null
        int32_t expected_circle;
    } rows[] = {{"from the defaults", nullptr, 8}, {"from an accepted 20", "20", 20}};
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        reset_editor();
        if (t.first) {
            type(input_nodes_circle, t.first);
            leave(input_nodes_circle);
        }
        hp_settings good = hp;

        box_script boxes;
        dialog_script dialog;
        type(input_nodes_circle, "300");
        leave(input_nodes_circle, input_y1);

        EXPECT_EQ(0u, boxes.calls.size()) << "a refused value shows no box";
        EXPECT_EQ(0u, dialog.calls.size());
        EXPECT_EQ(0u, text_of(input_status).find("nodes circle refused: must be ")) << text_of(input_status);
        EXPECT_EQ(0, std::memcmp(&good, &hp, sizeof hp));
        EXPECT_EQ(0, std::memcmp(&good, &last_built_hp, sizeof hp));
        EXPECT_EQ(t.expected_circle, hp.nodes_circle);
        EXPECT_FALSE(path_building);
        for (int r = 0; r < HP_FIELD_COUNT; r++) {
            char value[16];
            std::snprintf(value, sizeof value, "%d", (int)*hp_field_ref(&hp, form_rows[r].field));
            EXPECT_EQ(value, text_of(*form_rows[r].edit)) << hp_field_describe(form_rows[r].field).label;
        }
        EXPECT_EQ(t.expected_circle + 3 + 12 + 6, used_nodes());
        EXPECT_NE(nullptr, hp_get_node("heli_path_crash1")) << "the path is whole";

        // And the whole path is what a save now writes.
        temp_dir dir;
        dialog.name = dir.file("after.map");
        click(input_save);
        EXPECT_EQ(prefab_with(hp_field::nodes_circle, t.expected_circle), read_file(dialog.name));
    }
}

} // namespace
