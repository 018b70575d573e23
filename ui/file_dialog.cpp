// The seams of the editor's boxes and dialogs, every box with its long
// paths shortened to fit the screen, the map dialogs' request record and
// their guard against long names: the save dialog, "from map..."
// and "check map..." all ask with it.
// Wine's file dialog crashes when the folder and the typed name make a path
// longer than MAX_PATH, so there the hook refuses such an OK before the
// dialog sees it. Only shapes the dialog; it never reads or writes a map.
#include "ui/editor.h"

#include <dlgs.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// The older record layout (OPENFILENAME_SIZE_VERSION_400A), without the
// three fields Windows 2000 added: 76 bytes in the 32-bit build.
constexpr DWORD MAP_DIALOG_RECORD_SIZE = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName);
static_assert(sizeof(void *) != 4 || MAP_DIALOG_RECORD_SIZE == 76, "the 32-bit dialog record is 76 bytes");

// Wine's ntdll exports its version; Windows' does not.
static bool running_under_wine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool map_dialog_guarded = running_under_wine();

// The seams every box and dialog of the editor goes through.
message_box_fn editor_message_box = MessageBoxA;
save_dialog_fn editor_save_dialog = GetSaveFileNameA;
save_dialog_fn editor_open_dialog = GetOpenFileNameA;

