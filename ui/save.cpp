// The save command's work: the save dialog, then by the output mode a new
// prefab (asking before replacing a file), an append to an existing map
// (after the file checks and the backup reminder) or the replace of the path
// in a map (after a confirmation); and the corners of a chosen map. The
// window's handlers (window.cpp) run these and do what the outcome asks for:
// nothing here touches the form, the status line or the level. Reading and
// writing maps is ops' and mapfile's.
#include "ui/editor.h"

#include <cderr.h>

#include "mapfile/mapfile.h"
#include "ops/hand_made.h"
#include "ops/map_ops.h"
#include "path/nodes.h"
#include "path/report.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

OPENFILENAMEA fileinfo;
bool save_running;

// The first refusal or failure a save command showed, "" when none: the
// status line says it when nothing was written.
static std::string refusal;
static hp_report_fn shown_before;

// The report function while a save runs: the first text is kept, and every
// one still reaches the function it replaced (the editor's box).
static void SaveReport(const char *text)
{
    if (refusal.empty())
        refusal = text;
    shown_before(text);
}

// --- Dialog ---

int SaveFileDialog(char *path, int size)
{
    path[0] = '\0';
    MapDialogRecord(&fileinfo, path, (DWORD)size, OFN_HIDEREADONLY);
    MapDialogAtLevel(&fileinfo, path, (DWORD)size);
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
        editor_box(NULL, text, NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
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
    return Answer(editor_box(NULL, text, "Confirmation", buttons | MB_ICONWARNING | MB_TOPMOST));
}

// "29 nodes written to X", for the status line after a write that completed.
static std::string SaidWritten(const char *path)
{
    size_t used = 0;
    for (const hp_node &node : nodes)
        used += node.used == 1;
    return counted(used, "node", "nodes") + " written to " + path;
}

static void SavePrefab(const char *path, command_outcome *done)
{
    // A level is worth more than any file: the question says what would go.
    // Either way the writer keeps the file it replaces as a backup, never
    // over an older one. A file that cannot be opened for reading counts as
    // absent.
    op_file_kind kind;
    if (op_file_kind_of(path, &kind) && kind.is_map) {
        const std::string text = std::string(path) + " is a map with " +
                                 counted(kind.entities, "entity", "entities") + " (it places " +
                                 counted(kind.placements, "prefab", "prefabs") +
                                 "). Replace it with the path prefab? A backup is kept as " +
                                 hp_backup_shown(path, hp_backup_name(path));
        if (Answer(editor_box(NULL, text.c_str(), "Confirmation", MB_YESNO | MB_ICONWARNING | MB_TOPMOST)) != IDYES)
            return;
    } else if (file_exists(path) &&
               Ask("The file already exists. Do you want to overwrite it?\n\n%s", path, MB_YESNO) != IDYES) {
        return;
    }
    std::string kept;
    if (hp_write_prefab_kept(path, &kept))
        done->status = SaidWritten(path) + (kept.empty() ? "" : "; the previous file is kept as " +
                                                                     hp_backup_shown(path, kept));
    std::fflush(stdout);
}

static void SaveIntoMap(const char *path, command_outcome *done)
{
    // The command line's append makes the same checks (a map that can be
    // read, a map the reader takes, no path yet, none in the level either);
    // the append makes the single-file ones again, locked.
    // A prefab that cannot be read may hold the level's path: appended
    // anyway, the level would fly two. Only a Yes goes ahead.
    std::vector<std::string> unread;
    const int checked = op_check_append(path, nullptr, nullptr, false, &unread);
    bool force = false;
    if (checked == OP_UNREAD_PREFABS) {
        std::string list;
        for (const std::string &u : unread)
            list += (list.empty() ? "" : "; ") + u;
        const std::string text = "The level's heli path may lie in a prefab that cannot be read: " + list +
                                 ".\n\nExport the path to the map all the same?\n\n" + path;
        if (Answer(editor_box(NULL, text.c_str(), "Confirmation", MB_YESNO | MB_ICONWARNING | MB_TOPMOST)) != IDYES)
            return;
        force = true;
    } else if (checked != OP_DONE) {
        return;
    }
    if (Ask("Ensure that Radiant is closed\n and that you have made\n a backup of your map file!\n\n%s",
            path, MB_OKCANCEL) != IDOK)
        return;
    if (op_append(path, nullptr, nullptr, true, force) == OP_DONE) {
        done->status = SaidWritten(path);
        done->check_map = path;  // the level around the new path may still have faults
    }
    std::fflush(stdout);
}

// "replace path in map": the path an earlier save put into the map goes,
// the current one comes, and the previous map is kept as a backup. A map
// without a path gets the plain append. A path inside a placed prefab is
// that prefab's to replace. A path placed by hand is replaced only after
// a question that names what goes.
static void ReplaceInMap(const char *path, command_outcome *done)
{
    std::unique_ptr<hp_replace_plan> planned;
    if (op_plan_replace(path, nullptr, &planned, nullptr, true) != OP_DONE)
        return;
    const hp_replace_plan &plan = *planned;
    char text[SAVE_MESSAGE_SIZE];
    if (!plan.hand_made.empty()) {
        const std::string question = "The map's path was placed by hand: " +
                                     counted(plan.removal.entities, "entity", "entities") + " (" +
                                     op_names_text(plan.names) + ") will be replaced. A backup is kept as " +
                                     hp_backup_shown(path, hp_replace_backup(plan)) +
                                     ".\n\nEnsure that Radiant is closed!";
        if (Answer(editor_box(NULL, question.c_str(), "Confirmation", MB_YESNO | MB_ICONWARNING | MB_TOPMOST)) !=
            IDYES)
            return;
    } else {
        std::snprintf(text, sizeof text,
                      "Ensure that Radiant is closed!\n\n%u path entities will be removed from the map and %d "
                      "added. The map as it is now will be kept as %s.\n\n%s",
                      (unsigned)plan.removal.entities, plan.added,
                      hp_backup_shown(path, hp_replace_backup(plan)).c_str(), path);
        if (Answer(editor_box(NULL, text, "Confirmation", MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST)) != IDOK)
            return;
    }
    if (hp_write_replace(path, plan, 1)) {
        std::snprintf(text, sizeof text, "replaced: %u removed, %d added in %s; the previous map is kept as %s",
                      (unsigned)plan.removal.entities, plan.added, path,
                      hp_backup_shown(path, plan.backup).c_str());
        done->status = text;
        done->check_map = path;
    }
}

// --- Corners ---

command_outcome ReadChosenMap()
{
    command_outcome done;
    static char path[SAVE_PATH_SIZE];
    path[0] = '\0';
    OPENFILENAMEA record;
    MapDialogRecord(&record, path, sizeof path, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    // The level is read once, on a worker, for its corners and its picture.
    if (editor_open_dialog(&record) && path[0]) {
        done.level_map = path;
        done.take_settings = true;
    }
    return done;
}

// --- Save ---

command_outcome SaveChosenFile()
{
    command_outcome done;
    static char path[SAVE_PATH_SIZE];
    if (SaveFileDialog(path, SAVE_PATH_SIZE)) {
        refusal.clear();
        shown_before = hp_set_report(SaveReport);
        // Read once, after the dialog: a mode chosen while it was open counts.
        if (output_mode == MODE_PREFAB)
            SavePrefab(path, &done);
        else if (output_mode == MODE_EXPORT)
            SaveIntoMap(path, &done);
        else
            ReplaceInMap(path, &done);
        hp_set_report(shown_before);
        // A save that wrote nothing says so, with the reason its first box
        // gave (its first paragraph: the rest repeats the path), so the
        // status line never goes on telling an earlier save.
        if (done.status.empty() && main_window) {
            std::string reason = refusal.empty() ? "cancelled" : refusal.substr(0, refusal.find("\n\n"));
            for (char &c : reason)
                c = c == '\n' ? ' ' : c;
            done.status = std::string("nothing written to ") + path + ": " + reason;
        }
        refusal.clear();
    }
    return done;
}
