// The Windows editor: the main window, the settings form, the save command
// and the painting, over the path model, the map writers and the preview
// geometry. Everything here runs on the one GUI thread that called
// editor_open; reading and checking levels run on a worker (work.cpp), which
// touches none of these globals (ops/level_job.h). The globals below are
// the editor's whole state; tests read them and swap the two seams (message
// box, save dialog) to answer what a user would.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commdlg.h>

#include <memory>
#include <string>
#include <vector>

#include "ops/level_job.h"
#include "level/top_view.h"
#include "path/settings.h"
#include "preview/geometry.h"

// --- Main window (window.cpp) ---

extern HINSTANCE hinst;
extern HWND main_window;  // null until editor_open, and again after WM_DESTROY

// Layout origins, set by FormLayout: the form's controls start at
// (input_offset_x, input_offset_y), the first row's label at the label offsets.
extern int input_offset_x, input_offset_y;
extern int input_label_offset_x, input_label_offset_y;

extern const char editor_class_name[];    // "Quibel"
extern const char editor_window_title[];  // "Tessaline by Morrik (release 20-10-2013)"
// The title bar: editor_window_title, and while a level is loaded " - "
// and its map's file name ("... (release 20-10-2013) - top.map").
std::string editor_title();
void ShowTitle();
enum { EDITOR_WIDTH = 900, EDITOR_HEIGHT = 700 };  // at 96 DPI; scaled to the screen's, within its work area
// The main window's style: the ordinary overlapped window; its children are
// clipped out of its painting so the preview's copy never covers a control.
constexpr DWORD EDITOR_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Loads the defaults, builds the path, installs the message box as the
// report function, registers the class if needed and creates and shows the
// main window, a step down and right of another editor's window on the same
// spot. Returns the window, or null when it could not be created.
HWND editor_open(HINSTANCE instance);

// One message of the loop: Tab, Shift+Tab and Enter for the form, the rest
// translated and dispatched.
void editor_dispatch(MSG *msg);

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void CloseProc(HWND window);

// The save command (the "save file" button): one at a time, with the main
// window disabled while it runs; SaveChosenFile does the dialog, the
// questions and the write, and the status line and the check of a map
// written into follow here.
void SaveProc();
// "from map...": ReadChosenMap, then the chosen map's level read on a
// worker; once handed over, what it tells of the settings fills the form
// and its level and current path are drawn beneath the path (LoadLevel with
// settings). A map that tells neither a path nor corners changes nothing.
void FromMap(HWND window);

// Rebuilds the node table from hp. When the table overflows, the capacity
// message has been shown by then; hp goes back to last_built_hp, the form is
// rewritten and the path is built again. Returns 1 when hp's own build
// completed, 0 after such a reset or when a build is already under way (a
// capacity message is open further up the stack). Invalidates the window.
int rebuild_path();

extern hp_settings last_built_hp;  // settings of the last build that completed
extern bool path_building;         // true while hp_create runs: the table may be cut off

// --- Settings form (form.cpp) ---

// One row of the form: an edit control and its "?" button for one field.
// Its label (drawn by Paint) and help texts are the field's row of the
// settings table: hp_field_describe(field).label, .help_caption, .help_text.
struct form_row {
    hp_field field;
    HWND *edit, *help;  // the row's control handles (input_<field>, input_help_<field>)
};
extern const form_row form_rows[HP_FIELD_COUNT];
extern const char output_mode_label[];  // row 17, above the combo box: "output mode:"

extern HWND input_x1, input_y1, input_x2, input_y2, input_zmax, input_zoffset,
    input_nodes_approach, input_nodes_circle, input_xradius_expand, input_yradius_expand,
    input_airspeed_approach, input_airspeed_circle, input_airspeed_crash,
    input_accel_approach, input_accel_circle, input_accel_crash, input_delay_circle;
extern HWND input_help_x1, input_help_y1, input_help_x2, input_help_y2, input_help_zmax,
    input_help_zoffset, input_help_nodes_approach, input_help_nodes_circle,
    input_help_xradius_expand, input_help_yradius_expand, input_help_airspeed_approach,
    input_help_airspeed_circle, input_help_airspeed_crash, input_help_accel_approach,
    input_help_accel_circle, input_help_accel_crash, input_help_delay_circle;
