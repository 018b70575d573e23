// The map dialogs' guard against names too long for the dialog: the path a
// typed name makes, and the real save and open dialogs answered from a
// second thread, where a name over the limit brings the message, keeps the
// dialog open and writes nothing, and the longest allowed name still saves.
#include "ui_test_support.h"

#include "common/test_support.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

TEST(DialogPath, TheNameInItsFolderWithTheDefaultExtension)
{
    struct row {
        const char *name;
        std::string expected;
        const char *folder, *typed;
    } rows[] = {
        {"name in a folder", "C:\\maps\\level.map", "C:\\maps", "level"},
        {"folder ending in a separator", "C:\\level.map", "C:\\", "level.map"},
        {"extension in capitals", "C:\\maps\\LEVEL.MAP", "C:\\maps", "LEVEL.MAP"},
        {"another extension gets .map too", "C:\\maps\\level.txt.map", "C:\\maps", "level.txt"},
        {"a subfolder typed", "C:\\maps\\sub/level.map", "C:\\maps", "sub/level"},
        {"a name that is only the extension's letters", "C:\\maps\\map.map", "C:\\maps", "map"},
        {"absolute with a drive: alone", "D:\\x\\level.map", "C:\\maps", "D:\\x\\level"},
        {"rooted: on the folder's drive", "C:\\x\\level.map", "C:\\maps", "\\x\\level.map"},
        {"a server's share: alone", "\\\\server\\share\\a.map", "C:\\maps", "\\\\server\\share\\a.map"},
        {"no folder known", "level.map", "", "level"},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.expected, dialog_path(t.folder, t.typed));
    }
}

TEST(DialogPath, LengthCountsCharactersNotBytes)
{
    struct row {
        const char *name;
        int expected;
        std::string path;
    } rows[] = {
        {"empty", 0, ""},
        {"plain", 10, "C:\\a\\b.map"},
        {"the limit", 259, "C:\\" + std::string(252, 'a') + ".map"},
        // Two characters of three bytes each in the manifest's UTF-8.
        {"outside the ANSI code page", 9, "C:\\\xe6\x97\xa5\xe6\x9c\xac.map"},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.expected, dialog_path_length(t.path));
    }
}

