// The save command with the real save dialog and the real questions,
// answered by a second thread as a user would: the main window closed while
// a question or the dialog is open, the form changed under an open question,
// and a file name outside any ANSI code page. The
// test thread runs the editor and its nested dialog loops.
#include "ui_test_support.h"

#include "common/test_support.h"
#include "mapfile/map_text.h"
#include "mapfile/mapfile.h"

#include <cstring>
#include <functional>

namespace {

using RealDialogs = EditorTest;


// Clicks "save file" while user answers the dialog and boxes.
void save_with(const std::function<void()> &user)
{
    click_with(input_save, user);
}

// The save dialog of this process, the name typed into it and OK pressed.
// Returns the dialog (gone by then), or null when none appeared.
HWND choose_in_dialog(const std::string &name)
{
    HWND dialog = wait_for_dialog(GetCurrentProcessId(), 10000);
    if (!dialog)
        return NULL;
    EXPECT_TRUE(type_file_name(dialog, windows_name(name)));
    press_dialog_button(dialog, IDOK);
    wait_until_gone(dialog, 5000);
    return dialog;
}

// What the X, Alt+F4 or the task bar's "Close" end in. The main window is
// disabled while a save runs, so the X itself does nothing then; WM_CLOSE
// still reaches it (the task bar, a shutdown).
void close_main_window(HWND window)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
}

TEST_F(RealDialogs, ClosingTheProgramUnderTheQuestionWritesNothing)
{
    struct row {
        const char *name;
        int mode;
        bool map_has_path;
        const char *question_start;
    } rows[] = {
        {"export to map", MODE_EXPORT, false, "Ensure that Radiant is closed\n and that you have made"},
        {"replace path in map", MODE_REPLACE, true, "Ensure that Radiant is closed!\n\n29 path entities"},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        window = shared_editor();
        ASSERT_NE(nullptr, window);
        temp_dir dir;
        const std::string path = dir.file("level.map");
        write_file(path, MAP);
        if (t.map_has_path) {
            ASSERT_EQ(1, append_path(path));
        }
        const std::string before = read_file(path);
        choose_mode(t.mode);

        std::string question;
        bool box_went_with_the_program = false;
        HWND main = window;
        save_with([&] {
            HWND dialog = choose_in_dialog(path);
            if (!dialog)
                return;
            HWND box = wait_for_dialog(GetCurrentProcessId(), 10000, dialog);
            if (!box)
                return;
            question = dialog_item_text(box, 0xFFFF);
            close_main_window(main);
            box_went_with_the_program = wait_until_gone(box, 3000);
            // A box left standing is answered OK: still nothing may be written.
            if (!box_went_with_the_program)
                press_dialog_button(box, IDOK);
        });
        EXPECT_EQ(0u, question.find(t.question_start)) << question;
        EXPECT_FALSE(IsWindow(main)) << "the main window did not close";
        EXPECT_EQ(before, read_file(path));
        EXPECT_FALSE(exists(path + ".bak"));
    }
}

TEST_F(RealDialogs, ClosingTheProgramUnderTheSaveDialogWritesNothingAndSaysNothing)
{
    temp_dir dir;
    const std::string path = dir.file("never.map");
    box_script boxes;  // the dialog stays real; any message would be recorded here
    stream_capture err(2);
    HWND main = window;
    bool dialog_went = false;
    save_with([&] {
        HWND dialog = wait_for_dialog(GetCurrentProcessId(), 10000);
        if (!dialog)
            return;
        EXPECT_TRUE(type_file_name(dialog, windows_name(path)));
        close_main_window(main);
        dialog_went = wait_until_gone(dialog, 3000);
        if (!dialog_went)
            press_dialog_button(dialog, IDOK);
    });
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(0u, boxes.calls.size()) << boxes.calls[0].text;
    EXPECT_EQ("", err.text());
}

TEST_F(RealDialogs, TheReplaceWritesWhatItsQuestionAnnounced)
{
    temp_dir dir;
    const std::string path = dir.file("level.map");
    write_file(path, MAP);
    const std::string expected = MAP + append_bytes();  // the 29 nodes of the defaults
    choose_mode(MODE_REPLACE);

    std::string question;
    bool enabled_under_question = true;
    HWND main = window, circle = input_nodes_circle;
    save_with([&] {
        HWND dialog = choose_in_dialog(path);
        if (!dialog)
            return;
        HWND box = wait_for_dialog(GetCurrentProcessId(), 10000, dialog);
        if (!box)
            return;
        question = dialog_item_text(box, 0xFFFF);
        enabled_under_question = IsWindowEnabled(main) != FALSE;
        // The field changed from 8 to 20 and left, as far as anything can
        // still reach it.
        SendMessageA(circle, WM_SETTEXT, 0, (LPARAM) "20");
        SendMessageA(main, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), (LPARAM)circle);
        press_dialog_button(box, IDOK);
        wait_until_gone(box, 5000);
    });
    EXPECT_NE(std::string::npos, question.find("0 path entities will be removed from the map and 29 added"))
        << question;
    EXPECT_FALSE(enabled_under_question) << "the form took input while the question was open";
    EXPECT_EQ(expected, read_file(path));
    EXPECT_EQ(8, hp.nodes_circle);
    EXPECT_EQ("8", text_of(input_nodes_circle));
    EXPECT_TRUE(IsWindowEnabled(main)) << "the form stays disabled after the save";
    EXPECT_EQ("check: no problem found; replaced: 0 removed, 29 added in " + windows_name(path) +
                  "; the previous map is kept as " + windows_name(path) + ".bak",
              text_of(input_status));
}

TEST_F(RealDialogs, AFileNameOutsideTheAnsiCodePageIsSaved)
{
    temp_dir dir;
    const std::string path = dir.path + "/\xe6\x97\xa5\xe6\x9c\xac.map";  // 日本.map in UTF-8
    save_with([&] { choose_in_dialog(path); });
    // Looked up through the wide functions, whatever the code page.
    std::wstring wide(MAX_PATH, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], MAX_PATH) - 1);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "no file named \xe6\x97\xa5\xe6\x9c\xac.map";
    char bytes[64] = "";
    DWORD got = 0;
    ReadFile(file, bytes, sizeof bytes - 1, &got, NULL);
    CloseHandle(file);
    EXPECT_EQ(golden_prefab().substr(0, got), std::string(bytes, got));
    EXPECT_EQ("29 nodes written to " + windows_name(path), text_of(input_status));
}

} // namespace
