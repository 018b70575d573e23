// Helpers of the editor's tests: an editor window opened in the test's own
// thread and pumped through the editor's loop step, scripted stand-ins for
// the message box and the save dialog, captures of stdout and stderr at the
// descriptor level, and pixels read back from contexts and the screen.
#pragma once

#include "common/test_support.h"
#include "ui/editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Runs every waiting message through editor_dispatch, as WinMain's loop does
// (a WM_QUIT is dropped). Returns when the queue is empty.
void pump();

// The tests of one program share one editor window: without a window
// manager, Wine waits two seconds for every top-level window it hides, so a
// window per test would cost more than all the tests. Each test starts from
// reset_editor(): default settings and path, the form showing them, "create
// prefab", the first field focused, the normal size, the real message box
// and save dialog, no findings window, no work under way, no level, nothing
// watched. The window is opened again when a test has closed it.
HWND shared_editor();
// Closes the shared window (if any) and opens a new one.
HWND reopen_editor();
void reset_editor();

struct EditorTest : testing::Test {
    HWND window = NULL;
    void SetUp() override;
    void TearDown() override;
};

// Runs the loop until no load or check is under way or waits to hand over
// (a failure after timeout_ms). The worker posts its message when done, so
// this waits for events, not for time.
void wait_for_work(int timeout_ms = 30000);
// editor_load_level, then wait_for_work: 1 when the level was drawn.
int load_level(const std::string &map);

// Focus moves the way a click or Tab moves it: the control that had it
// sends EN_KILLFOCUS. type() replaces the text of an edit control with the
// focus on it, leave() then takes the focus away to another control.
void type(HWND edit, const char *text);
void leave(HWND edit, HWND to = NULL);
// What a mouse click on a push button does: focus, then BN_CLICKED.
void click(HWND button);
// A key as the keyboard delivers it to the focused control, through the loop.
void press(UINT key, bool shift = false, bool control = false);
std::string text_of(HWND control);

// --- Scripted message boxes ---

struct box_call {
    HWND owner;
    std::string text;
    bool has_caption;
    std::string caption;
    UINT style;
};

// While alive, every box the editor shows is recorded and answered with the
// next scripted answer (IDOK when none is left). while_open runs inside the
// box, where the real box would run its message loop.
struct box_script {
    std::vector<box_call> calls;
    std::deque<int> answers;
    std::function<void(const box_call &)> while_open;
    box_script();
    ~box_script();
};

// --- Scripted save dialog ---

struct dialog_call {
    OPENFILENAMEA record;    // as the editor filled it
    std::string filter;      // lpstrFilter up to and including its final two terminators
    std::string def_ext;     // lpstrDefExt, "" when null
    std::string file_at_call;
};

// While alive, the save dialog (and the open dialog of "corners from
// map...") "chooses" name (or is cancelled when name is empty) and records
// the request; while_open runs inside the dialog.
struct dialog_script {
    std::vector<dialog_call> calls;
    std::string name;
    std::function<void()> while_open;
    dialog_script();
    ~dialog_script();
};

// --- Standard streams ---

// While alive, descriptor fd (1 or 2) writes into a temporary file.
struct stream_capture {
    explicit stream_capture(int fd);
    ~stream_capture();
    std::string text();  // what was written so far, CR LF read as "\n"
private:
    int fd, saved;
    std::string path;
};

// --- Pixels ---

// A 32-bit top-down copy of a context's pixels, as 0x00RRGGBB.
struct pixels {
    int width = 0, height = 0;
    std::vector<unsigned> data;
    unsigned at(int x, int y) const { return data[(size_t)y * width + x]; }
};
pixels capture(HDC dc, int x, int y, int width, int height);
pixels capture_client(HWND window);  // from the window's own context
pixels capture_screen(RECT r);       // from the screen, GetDC(NULL)
// The client area painted into a test bitmap by the given routine.
pixels paint_into_bitmap(HWND window, void (*routine)(HWND, HDC));

constexpr unsigned RED = 0xff0000, WHITE = 0xffffff, BLACK = 0x000000;

// The red frame of g as found in p, whose pixel (0, 0) is client pixel
// (-dx, -dy): the one-pixel border FrameRect draws inside g.frame. Circles
// and arrows are drawn after the frame and may cover some of its pixels;
// a border pixel that is not red and lies under none of them is "missing".
struct frame_check {
    int border = 0;         // pixels of the border
    int red = 0;            // border pixels that are red
    int missing = 0;        // border pixels neither red nor covered
    int red_elsewhere = 0;  // red pixels off the border
};
frame_check check_frame(const pixels &p, const pv_geometry &g, int dx = 0, int dy = 0);

// The preview of the current hp and nodes for a client area, as
// preview_geometry computes it.
pv_geometry expected_geometry(int client_width, int client_height);


// The prefab of the default settings with one field changed, written by the
// map writer directly (hp and nodes are left that way).
std::string prefab_with(hp_field field, int32_t value);

// Number of used entries of the node table.
int used_nodes();

// --- Real dialogs and boxes, answered from a second thread ---

// The first visible "#32770" window (a message box or the save dialog) of
// process pid other than skip, waiting up to timeout_ms for one to appear.
HWND wait_for_dialog(DWORD pid, int timeout_ms, HWND skip = NULL);
// The text of a box (its control 0xFFFF), or of any dialog control.
std::string dialog_item_text(HWND dialog, int id);
// Presses a dialog's button as a click would.
void press_dialog_button(HWND dialog, int id);
// Types name into a real file dialog's name box, whichever it has: cmb13
// (0x47c) in the newer dialog, edt1 (0x480) in the older one Wine builds for
// a hooked dialog asked with the 76-byte record. Sets the text again until
// the box shows it (up to 5 s); false when it never did.
bool type_file_name(HWND dialog, const std::string &name);

// Clicks button on the test thread, which runs the editor and the nested
// loops of its dialogs and boxes, while user acts on a second thread; returns
// when both are done. Whatever dialog or box user leaves open is a failure
// and is cancelled, so a failing test cannot hang in it.
void click_with(HWND button, const std::function<void()> &user);
// name as a file dialog takes it: backslashes.
std::string windows_name(std::string name);

// Chooses an output mode as the combo box does.
void choose_mode(int mode);

// A map holding only its worldspawn, as the level editor saves it.
const char MAP[] = "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
// A minimap corner entity at origin ("x y z").
std::string corner(const char *origin);
// What appending the current node table adds to a map.
std::string append_bytes();

// Appends the current path to the map at path as `append` does (through
// ops/, the map's level checked too); 1 when it was written.
int append_path(const std::string &path);
// Waits until window is gone (true) or timeout_ms has passed (false).
bool wait_until_gone(HWND window, int timeout_ms);
