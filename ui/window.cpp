// The main window: start-up, the message loop's form keyboard, the window
// procedure and its handlers, the rebuild after every edit, and the flow of
// the save and corners commands around their dialogs. WinMain (main.cpp) and
// the tests open the editor through editor_open. The window procedure only
// dispatches; each handler is named after what it does.
#include "ui/editor.h"

#include "path/generator.h"
#include "path/report.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

HINSTANCE hinst;
HWND main_window;
int input_offset_x, input_offset_y;
int input_label_offset_x, input_label_offset_y;

const char editor_class_name[] = "Quibel";
const char editor_window_title[] = "Tessaline by Morrik (release 20-10-2013)";

hp_settings last_built_hp;
bool path_building;

// The control that had the focus when the window was last deactivated; it
// gets the focus back on activation, so the keyboard keeps its place.
static HWND focus_before_deactivation;

// --- Start-up and the loop ---

struct editor_at {
    HWND self;
    POINT corner;
    bool found;
};

static BOOL CALLBACK FindEditorAt(HWND w, LPARAM data)
{
    editor_at &e = *reinterpret_cast<editor_at *>(data);
    char cls[32];
    RECT r;
    if (w != e.self && IsWindowVisible(w) && GetClassNameA(w, cls, sizeof cls) &&
        std::strcmp(cls, editor_class_name) == 0 && GetWindowRect(w, &r) && r.left == e.corner.x &&
        r.top == e.corner.y) {
        e.found = true;
        return FALSE;
    }
    return TRUE;
}