void editor_report(const char *text)
{
    editor_box(NULL, text, NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// --- Boxes ---

std::string box_text(const char *text, int max_width)
{
    // The boxes' font: the message font, as the platform draws boxes.
    HDC dc = GetDC(NULL);
    HFONT font = MessageFont(form_dpi);
    HGDIOBJ old = SelectObject(dc, font);
    auto width = [dc](const std::string &run) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, run.data(), (int)run.size(), &size);
        return (int)size.cx;
    };
    std::string out;
    const char *p = text;
    while (*p) {
        if (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') {
            out += *p++;
            continue;
        }
        const char *end = p;
        while (*end && *end != ' ' && *end != '\n' && *end != '\r' && *end != '\t')
            end++;
        std::string run(p, end);
        if (width(run) > max_width) {
            // As hp_format_about shortens a path: its head and its tail, the
            // middle given up for "...". Whole UTF-8 characters only.
            size_t keep = run.size();
            std::string shortened;
            do {
                keep = keep * 9 / 10;
                size_t head = keep / 2, tail = keep - head;
                while (head > 0 && ((unsigned char)run[head] & 0xC0) == 0x80)
                    head--;
                size_t from = run.size() - tail;
                while (from < run.size() && ((unsigned char)run[from] & 0xC0) == 0x80)
                    from++;
                shortened = run.substr(0, head) + "..." + run.substr(from);
            } while (keep > 8 && width(shortened) > max_width);
            run = shortened;
        }
        out += run;
        p = end;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(NULL, dc);
    return out;
}

int editor_box(HWND owner, const char *text, const char *caption, UINT style)
{
    // Half the width of the screen the editor is on leaves room for the
    // box's icon, margins and frame.
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(owner ? owner : main_window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        screen = monitor.rcWork;
    std::string shown = box_text(text, (screen.right - screen.left) / 2);
    return editor_message_box(owner, shown.c_str(), caption, style);
}

static const char map_filter[] = "Radiant Map File (.map)\0*.map\0";  // ends in two terminators

void MapDialogRecord(OPENFILENAMEA *record, char *path, DWORD size, DWORD flags)
{
    // What an earlier dialog wrote back (the filter index, offsets) goes.
    *record = OPENFILENAMEA{};
    record->lStructSize = MAP_DIALOG_RECORD_SIZE;
    record->hwndOwner = NULL;
    record->lpstrFilter = map_filter;
    record->lpstrFile = path;
    record->nMaxFile = size;
    record->lpstrInitialDir = NULL;
    record->Flags = flags;
    if (map_dialog_guarded) {
        record->Flags |= MAP_DIALOG_FLAGS;
        record->lpfnHook = MapDialogHook;
    }
    record->lpstrDefExt = "map";
}

void MapDialogAtLevel(OPENFILENAMEA *record, char *path, DWORD size)
{
    // Kept for as long as the dialog may look at it.
    static std::string folder;
    const size_t slash = level_map.find_last_of("\\/");
    const std::string name = level_map.substr(slash == std::string::npos ? 0 : slash + 1);
    if (level_map.empty() || name.size() >= size)
        return;
    folder = slash == std::string::npos ? std::string() : level_map.substr(0, slash);
    std::memcpy(path, name.c_str(), name.size() + 1);
    record->lpstrInitialDir = folder.empty() ? NULL : folder.c_str();
}

// --- The path a typed name makes ---

static bool EndsWithMap(const char *name)
{
    size_t n = std::strlen(name);
    if (n < 4)
        return false;
    const char *end = name + n - 4;
    return end[0] == '.' && std::tolower((unsigned char)end[1]) == 'm' &&
           std::tolower((unsigned char)end[2]) == 'a' && std::tolower((unsigned char)end[3]) == 'p';
}

std::string dialog_path(const char *folder, const char *name)
{
    std::string path;
    bool drive = std::isalpha((unsigned char)name[0]) && name[1] == ':';
    bool rooted = name[0] == '\\' || name[0] == '/';
    bool unc = rooted && (name[1] == '\\' || name[1] == '/');
    if (drive || unc) {
        path = name;
    } else if (rooted) {
        // On the folder's drive.
        path = std::string(folder, std::isalpha((unsigned char)folder[0]) && folder[1] == ':' ? 2 : 0) + name;
    } else {
        path = folder;
        if (!path.empty() && path.back() != '\\' && path.back() != '/')
            path += '\\';
        path += name;
    }
    // The default extension is added to a name without it.
    if (!EndsWithMap(name))
        path += ".map";
    return path;
}

int dialog_path_length(const std::string &path)
{
    // The dialog works in UTF-16 whatever the code page: a character outside
    // the ANSI range takes several bytes here and one or two units there.
    int units = MultiByteToWideChar(CP_ACP, 0, path.c_str(), (int)path.size(), NULL, 0);
    return units > 0 || path.empty() ? units : (int)path.size();
}

// --- The guard ---

static const char dialog_proc_property[] = "TessalineDialogProc";

static std::string TextOf(HWND control)
{
    int length = GetWindowTextLengthA(control);
    if (length <= 0)
        return std::string();
    std::vector<char> text((size_t)length + 1);
    GetWindowTextA(control, text.data(), length + 1);
    return text.data();
}

// The name box: cmb13 in the newer dialog, edt1 in the older one that Wine
// builds for a hooked dialog asked with the 76-byte record.
static HWND NameBox(HWND dialog)
{
    HWND box = GetDlgItem(dialog, cmb13);
    return box ? box : GetDlgItem(dialog, edt1);
}

// Refuses an OK whose path would be too long, with the reason; the dialog
// stays open with the name selected for the next try. True when refused.
static bool RefuseLongName(HWND dialog)
{
    HWND box = NameBox(dialog);
    if (!box)
        return false;
    std::string name = TextOf(box);
    if (name.empty())
        return false;  // OK on an empty name opens the selected folder
    std::vector<char> folder(SAVE_PATH_SIZE, '\0');
    if (SendMessageA(dialog, CDM_GETFOLDERPATH, (WPARAM)folder.size(), (LPARAM)folder.data()) <= 0)
        folder[0] = '\0';
    std::string path = dialog_path(folder.data(), name.c_str());
    int length = dialog_path_length(path);
    if (length <= DIALOG_PATH_MAX)
        return false;
    std::vector<char> text(path.size() + 512);
    std::snprintf(text.data(), text.size(),
                  "The file name is too long: with its folder it makes a path of %d characters, and the "
                  "dialog takes at most %d. Choose a shorter name or a folder nearer the top of the drive.\n\n%s",
                  length, (int)DIALOG_PATH_MAX, path.c_str());
    editor_box(dialog, text.data(), NULL, MB_OK | MB_ICONERROR | MB_TOPMOST);
    if (IsWindow(box)) {
        SetFocus(box);
        if (box == GetDlgItem(dialog, cmb13))
            SendMessageA(box, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        else
            SendMessageA(box, EM_SETSEL, 0, -1);
    }
    return true;
}

// Sits in front of the dialog's own procedure. OK (the button or Enter)
// reaches the dialog as WM_COMMAND IDOK; the dialog builds the path from the
// name as soon as it gets it, so the refusal must come first.
static LRESULT CALLBACK GuardedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC own = reinterpret_cast<WNDPROC>(GetPropA(dialog, dialog_proc_property));
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && RefuseLongName(dialog))
        return 0;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropA(dialog, dialog_proc_property);
    }
    return CallWindowProcA(own, dialog, message, wParam, lParam);
}

UINT_PTR CALLBACK MapDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    // The hook's window is an empty child of the dialog; the dialog itself
    // is its parent, complete once CDN_INITDONE arrives.
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR *>(lParam)->code == CDN_INITDONE) {
        HWND dialog = GetParent(hook);
        if (dialog && !GetPropA(dialog, dialog_proc_property)) {
            LONG_PTR own = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
            SetPropA(dialog, dialog_proc_property, reinterpret_cast<HANDLE>(own));
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardedDialogProc));
        }
    }
    return 0;  // everything else as the dialog does it
}