extern HWND input_output_mode;  // combo box: "create prefab", "export to map", "replace path in map"
extern HWND input_save;         // "save file"
extern HWND input_from_map;      // "from map...", below "save file"
extern HWND input_check;        // "check map...", left of "from map..."
// The status line under the form: a read-only multi-line edit, so that a
// message is there whole and can be selected and copied. Each event says
// what it did here, replacing what was there.
extern HWND input_status;
extern bool status_refusal;     // the status line says why a typed text was refused
extern RECT wndrect;            // client rectangle when the controls were made
extern int output_mode;         // an output_modes value

enum output_modes { MODE_PREFAB = 0, MODE_EXPORT = 1, MODE_REPLACE = 2 };

// --- The form's lines and their layout ---

// How a control of the form is sized and made.
enum form_kind { FORM_NONE, FORM_EDIT, FORM_HELP, FORM_COMBO, FORM_BUTTON, FORM_CHECK };
struct form_control {
    HWND *handle;  // null: no control in this cell
    form_kind kind;
    const char *text;
};
// One line of the form, top down: a label painted in the label column or a
// control standing there, a control in the field column and, right of an
// edit, its "?" button. The controls are made line by line, each line left
// to right, and that is the Tab order. The settings' 17 rows come first,
// then the commands' lines (form.cpp, command_lines): a new command joins
// the form with one line there.
struct form_line {
    const char *label;
    form_control left, field, help;
};
extern std::vector<form_line> form_lines;

// The form's band: the preview starts this far right at 96 DPI, as it always has, and
// further only where the form is wider.
enum { PREVIEW_BAND = 300 };

// Everything is measured from the form's font at the window's DPI: each
// edit holds its field's widest value whole, each button and label its
// text, the combo box its longest item; lines are the edit's height and a
// margin apart.
struct form_layout {
    int text_height;                   // of form_font
    int edit_height, button_height;
    int line_pitch;                    // from one line's top to the next's
    int label_x, field_x;              // the two columns' left edges
    int edit_width;                    // every setting's edit
    int column_width;                  // the field column: edit and "?", combo box, buttons
    std::vector<int> line_y;           // each line's top, in form_lines' order
    int band;                          // the form's band; the preview lies right of it
    int status_top, status_min_height;
    RECT status;                       // the status line, down to the window's bottom
    int min_client_width, min_client_height;
};
extern form_layout layout;

extern UINT form_dpi;   // the window's DPI: from the window when made, then from WM_DPICHANGED
extern HFONT form_font; // the system's message font at form_dpi: every control's, and the labels'

// The DPI a window is shown at (the system's where the platform knows no other).
UINT WindowDpi(HWND window);
// n pixels at 96 DPI, at form_dpi.
int dpi_scale(int n);
// The message font at dpi; the caller deletes it.
HFONT MessageFont(UINT dpi);
int form_text_width(HDC dc, const char *text);
// A new font for dpi for every control, then FormLayout.
void FormSetDpi(HWND window, UINT dpi);
// Measures the form in form_font and moves every control to its place.
void FormLayout(HWND window);
// The status line reaches down to the client area's bottom.
void StatusLayout(HWND window);
// Its scroll bar, shown only where its text is longer than its height.
void StatusScrollBar();
// How far right of PREVIEW_BAND the form pushes the preview: 0 at 96 DPI.
int preview_left();

void ObjectCreation(HWND window);
// Writes hp into the edit controls whose text differs; the focused one is
// selected whole again when rewritten.
void set_form_values();
// ES_NUMBER for row r: its field takes no minus (hp_field_min is not negative).
bool form_row_digits_only(int r);
// The status line says why row r's text was refused: the rule and range.
void form_refused(int r, hp_text_verdict verdict);
void set_status(const char *text);
// "1 shape", "2 shapes".
std::string counted(size_t count, const char *noun, const char *nouns);
// Applies the whole text of one edit control to its field; a refused text
// makes the whole form show hp again, an accepted one clears a refusal from
// the status line. Any other control is ignored.
void inputProc(HWND control);
// The row whose edit (or help button) is control, or -1.
int form_row_of_edit(HWND control);
int form_row_of_help(HWND control);
void ShowHelp(int row);
void OutputModeChanged(HWND window);

// --- Save command (save.cpp) ---

// The save dialog's buffer holds the longest path Windows knows (32767
// characters and the terminator); messages quote such a path whole.
enum { SAVE_PATH_SIZE = 32768, SAVE_MESSAGE_SIZE = SAVE_PATH_SIZE + 512 };
extern OPENFILENAMEA fileinfo;  // the save dialog's record, OPENFILENAME_SIZE_VERSION_400A bytes
extern bool save_running;       // a save, corners or check command waits in its dialog or a question