// Windows cascades windows made at CW_USEDEFAULT; Wine puts each on the same
// spot, where a second editor would hide the first. So while another
// editor's window has this one's top-left corner, this one steps down and
// right by a caption's height, as Windows steps, back to the work area's
// corner when it would leave the work area.
static void Cascade(HWND window)
{
    RECT r, work;
    GetWindowRect(window, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME);
    editor_at e = {window, {r.left, r.top}, false};
    bool moved = false;
    for (int tries = 0; tries < 64; tries++) {
        e.found = false;
        EnumWindows(FindEditorAt, reinterpret_cast<LPARAM>(&e));
        if (!e.found)
            break;
        e.corner.x += step;
        e.corner.y += step;
        if (e.corner.x + (r.right - r.left) > work.right || e.corner.y + (r.bottom - r.top) > work.bottom)
            e.corner = {work.left, work.top};
        moved = true;
    }
    if (moved)
        SetWindowPos(window, NULL, e.corner.x, e.corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The smallest window that still shows the whole form and three lines of
// the status line, as the layout measured them.
static LRESULT OnMinMaxInfo(HWND window, MINMAXINFO *info)
{
    RECT r = {0, 0, layout.min_client_width, layout.min_client_height};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongA(window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(window, GWL_EXSTYLE));
    info->ptMinTrackSize.x = r.right - r.left;
    info->ptMinTrackSize.y = r.bottom - r.top;
    return 0;
}

HWND editor_open(HINSTANCE instance)
{
    hinst = instance;

    // Settings and node table are complete before any window exists, so the
    // form is filled and the preview drawn from them.
    init_hp();
    hp_create();
    last_built_hp = hp;
    path_building = false;
    hp_set_report(editor_report);

    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = hinst;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = editor_class_name;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return NULL;

    // The platform places the window where it cascades new windows, so a
    // second editor does not cover the first; the size is the 96-DPI one
    // at the screen's DPI, within the work area.
    UINT dpi = WindowDpi(NULL);
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int width = MulDiv(EDITOR_WIDTH, (int)dpi, 96), height = MulDiv(EDITOR_HEIGHT, (int)dpi, 96);
    width = width < work.right - work.left ? width : work.right - work.left;
    height = height < work.bottom - work.top ? height : work.bottom - work.top;
    HWND window = CreateWindowExA(0,
                                  editor_class_name,
                                  editor_window_title,
                                  EDITOR_STYLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT,
                                  width, height,
                                  NULL,
                                  NULL,
                                  hinst,
                                  NULL);
    if (!window)
        return NULL;
    // The form's size is known now: the window is made at least as large.
    RECT outer;
    GetWindowRect(window, &outer);
    MINMAXINFO least = {};
    OnMinMaxInfo(window, &least);
    if (outer.right - outer.left < least.ptMinTrackSize.x || outer.bottom - outer.top < least.ptMinTrackSize.y)
        SetWindowPos(window, NULL, 0, 0, std::max<LONG>(outer.right - outer.left, least.ptMinTrackSize.x),
                     std::max<LONG>(outer.bottom - outer.top, least.ptMinTrackSize.y), SWP_NOMOVE | SWP_NOZORDER);
    Cascade(window);
    // The show command of the entry point is ignored: always the normal size.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// The status line is a multi-line edit: it would take Tab, and Escape would
// close the window (an edit inside what IsDialogMessage treats as a dialog
// sends its parent WM_CLOSE). Here Tab leaves it as from any control,
// Escape cancels work as elsewhere, and Ctrl+A selects its text.
static bool StatusKey(const MSG *msg)
{
    if (!input_status || msg->hwnd != input_status || msg->message != WM_KEYDOWN)
        return false;
    switch (msg->wParam) {
    case VK_TAB: {
        HWND next = GetNextDlgTabItem(main_window, input_status, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        if (next)
            SetFocus(next);
        return true;
    }
    case VK_ESCAPE: CancelWork(); return true;
    case 'A':
        if (!(GetKeyState(VK_CONTROL) & 0x8000))
            return false;
        SendMessageA(input_status, EM_SETSEL, 0, -1);
        return true;
    }
    return false;
}

void editor_dispatch(MSG *msg)
{
    // IsDialogMessage works for any window, not only dialogs: it moves the
    // focus on Tab and Shift+Tab through the WS_TABSTOP controls, and turns
    // Enter into WM_COMMAND IDOK. It dispatches what it takes itself.
    // F1 shows the focused field's help, Ctrl+A selects its whole text;
    // neither reaches the edit control, which would only beep.
    if (msg->message == WM_KEYDOWN && main_window) {
        int row = form_row_of_edit(msg->hwnd);
        if (row >= 0 && msg->wParam == VK_F1) {
            ShowHelp(row);
            return;
        }
        if (row >= 0 && msg->wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
            SendMessageA(msg->hwnd, EM_SETSEL, 0, -1);
            return;
        }
        // Home in the preview (which has the keyboard after a click in it)
        // returns to the fit; in a field it stays the field's.
        if (msg->hwnd == main_window && msg->wParam == VK_HOME) {
            PreviewFit(main_window);
            return;
        }
    }
    if (FindingsKey(msg) || StatusKey(msg))
        return;
    if (main_window && IsDialogMessageA(main_window, msg))
        return;
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

// --- Rebuilding the path ---

int rebuild_path()
{
    // A build shows the capacity message from inside hp_create; its message
    // loop can bring us back here. The outer build resets everything anyway.
    if (path_building)
        return 0;
    path_building = true;
    int complete = hp_create() != 0;
    if (complete) {
        last_built_hp = hp;
    } else {
        // The message has been closed: back to the last settings whose path
        // was whole, so a cut-off table is never shown or saved.
        hp = last_built_hp;
        hp_create();
        set_form_values();
    }
    path_building = false;
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
    return complete;
}

// --- Save and corners commands ---

// What follows a command, from its outcome, in the order the command left
// it: form and path, status line, the check of a map written into, the level.
static void FinishCommand(const command_outcome &done)
{
    if (!done.status.empty())
        set_status(done.status.c_str());
    if (!done.check_map.empty()) {
        // What the editor wrote itself is no change to follow.
        WatchRefresh(done.check_map);
        CheckAndShow(done.check_map.c_str(), false, done.status);
    }
    if (!done.level_map.empty())
        LoadLevel(done.level_map.c_str(), done.take_settings, false);
}

void SaveProc()
{
    // The dialog and the questions run nested message loops in which the
    // button still works; a second click meanwhile is ignored, as is a click
    // while a build's capacity message is open and the table may be cut off.
    if (save_running || path_building)
        return;
    save_running = true;
    // The findings of an earlier check would stand in front of the
    // questions, and no longer hold once the map is written again.
    CloseFindings();
    // The form keeps what the questions announce: the main window takes no
    // input until the command is done (OnEditLeft puts back any text that
    // still reaches a field meanwhile).
    // Disabling takes the focus away; it goes back where it was.
    HWND focus = GetFocus();
    EnableWindow(main_window, FALSE);
    FinishCommand(SaveChosenFile());
    if (main_window) {
        // A text that reached a field meanwhile is put back.
        set_form_values();
        EnableWindow(main_window, TRUE);
        if (focus && IsWindow(focus) && IsChild(main_window, focus))
            SetFocus(focus);
    }
    save_running = false;
}

void FromMap(HWND window)
{
    (void)window;
    if (save_running || path_building)
        return;
    save_running = true;
    FinishCommand(ReadChosenMap());
    save_running = false;
}

// --- Handlers ---

static LRESULT OnCreate(HWND window)
{
    main_window = window;
    focus_before_deactivation = NULL;
    ObjectCreation(window);
    return 0;
}

static LRESULT OnDestroy(HWND window)
{
    CloseProc(window);
    return 0;
}

void CloseProc(HWND window)
{
    // Work under way is let go of: nothing it read is handed over, and it
    // never writes. Painting holds no context or GDI object between
    // messages; the class is unregistered by WinMain once the loop has ended.
    DropWork();
    KillTimer(window, TIMER_PROGRESS);
    KillTimer(window, TIMER_WATCH);
    main_window = NULL;
    PostQuitMessage(0);
}

// Sizes change the preview's scale and the status line's height; the class
// styles already invalidate the window, this keeps sizing steps and
// activation repainting too.
static LRESULT OnResize(HWND window)
{
    StatusLayout(window);
    InvalidateRect(window, NULL, FALSE);
    return 0;
}

// The window has moved to a monitor of another DPI (or that monitor's DPI
// changed): a font for it, the form laid out again, and the size the
// platform suggests.
static LRESULT OnDpiChanged(HWND window, WPARAM wParam, const RECT *suggested)
{
    FormSetDpi(window, HIWORD(wParam));
    if (suggested)
        SetWindowPos(window, NULL, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, NULL, FALSE);
    return 0;
}

static LRESULT OnTimer(WPARAM id)
{
    if (id == TIMER_PROGRESS) {
        TakeFinishedWork();
        ShowStatus();
    } else if (id == TIMER_WATCH) {
        WatchTick();
    }
    return 0;
}

static LRESULT OnActivate(HWND window, WPARAM wParam)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window, focus))
            focus_before_deactivation = focus;
    } else if (!HIWORD(wParam)) {
        // Not passed on to DefWindowProc, which would give the focus to the
        // main window itself, where the keyboard reaches no control.
        HWND focus = focus_before_deactivation;
        SetFocus(focus && IsWindow(focus) && IsChild(window, focus) ? focus : input_x1);
    }
    InvalidateRect(window, NULL, FALSE);
    return 0;
}

// A setting changes only here: its edit control lost the focus (or took
// Enter). The path is rebuilt whether the text was accepted or refused.
static void OnEditLeft(HWND control)
{
    // During a build's capacity message the whole form is about to be reset.
    if (path_building)
        return;
    // While a save or "from map..." waits in a dialog or question,
    // the settings stay as they were announced: a text typed meanwhile is
    // put back.
    if (save_running) {
        set_form_values();
        return;
    }
    inputProc(control);
    rebuild_path();
}

static void OnEnter()
{
    HWND focus = GetFocus();
    if (form_row_of_edit(focus) < 0)
        return;
    OnEditLeft(focus);
    SendMessageA(focus, EM_SETSEL, 0, -1);
}

static LRESULT OnCommand(HWND window, WORD code, WORD id, HWND sender)
{
    int row;
    if (sender && sender == input_save)
        SaveProc();
    else if (sender && (row = form_row_of_help(sender)) >= 0)
        ShowHelp(row);
    else if (sender && sender == input_from_map)
        FromMap(window);
    else if (sender && sender == input_check)
        CheckMap(window);
    else if (sender && sender == input_show_level && code == BN_CLICKED)
        ShowLevelChanged();
    else if (sender && sender == input_show_current && code == BN_CLICKED)
        ShowCurrentChanged();
    else if (sender && sender == input_show_roles && code == BN_CLICKED)
        ShowRolesChanged();
    else if (sender && sender == input_fit)
        PreviewFit(window);
    else if (sender && sender == input_output_mode && code == CBN_SELCHANGE)
        OutputModeChanged(window);
    else if (code == EN_KILLFOCUS)
        OnEditLeft(sender);
    else if (!sender && id == IDOK)  // Enter, from IsDialogMessage
        OnEnter();
    else if (!sender && id == IDCANCEL)  // Escape, likewise
        CancelWork();
    return 0;
}

static LRESULT OnPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    // Everything is drawn into a bitmap first and copied in one step, so the
    // screen never shows the background without the picture.
    if (client.right > 0 && client.bottom > 0) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        PaintWindow(window, memory);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    EndPaint(window, &ps);
    paint_count++;
    return 0;
}