// Under Wine (where these tests run) every map dialog carries the hook; on
// Windows the record is the plain one, so that Windows draws its own dialog.
TEST(DialogRecord, HookedUnderWineOnlyAsTheFlagSays)
{
    EXPECT_TRUE(map_dialog_guarded) << "these tests run under Wine, whose dialog needs the guard";
    bool was = map_dialog_guarded;
    char path[16] = "";
    for (bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded" : "plain");
        map_dialog_guarded = guarded;
        OPENFILENAMEA record;
        std::memset(&record, 0xAB, sizeof record);
        MapDialogRecord(&record, path, sizeof path, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
        DWORD flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | (guarded ? MAP_DIALOG_FLAGS : 0);
        EXPECT_EQ(flags, record.Flags);
        EXPECT_EQ(guarded ? &MapDialogHook : nullptr, record.lpfnHook);
        EXPECT_EQ(path, record.lpstrFile);
        EXPECT_EQ((DWORD)sizeof path, record.nMaxFile);
        EXPECT_EQ(nullptr, record.hwndOwner);
        EXPECT_EQ(nullptr, record.lpstrInitialDir);
    }
    map_dialog_guarded = was;
}

// --- Real dialogs ---

using LongNames = EditorTest;

std::string too_long_text(const std::string &path, int length)
{
    return "The file name is too long: with its folder it makes a path of " + std::to_string(length) +
           " characters, and the dialog takes at most 259. Choose a shorter name or a folder nearer the top of "
           "the drive.\n\n" +
           path;
}

// What the dialog showed for one name typed and OK pressed.
struct refusal {
    std::string text;    // the box's text, "" when no box came
    HWND owner = NULL;   // the box's owner
    bool kept = false;   // the dialog was still open after the box
    int width = 0;       // the box's width on the screen
};

// The refusal of path, whose length is length: the message whole, the path
// shortened in its middle so that the box is no wider than the screen.
void expect_refusal(const refusal &r, const std::string &path, int length)
{
    const std::string message = too_long_text("", length);
    ASSERT_EQ(0u, r.text.find(message)) << r.text;
    const std::string shown = r.text.substr(message.size());
    size_t dots = shown.find("...");
    ASSERT_NE(std::string::npos, dots) << shown;
    const size_t tail = shown.size() - dots - 3;
    EXPECT_GT(dots, 10u);
    EXPECT_GT(tail, 10u);
    EXPECT_LT(shown.size(), path.size());
    EXPECT_EQ(path.substr(0, dots), shown.substr(0, dots));
    EXPECT_EQ(path.substr(path.size() - tail), shown.substr(dots + 3));
    EXPECT_GT(r.width, 0);
    EXPECT_LE(r.width, GetSystemMetrics(SM_CXSCREEN));
}

refusal type_and_press_ok(HWND dialog, const std::string &name)
{
    refusal r;
    if (!type_file_name(dialog, name))
        return r;
    press_dialog_button(dialog, IDOK);
    HWND box = wait_for_dialog(GetCurrentProcessId(), 10000, dialog);
    if (!box)
        return r;
    r.text = dialog_item_text(box, 0xFFFF);
    r.owner = GetWindow(box, GW_OWNER);
    RECT rect;
    GetWindowRect(box, &rect);
    r.width = rect.right - rect.left;
    press_dialog_button(box, IDOK);
    wait_until_gone(box, 5000);
    Sleep(100);
    r.kept = IsWindow(dialog) && IsWindowVisible(dialog);
    return r;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(LongNames, EveryMapDialogRefusesALongTypedPathAndStaysOpen)
{
    struct row {
        const char *name;
        HWND *button;
    } rows[] = {
        {"save file", &input_save},
        {"from map...", &input_from_map},
        {"check map...", &input_check},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        window = shared_editor();
        ASSERT_NE(nullptr, window);
        temp_dir dir;
        std::string folder = windows_name(dir.path) + "\\";
        // 300 characters: Wine's dialog crashes on this without the guard.
        const std::string typed = folder + std::string(300 - folder.size() - 4, 'a') + ".map";
        ASSERT_EQ(300u, typed.size());
        const hp_settings before = hp;

        refusal r;
        HWND dialog = NULL;
        bool gone = false;
        std::string trace;
        {
            // Failures are printed after the capture has ended.
            stream_capture out(1);
            click_with(*t.button, [&] {
                dialog = wait_for_dialog(GetCurrentProcessId(), 10000);
                if (!dialog)
                    return;
                r = type_and_press_ok(dialog, typed);
                press_dialog_button(dialog, IDCANCEL);
                gone = wait_until_gone(dialog, 5000);
            });
            trace = out.text();
        }
        ASSERT_NE(nullptr, dialog) << "no dialog";
        expect_refusal(r, typed, 300);
        EXPECT_EQ(dialog, r.owner) << "the box must keep the dialog from taking another OK";
        EXPECT_TRUE(r.kept) << "the dialog closed on the refused name";
        EXPECT_TRUE(gone);
        EXPECT_TRUE(IsWindow(main_window));
        EXPECT_TRUE(names_in(dir.path).empty()) << "nothing may be written";
        EXPECT_EQ(0, std::memcmp(&before, &hp, sizeof hp));
        EXPECT_EQ(nullptr, findings_window);
        EXPECT_EQ("", text_of(input_status));
        EXPECT_FALSE(save_running);
        if (*t.button == input_save) {
            EXPECT_EQ("save file: \nerror code: 0\n", trace) << "the dialog returned once, cancelled";
        }
    }
}

TEST_F(LongNames, TheSaveDialogCountsItsFolderAndTheAddedExtension)
{
    temp_dir dir;
    const std::string folder = windows_name(dir.path);
    // A name with the folder, the separator and ".map" of exactly n characters.
    auto name_of = [&](int n) { return std::string(n - folder.size() - 1 - 4, 'b'); };
    struct row {
        const char *name;
        std::string typed;
        std::string path;  // the path the dialog would make, after the folder and its separator
    } rows[] = {
        {"260 with the extension added", name_of(260), name_of(260) + ".map"},
        {"260 with the extension typed", name_of(260) + ".map", name_of(260) + ".map"},
        {"260 with the extension typed in capitals", name_of(260) + ".MAP", name_of(260) + ".MAP"},
    };
    const std::string accepted = folder + "\\" + name_of(259) + ".map";

    std::vector<refusal> refusals;
    std::string shown_folder, trace;
    bool gone = false;
    auto out = std::make_unique<stream_capture>(1);
    click_with(input_save, [&] {
        HWND dialog = wait_for_dialog(GetCurrentProcessId(), 10000);
        if (!dialog)
            return;
        // Into the test's folder: the folder's own path typed and OK.
        type_file_name(dialog, folder);
        press_dialog_button(dialog, IDOK);
        char current[MAX_PATH * 2];
        for (int i = 0; i < 250; i++) {
            current[0] = '\0';
            SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof current, (LPARAM)current);
            if (_stricmp(current, folder.c_str()) == 0)
                break;
            Sleep(20);
        }
        shown_folder = current;
        for (const row &t : rows)
            refusals.push_back(type_and_press_ok(dialog, t.typed));
        type_file_name(dialog, name_of(259));
        press_dialog_button(dialog, IDOK);
        gone = wait_until_gone(dialog, 5000);
    });
    trace = out->text();
    out.reset();  // failures are printed after the capture has ended
    ASSERT_EQ(0, _stricmp(folder.c_str(), shown_folder.c_str())) << shown_folder;
    ASSERT_EQ(3u, refusals.size());
    for (size_t i = 0; i < refusals.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        expect_refusal(refusals[i], shown_folder + "\\" + rows[i].path, 260);
        EXPECT_TRUE(refusals[i].kept);
    }
    // The longest name allowed: the dialog closes and the prefab is written.
    EXPECT_TRUE(gone);
    ASSERT_EQ(259u, accepted.size());
    EXPECT_EQ(golden_prefab(), read_file(dir.path + "/" + name_of(259) + ".map"));
    EXPECT_EQ(std::vector<std::string>{name_of(259) + ".map"}, names_in(dir.path));
    EXPECT_EQ("29 nodes written to " + shown_folder + "\\" + name_of(259) + ".map", text_of(input_status));
    const std::string written = shown_folder + "\\" + name_of(259) + ".map";
    EXPECT_EQ("save file: " + written + "\nhp_write_prefab " + written + "\n", trace);
}

} // namespace