int SaveFileDialog(char *path, int size);

// What a save or corners command did; the window does what follows from it,
// so this side never touches the form, the status line or the level.
struct command_outcome {
    std::string status;            // the status line's new text; empty: it stays
    std::string level_map;         // a map chosen with "from map...": its level goes beneath the path
    bool take_settings = false;    // and what it tells of the settings into the form, once it is read
    std::string check_map;         // a map just written into: its level is checked (shown if faulty)
};
// The save dialog, then by the output mode a new prefab (asking before
// replacing a file), an append to an existing map (after the file checks and
// the backup reminder) or the replace of the path in a map (after a
// confirmation). Refusals and questions are its own boxes.
command_outcome SaveChosenFile();
// The open dialog; the chosen map's level is to be loaded and what it tells
// of the settings to go into hp, each through the rule of a typed value.
command_outcome ReadChosenMap();

// --- Boxes and map dialogs (file_dialog.cpp) ---

// Seams: the editor calls every message box and the save dialog through
// these. They start as MessageBoxA and GetSaveFileNameA.
typedef int(WINAPI *message_box_fn)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
typedef BOOL(WINAPI *save_dialog_fn)(LPOPENFILENAMEA record);
extern message_box_fn editor_message_box;
extern save_dialog_fn editor_save_dialog;
extern save_dialog_fn editor_open_dialog;  // GetOpenFileNameA, for "from map..."

// The report function of the path model, the writers and the commands'
// operations: an error box.
void editor_report(const char *text);

// Every box of the editor: editor_message_box with text whose unbroken
// runs (a path, most often) are shortened in their middle to half the
// screen's width, so that no box is wider than the screen.
int editor_box(HWND owner, const char *text, const char *caption, UINT style);
// text as editor_box shows it, for a line at most max_width pixels wide in
// the font of the boxes.
std::string box_text(const char *text, int max_width);

// Wine's file dialog crashes on a path of more than MAX_PATH characters; a
// longer folder and name are refused before it builds one.
enum { DIALOG_PATH_MAX = MAX_PATH - 1 };
// Added to every map dialog's own flags where the dialogs are guarded: the
// hook that refuses such a name needs the explorer dialog; sizing stays as it
// is without a hook.
constexpr DWORD MAP_DIALOG_FLAGS = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
// Whether the map dialogs carry the hook: true under Wine, whose dialog needs
// it. Windows' own dialog takes long paths, and a hook would turn it into the
// older dialog, so there it stays as Windows draws it. Tests may set it.
extern bool map_dialog_guarded;

// Fills the record of a map dialog (the save dialog, "from map...",
// "check map..."): the 76-byte layout, the map filter, "map" as default
// extension, path of size bytes, the flags given, and where the dialogs are
// guarded MAP_DIALOG_FLAGS and the hook.
void MapDialogRecord(OPENFILENAMEA *record, char *path, DWORD size, DWORD flags);
// The dialog of record starts at the loaded map (level_map): in its folder,
// with its file name in path (size bytes). Nothing changes while none is
// loaded.
void MapDialogAtLevel(OPENFILENAMEA *record, char *path, DWORD size);
// The hook: it sits in front of the dialog and refuses an OK whose path would
// be longer than DIALOG_PATH_MAX with a message box owned by the dialog,
// which stays open.
UINT_PTR CALLBACK MapDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
// The path the dialog makes of name typed in folder: an absolute name alone,
// else folder, separator and name; ".map" added when the name lacks it.
std::string dialog_path(const char *folder, const char *name);
// Its length as the dialog counts it, in UTF-16 units.
int dialog_path_length(const std::string &path);

// --- Path check (check.cpp) ---

// The findings window: a resizable window owned by the main window, its
// client area one read-only multi-line edit holding the report. Both are
// null while it is not open.
extern HWND findings_window, findings_text;
extern const char findings_class_name[];  // "TessalineFindings"
enum { FINDINGS_WIDTH = 760, FINDINGS_HEIGHT = 320 };