// PrintWindow and WM_PRINT ask for the client area in a context of theirs.
static LRESULT OnPrintClient(HWND window, HDC dc)
{
    PaintWindow(window, dc);
    paint_count++;
    return 0;
}

// The wheel's notches come in WHEEL_DELTA steps, or in parts of one from a
// fine wheel; parts add up until a whole notch is there.
static LRESULT OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    static int rest;
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
    ScreenToClient(window, &at);
    rest += GET_WHEEL_DELTA_WPARAM(wParam);
    int notches = rest / WHEEL_DELTA;
    rest -= notches * WHEEL_DELTA;
    PreviewWheel(window, notches, at.x, at.y);
    return 0;
}

static LRESULT OnMouse(HWND window, UINT message, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_LBUTTONDOWN: PreviewButtonDown(window, x, y); break;
    case WM_MOUSEMOVE: PreviewMouseMove(window, x, y); break;
    case WM_LBUTTONUP: PreviewDragEnd(); break;
    }
    return 0;
}

// --- Dispatch ---

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_SIZE: case WM_SIZING: return OnResize(window);
    case WM_ACTIVATE: return OnActivate(window, wParam);
    case WM_GETMINMAXINFO: return OnMinMaxInfo(window, reinterpret_cast<MINMAXINFO *>(lParam));
    case WM_COMMAND: return OnCommand(window, HIWORD(wParam), LOWORD(wParam), (HWND)lParam);
    case WM_PAINT: return OnPaint(window);
    case WM_PRINTCLIENT: return OnPrintClient(window, (HDC)wParam);
    case WM_ERASEBKGND: return 1;  // WM_PAINT's bitmap covers the whole client area
    case WM_MOUSEWHEEL: return OnMouseWheel(window, wParam, lParam);
    case WM_LBUTTONDOWN: case WM_MOUSEMOVE: case WM_LBUTTONUP: return OnMouse(window, message, lParam);
    case WM_CAPTURECHANGED: PreviewDragEnd(); return 0;
    case WM_MOUSELEAVE: PreviewMouseLeft(); return 0;
    case WM_DPICHANGED: return OnDpiChanged(window, wParam, reinterpret_cast<const RECT *>(lParam));
    case WM_TIMER: return OnTimer(wParam);
    case WM_EDITOR_WORK_DONE: TakeFinishedWork(); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
