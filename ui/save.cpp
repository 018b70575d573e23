// The save command: the save dialog, then by the output mode a new prefab
// (asking before replacing a file), an append to an existing map (after the
// file checks and the backup reminder) or the replace of the path in a map
// (after a confirmation); and "corners from map...". Called for every click
// on those buttons; reading and writing maps is mapfile's.
#include "ui/editor.h"

#include <cderr.h>

#include "level/level_maps.h"
#include "mapfile/mapfile.h"
#include "mapfile/replace.h"
#include "path/nodes.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

message_box_fn editor_message_box = MessageBoxA;
save_dialog_fn editor_save_dialog = GetSaveFileNameA;
save_dialog_fn editor_open_dialog = GetOpenFileNameA;

OPENFILENAMEA fileinfo;
bool save_running;

// The older record layout (OPENFILENAME_SIZE_VERSION_400A), without the
// three fields Windows 2000 added: 76 bytes in the 32-bit build.
constexpr DWORD FILEINFO_SIZE = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName);
static_assert(sizeof(void *) != 4 || FILEINFO_SIZE == 76, "the 32-bit save dialog record is 76 bytes");

static const char map_filter[] = "Radiant Map File (.map)\0*.map\0";  // ends in two terminators

void editor_report(const char *text)
{
    editor_message_box(NULL, text, NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// --- Dialog ---

int SaveFileDialog(char *path, int size)
{
    path[0] = '\0';
    // What an earlier dialog wrote back (the filter index, offsets) goes.
    fileinfo = OPENFILENAMEA{};
    fileinfo.lStructSize = FILEINFO_SIZE;
    fileinfo.hwndOwner = NULL;
    fileinfo.lpstrFilter = map_filter;
    fileinfo.lpstrFile = path;
    fileinfo.nMaxFile = (DWORD)size;
    fileinfo.lpstrInitialDir = NULL;
    fileinfo.Flags = OFN_HIDEREADONLY;
    fileinfo.lpstrDefExt = "map";
    BOOL chosen = editor_save_dialog(&fileinfo);
    // The program was closed while the dialog was open: whatever the dialog
    // says, nothing is written and nothing more is asked.
    if (!main_window)
        return 0;
    // A GUI program's stdout may be a pipe: flush every trace line at once.
    std::printf("save file: %s\n", path);
    DWORD error = chosen ? 0 : CommDlgExtendedError();
    if (!chosen)
        std::printf("error code: %x\n", (unsigned)error);
    std::fflush(stdout);
    if (error == FNERR_BUFFERTOOSMALL) {
        char text[SAVE_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "The file name is too long: at most %d characters.", size - 1);
        editor_message_box(NULL, text, NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
    return chosen && path[0] != '\0';
}

// --- Command ---

// A question's answer; 0 when the program was closed while it was open,
// so that only an explicit Yes or OK with the program still there writes.
static int Answer(int answer)
{
    return main_window ? answer : 0;
}

static int Ask(const char *format, const char *path, UINT buttons)
{
    char text[SAVE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, format, path);
    return Answer(editor_message_box(NULL, text, "Confirmation", buttons | MB_ICONWARNING | MB_TOPMOST));
}

// "29 nodes written to X" on the status line after a write that completed.
static void SaidWritten(const char *path)
{
    int used = 0;
    for (const hp_node &node : nodes)
        used += node.used == 1;
    char text[SAVE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%d nodes written to %s", used, path);
    set_status(text);
}

static void Refuse(const char *text)
{
    editor_message_box(NULL, text, NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

static void SavePrefab(const char *path)
{
    // A file that cannot be opened for reading counts as absent.
    if (file_exists(path) &&
        Ask("The file already exists. Do you want to overwrite it?\n\n%s", path, MB_YESNO) != IDYES)
        return;
    if (hp_write_prefab(path))
        SaidWritten(path);
    std::fflush(stdout);
}

// The missing-map box, with the system's reason, for a map that cannot be
// opened; 0 then.
static int MapExists(const char *path)
{
    if (!file_exists(path)) {
        int error = errno;  // as the failed open left it
        char text[SAVE_MESSAGE_SIZE];
        hp_format_missing_map(text, sizeof text, path, error);
        size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, " (%s)", std::strerror(error));
        Refuse(text);
        return 0;
    }
    return 1;
}

static void SaveIntoMap(const char *path)
{
    // The command line's append makes the same checks (a regular file, a
    // map the reader takes, no path yet, none in the level either); the
    // writer makes the single-file ones again locked.
    bool places_maps = false;
    if (!MapExists(path) || !hp_check_append_map_places(path, &places_maps) ||
        (places_maps && !hp_check_level_append(path, nullptr, nullptr)))
        return;
    if (Ask("Ensure that Radiant is closed\n and that you have made\n a backup of your map file!\n\n%s",
            path, MB_OKCANCEL) != IDOK)
        return;
    if (hp_write_append_map(path)) {
        SaidWritten(path);
        CheckAndShow(path, false);  // the level around the new path may still have faults
    }
    std::fflush(stdout);
}

// "replace path in map": the path an earlier save put into the map goes,
// the current one comes, and the previous map is kept as MAP.bak. A map
// without a path gets the plain append. A path inside a placed prefab is
// that prefab's to replace.
static void ReplaceInMap(const char *path)
{
    std::unique_ptr<hp_replace_plan> planned;
    if (!MapExists(path) || !hp_plan_level_replace(path, nullptr, &planned, nullptr))
        return;
    const hp_replace_plan &plan = *planned;
    char text[SAVE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text,
                  "Ensure that Radiant is closed!\n\n%u path entities will be removed from the map and %d "
                  "added. The map as it is now will be kept as .bak beside it.\n\n%s",
                  (unsigned)plan.removal.entities, plan.added, path);
    if (Answer(editor_message_box(NULL, text, "Confirmation", MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST)) != IDOK)
        return;
    if (hp_write_replace(path, plan, 1)) {
        std::snprintf(text, sizeof text, "replaced: %u removed, %d added in %s", (unsigned)plan.removal.entities,
                      plan.added, path);
        set_status(text);
        CheckAndShow(path, false);
    }
}

// --- Corners ---

void CornersFromMap(HWND window)
{
    (void)window;
    if (save_running || path_building)
        return;
    save_running = true;
    static char path[SAVE_PATH_SIZE];
    path[0] = '\0';
    OPENFILENAMEA record = {};
    record.lStructSize = FILEINFO_SIZE;
    record.lpstrFilter = map_filter;
    record.lpstrFile = path;
    record.nMaxFile = sizeof path;
    record.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    record.lpstrDefExt = "map";
    int32_t corners[4];
    // Each corner goes through the same rule as a typed value.
    bool chosen = editor_open_dialog(&record) != 0;
    if (chosen && hp_read_level_corners(path, nullptr, corners, nullptr)) {
        const hp_field fields[4] = {hp_field::x1, hp_field::y1, hp_field::x2, hp_field::y2};
        for (int i = 0; i < 4; i++) {
            char value[12];
            std::snprintf(value, sizeof value, "%d", (int)corners[i]);
            hp_apply_field_text(fields[i], value);
        }
        set_form_values();
        rebuild_path();
    }
    if (chosen)
        editor_load_level(path);
    save_running = false;
}

void SaveProc()
{
    // The dialog and the questions run nested message loops in which the
    // button still works; a second click meanwhile is ignored, as is a click
    // while a build's capacity message is open and the table may be cut off.
    if (save_running || path_building)
        return;
    save_running = true;
    // The form keeps what the questions announce: the main window takes no
    // input until the command is done (OnEditLeft puts back any text that
    // still reaches a field meanwhile).
    // Disabling takes the focus away; it goes back where it was.
    HWND focus = GetFocus();
    EnableWindow(main_window, FALSE);
    static char path[SAVE_PATH_SIZE];
    if (SaveFileDialog(path, SAVE_PATH_SIZE)) {
        // Read once, after the dialog: a mode chosen while it was open counts.
        if (output_mode == MODE_PREFAB)
            SavePrefab(path);
        else if (output_mode == MODE_EXPORT)
            SaveIntoMap(path);
        else
            ReplaceInMap(path);
    }
    if (main_window) {
        // A text that reached a field meanwhile is put back.
        set_form_values();
        EnableWindow(main_window, TRUE);
        if (focus && IsWindow(focus) && IsChild(main_window, focus))
            SetFocus(focus);
    }
    save_running = false;
}