// "check map...": the open dialog, then the check of that map's level,
// shown in the findings window whatever it finds.
void CheckMap(HWND window);
// Starts the check of the level of the map at path, as `check` does it, on
// a worker (check_work; a check under way is cancelled). CheckHandOver
// shows its report. written, after a save, is the save's message: it stays
// above the check's progress, then follows the check's summary.
void CheckAndShow(const char *path, bool show_clean, const std::string &written = std::string());
// What a finished check hands over: the report in a new findings window,
// centred on the main window, when it holds an error or a warning or when
// show_clean; a window left from an earlier check goes either way. The
// status line leads with the summary: "check: 2 warnings; 29 nodes written
// to ...".
void CheckHandOver(const struct editor_work &work, struct level_job_result *result);
// The open findings window says that the level it shows has changed on
// disk since: " (out of date: the map changed on disk)" after its title and
// a first line saying so.
void FindingsOutOfDate();
// Closes the findings window, if one is open.
void CloseFindings();
// The findings window's keys, for the loop step: Escape closes it, Ctrl+A
// selects the whole report. Returns true when msg was one of them.
bool FindingsKey(const MSG *msg);

// --- Painting (paint.cpp) ---

extern COLORREF colpen, colbrush;   // black outline, white fill of circles and heads
extern HPEN hpen;                   // the pen and brush of the Paint under way, else null
extern HBRUSH hbrush1;
extern RECT drawrect;               // the red frame of the last paint
extern unsigned long paint_count;   // completed WM_PAINT and WM_PRINTCLIENT paints

// Draws the form's labels and the preview into dc, for the window's client
// size (the preview right of the form's band, see preview_left). dc may be
// any context of that size: the memory bitmap of WM_PAINT or a test's
// bitmap. The background is the caller's.
void Paint(HWND window, HDC dc);
void paint_hp(HWND window, HDC dc);
// The shaft from the current position to the arrow's tip, then its head.
void ArrowTo(HDC dc, const pv_arrow &arrow);
// Fills dc with the window's background and paints; what WM_PAINT copies.
void PaintWindow(HWND window, HDC dc);

// --- The view, roles and the node under the mouse (paint.cpp) ---

// Zoom and pan over the fit: the wheel zooms about the mouse (one notch
// doubles or halves the scale), dragging pans, Home and "fit" return to
// pv_fit, where the picture is the plain fit pixel for pixel.
extern pv_view preview_view;
extern HWND input_fit;            // "fit", right of "show roles"
extern HWND input_show_roles;     // "show roles" check box, under "show level"
extern bool roles_shown;          // its state: nodes filled by role, with a legend

// A spot chosen from the findings window: a ring is drawn around it until
// another is chosen or another level is loaded.
struct preview_mark {
    bool shown;
    double x, y;  // world position
};
extern preview_mark preview_ring_at;

// The tooltip that names the nodes under the mouse (created on the first
// hover) and the text it shows, "" while no node is under the mouse.
extern HWND hover_tip;
extern std::string hover_text;

// The preview's own size: the client area's, less preview_left() on the
// left. The preview's geometry, transform and area are computed for it, so
// a preview point (x, y) is client point (x + preview_left(), y).
void PreviewSize(HWND window, int32_t *width, int32_t *height);
// The preview's transform for that size and preview_view.
pv_transform PreviewTransform(HWND window);
// A notch count of the wheel at client point (x, y): zooms about it when
// it lies in the preview area. Returns whether it did.
bool PreviewWheel(HWND window, int notches, int x, int y);
// At client point (x, y): the left button went down (drag starts, the
// preview takes the keyboard for Home), the mouse moved (drag, or the
// tooltip follows the nodes under it); the button came up or the capture
// was lost (drag ends).
bool PreviewButtonDown(HWND window, int x, int y);
void PreviewMouseMove(HWND window, int x, int y);
void PreviewDragEnd();
void PreviewMouseLeft();
// Home and "fit": back to the fit.
void PreviewFit(HWND window);
// The "show roles" check box was clicked.
void ShowRolesChanged();
// Rings world (x, y) and brings it into view (the zoom stays).
void PreviewShowSpot(double x, double y);

// --- The level beneath the path (level.cpp) ---

extern HWND input_show_level;    // "show level" check box, left of "save file"
extern bool level_shown;         // its state
extern HWND input_show_current;  // "show current path" check box, under "show level"
extern bool current_shown;       // its state
extern current_path editor_current;  // the loaded level's current path, empty when none
extern lv_top_view editor_level; // the loaded level's top view, empty when none
extern unsigned long level_generation;  // counts loads: a new level redraws the cache
extern unsigned long level_renders;     // times the cached level picture was redrawn
// A level of at least this many outlines draws its picture for a new view
// (a zoom, or a pan beyond the cached picture) on a worker thread; until
// it is done, paints show the cached picture scaled and moved to the new
// view. Smaller levels are drawn at once.
extern unsigned long level_picture_async_outlines;
// Whether the last paint of the level showed that stand-in: a repaint with
// the exact picture follows when the worker is done.
bool level_picture_waiting();
// Waits until the worker has finished the picture it draws, if any (the
// next paint takes it). Before editor_level changes: the worker reads it.
void level_picture_join();

