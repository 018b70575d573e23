// "check map..." and the findings window: the command's own level check
// (check_level) run on a worker (work.cpp) on a map the user picks, or on the
// map a save has just written, its report shown as text the user can read,
// select and copy. Reached from the window procedure, the loop step and the
// end of a save; reads maps only through level/ and never writes one.
#include "ui/editor.h"

#include "level/check.h"

#include <string>

HWND input_check;
HWND findings_window, findings_text;
const char findings_class_name[] = "TessalineFindings";

// --- Findings window ---

static LRESULT OnFindingsCreate(HWND window)
{
    findings_window = window;
    RECT client;
    GetClientRect(window, &client);
    // Read-only, yet selectable: Ctrl+C and the context menu's "Copy" work.
    findings_text = CreateWindowExA(WS_EX_CLIENTEDGE,
                                    "EDIT",
                                    "",
                                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                        ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                                    0, 0,
                                    client.right, client.bottom,
                                    window,
                                    NULL,
                                    hinst,
                                    NULL);
    if (!findings_text)
        return -1;
    SendMessageA(findings_text, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    // A level with thousands of findings is shown whole.
    SendMessageA(findings_text, EM_SETLIMITTEXT, 0, 0);
    return 0;
}

static LRESULT CALLBACK FindingsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnFindingsCreate(window);
    case WM_SIZE: MoveWindow(findings_text, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE); return 0;
    case WM_SETFOCUS: SetFocus(findings_text); return 0;
    case WM_DESTROY: findings_window = NULL; findings_text = NULL; return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The findings window, created when it is not open. Owned by the main
// window: it stays above it and goes when the editor closes.
static HWND OpenFindings()
{
    if (findings_window)
        return findings_window;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FindingsProc;
    wc.hInstance = hinst;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = findings_class_name;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return NULL;
    return CreateWindowExA(0,
                           findings_class_name,
                           "",
                           WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, 0,
                           FINDINGS_WIDTH, FINDINGS_HEIGHT,
                           main_window,
                           NULL,
                           hinst,
                           NULL);
}

bool FindingsKey(const MSG *msg)
{
    if (!findings_text || msg->hwnd != findings_text || msg->message != WM_KEYDOWN)
        return false;
    if (msg->wParam == VK_ESCAPE) {
        DestroyWindow(findings_window);
        return true;
    }
    // An older multi-line edit control ignores Ctrl+A.
    if (msg->wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
        SendMessageA(findings_text, EM_SETSEL, 0, -1);
        return true;
    }
    return false;
}

// The file's name without its folders, for the title.
static const char *BaseName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            name = p + 1;
    return name;
}

static void ShowReport(const char *path, const check_report &report)
{
    if (!OpenFindings())
        return;
    // The edit control breaks lines at CR LF only.
    std::string text;
    for (char c : check_report_text(report)) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    SetWindowTextA(findings_text, text.c_str());
    std::string title = std::string("check of ") + BaseName(path) + ": " + check_summary(report);
    SetWindowTextA(findings_window, title.c_str());
    ShowWindow(findings_window, IsIconic(findings_window) ? SW_RESTORE : SW_SHOW);
    BringWindowToTop(findings_window);
}

// --- Running the check ---

void CheckAndShow(const char *path, bool show_clean)
{
    level_job_request request;
    request.kind = LEVEL_JOB_CHECK;
    request.map = path;
    check_work.reload = false;
    check_work.show_clean = show_clean;
    // After a save its message stays above the check's progress.
    StartWork(&check_work, request, !show_clean);
}

void CheckHandOver(const editor_work &work, level_job_result *result)
{
    const check_report &report = result->report;
    const char *path = work.request.map.c_str();
    int problems = result->read ? (int)(check_error_count(report.findings) + check_warning_count(report)) : -1;
    // A window left open from before shows this check, clean or not, so it
    // never shows findings that no longer hold.
    if (problems != 0 || work.show_clean || findings_window)
        ShowReport(path, report);
    if (work.show_clean) {
        std::string text = std::string("check of ") + BaseName(path) + ": " + check_summary(report);
        set_status(text.c_str());
    } else {
        ShowStatus();
    }
    WatchCheck(work, result->files);
}

void FindingsOutOfDate()
{
    if (!findings_window)
        return;
    static const char note[] = " (out of date: the map changed on disk)";
    int length = GetWindowTextLengthA(findings_window);
    std::string title((size_t)length + 1, '\0');
    GetWindowTextA(findings_window, &title[0], length + 1);
    title.resize((size_t)length);
    if (title.find(note) != std::string::npos)
        return;
    SetWindowTextA(findings_window, (title + note).c_str());
    length = GetWindowTextLengthA(findings_text);
    std::string text((size_t)length + 1, '\0');
    GetWindowTextA(findings_text, &text[0], length + 1);
    text.resize((size_t)length);
    text = "out of date: the map changed on disk since this check; check it again to see what holds now\r\n\r\n" +
           text;
    SetWindowTextA(findings_text, text.c_str());
}

void CheckMap(HWND window)
{
    (void)window;
    if (save_running || path_building)
        return;
    save_running = true;
    static char path[SAVE_PATH_SIZE];
    path[0] = '\0';
    OPENFILENAMEA record;
    MapDialogRecord(&record, path, sizeof path, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    BOOL chosen = editor_open_dialog(&record);
    save_running = false;
    // The program was closed while the dialog was open: nothing is shown.
    if (chosen && main_window && path[0])
        CheckAndShow(path, true);
}
