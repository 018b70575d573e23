// "check map..." and the findings window: the command's own level check
// (check_level) run on a worker (work.cpp) on a map the user picks, or on
// the map a save has just written, its report shown as text the user can
// read, select and copy; a click on a finding rings its node in the preview.
// Reached from the window procedure, the loop step and the end of a save;
// reads maps only through level/ and never writes one.
#include "ui/editor.h"

#include "level/check.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

HWND input_check;
HWND findings_window, findings_text;
const char findings_class_name[] = "TessalineFindings";

// --- Findings window ---

// Where each line of the report points in the world: the node of its
// finding, where that node has an origin. Index for index with the lines.
struct finding_spot {
    bool known;
    double x, y;
};
static std::vector<finding_spot> finding_spots;
static WNDPROC findings_edit_proc;

// A click on a line of the report rings the node of its finding in the
// preview and brings it into view.
static void FindingChosen(HWND edit)
{
    LRESULT line = SendMessageA(edit, EM_LINEFROMCHAR, (WPARAM)-1, 0);
    if (line < 0 || (size_t)line >= finding_spots.size() || !finding_spots[(size_t)line].known)
        return;
    PreviewShowSpot(finding_spots[(size_t)line].x, finding_spots[(size_t)line].y);
}

// The edit control's own procedure first: it places the caret where the
// click went.
static LRESULT CALLBACK FindingsTextProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcA(findings_edit_proc, edit, message, wParam, lParam);
    if (message == WM_LBUTTONUP)
        FindingChosen(edit);
    return result;
}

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
    findings_edit_proc =
        (WNDPROC)SetWindowLongPtrA(findings_text, GWLP_WNDPROC, (LONG_PTR)FindingsTextProc);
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

void CloseFindings()
{
    if (findings_window)
        DestroyWindow(findings_window);
}

// Where the findings window opens: centred on the main window, moved into
// the work area of the main window's monitor where it would stick out.
static POINT FindingsPlace()
{
    RECT owner = {0, 0, FINDINGS_WIDTH, FINDINGS_HEIGHT};
    if (main_window)
        GetWindowRect(main_window, &owner);
    POINT at = {owner.left + (owner.right - owner.left - FINDINGS_WIDTH) / 2,
                owner.top + (owner.bottom - owner.top - FINDINGS_HEIGHT) / 2};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromRect(&owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT &work = monitor.rcWork;
        at.x = std::max(work.left, std::min(at.x, (LONG)(work.right - FINDINGS_WIDTH)));
        at.y = std::max(work.top, std::min(at.y, (LONG)(work.bottom - FINDINGS_HEIGHT)));
    }
    return at;
}

// A new findings window; one from an earlier check goes first, so that the
// windows never stack. Owned by the main window: it stays above it and goes
// when the editor closes.
static HWND OpenFindings()
{
    CloseFindings();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FindingsProc;
    wc.hInstance = hinst;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = findings_class_name;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return NULL;
    POINT at = FindingsPlace();
    return CreateWindowExA(0,
                           findings_class_name,
                           "",
                           WS_OVERLAPPEDWINDOW,
                           at.x, at.y,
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
    // The lines as check_report_text writes them, one each: the level's
    // error, its warnings, then the findings, each at its node.
    std::unordered_map<std::string, size_t> entity_at;
    for (size_t i = 0; i < report.entities.size(); i++)
        if (report.entities[i].has_origin)
            entity_at.emplace(report.entities[i].file + ":" + std::to_string(report.entities[i].line), i);
    finding_spots.assign((report.error.empty() ? 0 : 1) + report.warnings.size(), finding_spot{false, 0, 0});
    for (const check_finding &f : report.findings) {
        auto it = entity_at.find(f.file + ":" + std::to_string(f.line));
        if (it == entity_at.end())
            finding_spots.push_back({false, 0, 0});
        else
            finding_spots.push_back({true, report.entities[it->second].x, report.entities[it->second].y});
    }
    std::string title = std::string("check of ") + BaseName(path) + ": " + check_summary(report);
    SetWindowTextA(findings_window, title.c_str());
    ShowWindow(findings_window, SW_SHOW);
}

// --- Running the check ---

void CheckAndShow(const char *path, bool show_clean, const std::string &written)
{
    level_job_request request;
    request.kind = LEVEL_JOB_CHECK;
    request.map = path;
    check_work.reload = false;
    check_work.show_clean = show_clean;
    check_work.written = written;
    // After a save its message stays above the check's progress.
    StartWork(&check_work, request, !written.empty());
}

void CheckHandOver(const editor_work &work, level_job_result *result)
{
    check_report &report = result->report;
    // A job that could not even start says why in its own error.
    if (!result->read && report.error.empty())
        report.error = result->error;
    const char *path = work.request.map.c_str();
    bool problems = !result->read || check_error_count(report.findings) + check_warning_count(report) > 0;
    if (problems || work.show_clean)
        ShowReport(path, report);
    else
        CloseFindings();  // it would show findings that no longer hold
    // The check's summary leads: what was written follows it.
    std::string text = "check: " + check_summary(report);
    if (!work.written.empty())
        text += "; " + work.written;
    set_status(text.c_str());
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
    // The report's lines moved down by the two above them.
    finding_spots.insert(finding_spots.begin(), 2, finding_spot{false, 0, 0});
}

void CheckMap(HWND window)
{
    (void)window;
    if (save_running || path_building)
        return;
    save_running = true;
    CloseFindings();
    static char path[SAVE_PATH_SIZE];
    path[0] = '\0';
    OPENFILENAMEA record;
    MapDialogRecord(&record, path, sizeof path, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    MapDialogAtLevel(&record, path, sizeof path);
    BOOL chosen = editor_open_dialog(&record);
    save_running = false;
    // The program was closed while the dialog was open: nothing is shown.
    if (chosen && main_window && path[0])
        CheckAndShow(path, true);
}