extern std::string level_map;    // the map whose level was loaded last, "" when none

// Starts reading map's level (prefabs found from the map's folder up) and
// building its top view on a worker (load_work; a load under way is
// cancelled) and returns at once; the status line shows its progress, and
// the result or the reason nothing is drawn once it is handed over.
void editor_load_level(const char *map);
// The same as "from map..." (a map named on the command line).
void editor_load_from_map(const char *map);
// The same, and with settings what the level tells of the settings goes
// into the form when it is handed over ("from map..."); a reload follows a
// change of the level's files on disk and leaves the form alone.
void LoadLevel(const char *map, bool settings, bool reload);
// What a finished load hands over: the refusal's box, the settings, the
// level and its current path drawn, the title, the status line, the files
// watched. A "from map..." whose map tells neither a path nor corners (or
// cannot be read) changes nothing but the status line, which says why.
void LevelHandOver(const struct editor_work &work, struct level_job_result *result);
// No level, no current path, no map: the title as it starts.
void ForgetLevel();
// The check boxes were clicked.
void ShowLevelChanged();
void ShowCurrentChanged();
// The level's current path into dc (whose origin is the preview's) for
// transform t over area: grey dashed links, small pale circles; after the
// level and the frame, before the new path. Nothing without a current path
// or with "show current path" off.
void paint_current_path(HDC dc, const pv_transform &t, const pv_rect &area);
// Copies the level's cached picture (redrawn first when the client size,
// the settings, the view or the level changed) into the preview area of dc
// (whose origin is the preview's): the level inside the frame in its
// greys, elsewhere paler.
void paint_level(HWND window, HDC dc);

// --- Work on a worker thread (work.cpp) ---

// Posted by a worker when its job is done; the window takes the hand-over.
enum { WM_EDITOR_WORK_DONE = WM_APP + 1 };
// The main window's timers: progress while work is under way (and a
// hand-over that had to wait), and the watch of the level's files.
enum { TIMER_PROGRESS = 1, TIMER_WATCH = 2 };
enum { PROGRESS_INTERVAL_MS = 100, WATCH_INTERVAL_MS = 1000 };

// A file's size and time of last write, as the watch compares them.
struct file_stamp {
    bool exists = false;
    unsigned long long size = 0, written = 0;
};

// One kind of work and the job doing it, if any.
struct editor_work {
    std::shared_ptr<level_job> job;  // null when none is under way or waiting to hand over
    level_job_request request;
    bool reload = false;             // a load the watch started
    bool show_clean = false;         // a check shown even when it finds nothing
    std::string written;             // a check after a save: the save's message
    file_stamp map_stamp;            // the top map's as the job started
};
extern editor_work load_work, check_work;

// Starts request in work (cancelling what it held); the caller has set
// work's reload and show_clean. With keep_status the status line keeps its
// message above the progress, else the progress replaces it.
void StartWork(editor_work *work, const level_job_request &request, bool keep_status);
// Whether a load or a check is under way or waits to hand over.
bool editor_busy();
// One line per job under way, "reading the level of MAP: 3 files read,
// 1.2 MB, ... (Escape cancels)"; "" when none is.
std::string WorkProgress();
// The status line's message, with the progress lines below it.
void ShowStatus();
// Escape: the jobs under way are let go of, the status line says so.
void CancelWork();
// The window is closing: every job is let go of, nothing is handed over.
void DropWork();
// Hands over every finished job, unless a command or a build's message is
// waiting (the progress timer tries again).
void TakeFinishedWork();

// --- Following the files on disk (watch.cpp) ---

// The files of the level drawn and of the last check are polled once a
// second (TIMER_WATCH) for their size and time of last write: a change
// reloads the level (the form untouched) or marks the findings window out
// of date.
file_stamp file_stamp_of(const std::string &path);
// The files a load or a check read; the top map keeps the stamp it had as
// the job started, so a change during the job is still seen.
void WatchLevel(const editor_work &work, const std::vector<std::string> &files);
void WatchCheck(const editor_work &work, const std::vector<std::string> &files);
// The editor itself has just written path: its new stamp is no change.
void WatchRefresh(const std::string &path);
// A reload was cancelled: the level's files as they are now are no change.
void WatchLevelAccepted();
// Nothing is watched any more (until the next hand-over).
void WatchNothing();
void WatchTick();
