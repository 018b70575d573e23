// The settings form: the row table, the line table that lays the form out,
// the controls, the font and layout for the window's DPI, writing hp into
// the edit controls and applying an edited text back, the status line, the
// "?" help boxes and the output mode. Reached only from the window
// procedure (window.cpp) and the commands it runs.
#include "ui/editor.h"

#include <cstdio>
#include <cstring>

HWND input_x1, input_y1, input_x2, input_y2, input_zmax, input_zoffset,
    input_nodes_approach, input_nodes_circle, input_xradius_expand, input_yradius_expand,
    input_airspeed_approach, input_airspeed_circle, input_airspeed_crash,
    input_accel_approach, input_accel_circle, input_accel_crash, input_delay_circle;
HWND input_help_x1, input_help_y1, input_help_x2, input_help_y2, input_help_zmax,
    input_help_zoffset, input_help_nodes_approach, input_help_nodes_circle,
    input_help_xradius_expand, input_help_yradius_expand, input_help_airspeed_approach,
    input_help_airspeed_circle, input_help_airspeed_crash, input_help_accel_approach,
    input_help_accel_circle, input_help_accel_crash, input_help_delay_circle;
HWND input_output_mode, input_save, input_from_map, input_status;
RECT wndrect;
int output_mode;

const char output_mode_label[] = "output mode:";

UINT form_dpi = 96;
HFONT form_font;
form_layout layout;
std::vector<form_line> form_lines;

// --- Row table ---

// Row r is field r of hp; the table's order is the form's order top down.
// A row's label and help come from the settings table (hp_field_describe).
const form_row form_rows[HP_FIELD_COUNT] = {
    {hp_field::x1, &input_x1, &input_help_x1},
    {hp_field::y1, &input_y1, &input_help_y1},
    {hp_field::x2, &input_x2, &input_help_x2},
    {hp_field::y2, &input_y2, &input_help_y2},
    {hp_field::zmax, &input_zmax, &input_help_zmax},
    {hp_field::zoffset, &input_zoffset, &input_help_zoffset},
    {hp_field::nodes_approach, &input_nodes_approach, &input_help_nodes_approach},
    {hp_field::nodes_circle, &input_nodes_circle, &input_help_nodes_circle},
    {hp_field::xradius_expand, &input_xradius_expand, &input_help_xradius_expand},
    {hp_field::yradius_expand, &input_yradius_expand, &input_help_yradius_expand},
    {hp_field::airspeed_approach, &input_airspeed_approach, &input_help_airspeed_approach},
    {hp_field::airspeed_circle, &input_airspeed_circle, &input_help_airspeed_circle},
    {hp_field::airspeed_crash, &input_airspeed_crash, &input_help_airspeed_crash},
    {hp_field::accel_approach, &input_accel_approach, &input_help_accel_approach},
    {hp_field::accel_circle, &input_accel_circle, &input_help_accel_circle},
    {hp_field::accel_crash, &input_accel_crash, &input_help_accel_crash},
    {hp_field::delay_circle, &input_delay_circle, &input_help_delay_circle},
};

int form_row_of_edit(HWND control)
{
    for (int r = 0; control && r < HP_FIELD_COUNT; r++)
        if (*form_rows[r].edit == control)
            return r;
    return -1;
}

int form_row_of_help(HWND control)
{
    for (int r = 0; control && r < HP_FIELD_COUNT; r++)
        if (*form_rows[r].help == control)
            return r;
    return -1;
}

// --- Line table ---

// The lines below the settings' rows, top down. A command joins the form
// with one line here: a label or a control on the left, a control on the
// right.
static const form_line command_lines[] = {
    {output_mode_label, {}, {&input_output_mode, FORM_COMBO, ""}, {}},
    {nullptr, {&input_show_level, FORM_CHECK, "show level"}, {&input_save, FORM_BUTTON, "save file"}, {}},
    {nullptr, {&input_show_current, FORM_CHECK, "show current path"}, {}, {}},
    {nullptr, {&input_show_roles, FORM_CHECK, "show roles"}, {&input_fit, FORM_BUTTON, "fit"}, {}},
    {nullptr, {&input_check, FORM_BUTTON, "check map..."}, {&input_from_map, FORM_BUTTON, "from map..."}, {}},
};

static void BuildLines()
{
    form_lines.clear();
    for (const form_row &row : form_rows)
        form_lines.push_back({hp_field_describe(row.field).label, {}, {row.edit, FORM_EDIT, ""},
                              {row.help, FORM_HELP, "?"}});
    for (const form_line &line : command_lines)
        form_lines.push_back(line);
}

// --- DPI and font ---

// The per-monitor functions of Windows 10 (1607 and later) and Wine, looked
// up by name so that the program still starts on an older Windows.
typedef UINT(WINAPI *dpi_for_window_fn)(HWND);
typedef BOOL(WINAPI *parameters_for_dpi_fn)(UINT, UINT, PVOID, UINT, UINT);

template <class F> static F User32Function(const char *name)
{
    FARPROC found = GetProcAddress(GetModuleHandleA("user32.dll"), name);
    return found ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

UINT WindowDpi(HWND window)
{
    static const dpi_for_window_fn for_window = User32Function<dpi_for_window_fn>("GetDpiForWindow");
    UINT dpi = for_window && window ? for_window(window) : 0;
    if (dpi == 0) {
        HDC dc = GetDC(window);
        dpi = (UINT)GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(window, dc);
    }
    return dpi ? dpi : 96;
}

int dpi_scale(int pixels)
{
    return MulDiv(pixels, (int)form_dpi, 96);
}

HFONT MessageFont(UINT dpi)
{
    static const parameters_for_dpi_fn for_dpi = User32Function<parameters_for_dpi_fn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!for_dpi || !for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        // The system's own DPI, scaled to the window's.
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            return (HFONT)GetStockObject(DEFAULT_GUI_FONT);
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, (int)dpi, (int)WindowDpi(NULL));
    }
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    return font ? font : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Every control of the form gets the form's font.
static void SetFonts()
{
    for (const form_line &line : form_lines)
        for (const form_control *c : {&line.left, &line.field, &line.help})
            if (c->handle && *c->handle)
                SendMessageA(*c->handle, WM_SETFONT, (WPARAM)form_font, FALSE);
    if (input_status)
        SendMessageA(input_status, WM_SETFONT, (WPARAM)form_font, FALSE);
}

void FormSetDpi(HWND window, UINT dpi)
{
    HFONT old = form_font;
    form_dpi = dpi ? dpi : 96;
    form_font = MessageFont(form_dpi);
    SetFonts();
    if (old && old != (HFONT)GetStockObject(DEFAULT_GUI_FONT))
        DeleteObject(old);
    FormLayout(window);
}

// --- Layout ---

int form_text_width(HDC dc, const char *text)
{
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, (int)std::strlen(text), &size);
    return size.cx;
}

// The width of the widest text a field holds: as many of the widest digit
// as its limit allows, and a minus where it takes one.
static int WidestValue(HDC dc, hp_field field)
{
    int digit = 0;
    for (char c = '0'; c <= '9'; c++) {
        char text[2] = {c, '\0'};
        int w = form_text_width(dc, text);
        digit = w > digit ? w : digit;
    }
    bool minus = hp_field_min(field) < 0;
    return (hp_field_text_limit(field) - (minus ? 1 : 0)) * digit + (minus ? form_text_width(dc, "-") : 0);
}

// The size of a part the platform draws inside a control (a check box's
// box, a combo box's button): the system's metric at the window's DPI, or at
// the system's own DPI where the control keeps that one, whichever is
// larger.
static int SystemPart(int metric)
{
    int system = GetSystemMetrics(metric);
    int scaled = MulDiv(system, (int)form_dpi, (int)WindowDpi(NULL));
    return scaled > system ? scaled : system;
}

// The width a control of the label or the field column needs for its text.
static int NeededWidth(HDC dc, const form_control &c)
{
    switch (c.kind) {
    case FORM_BUTTON: return form_text_width(dc, c.text) + dpi_scale(16);
    // The box and the gap after it: the platform's check mark with a gap,
    // or as much as the control's height and its focus frame, whichever is
    // wider (the box may be drawn as tall as the control).
    case FORM_CHECK: {
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        const int mark = SystemPart(SM_CXMENUCHECK) + dpi_scale(8), height = metrics.tmHeight + dpi_scale(7) + 2;
        return form_text_width(dc, c.text) + (mark > height ? mark : height);
    }
    case FORM_COMBO: {
        int widest = 0;
        for (int i = 0; i < (int)SendMessageA(*c.handle, CB_GETCOUNT, 0, 0); i++) {
            char item[64] = "";
            if (SendMessageA(*c.handle, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof item)
                SendMessageA(*c.handle, CB_GETLBTEXT, i, (LPARAM)item);
            int w = form_text_width(dc, item);
            widest = w > widest ? w : widest;
        }
        // The text's margins and the drop-down button.
        return widest + dpi_scale(8) + SystemPart(SM_CXVSCROLL);
    }
    default: return 0;
    }
}

// Places a control whose top-left corner and size the layout gives.
static void Place(HWND control, int x, int y, int width, int height)
{
    if (control)
        SetWindowPos(control, NULL, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormLayout(HWND window)
{
    HDC dc = GetDC(window);
    HGDIOBJ old_font = SelectObject(dc, form_font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    form_layout &l = layout;
    l.text_height = metrics.tmHeight;
    const int gap = dpi_scale(5), margin = dpi_scale(10);
    l.edit_height = l.text_height + dpi_scale(7);
    l.line_pitch = l.edit_height + margin;
    l.button_height = l.line_pitch - gap;

    // The label column holds the widest label or control of its own.
    int label_width = 0;
    for (const form_line &line : form_lines) {
        int w = line.label ? form_text_width(dc, line.label) : line.left.handle ? NeededWidth(dc, line.left) : 0;
        label_width = w > label_width ? w : label_width;
    }
    l.label_x = margin;
    l.field_x = l.label_x + label_width + margin;

    // Every edit holds its field's widest value whole, with the control's
    // border and its margins either side of the text.
    int widest = 0;
    for (const form_row &row : form_rows) {
        int w = WidestValue(dc, row.field);
        widest = w > widest ? w : widest;
    }
    LRESULT margins = SendMessageA(input_x1, EM_GETMARGINS, 0, 0);
    l.edit_width = widest + LOWORD(margins) + HIWORD(margins) + 2 * GetSystemMetrics(SM_CXBORDER) + dpi_scale(3);
    l.column_width = l.edit_width + gap + l.edit_height;
    for (const form_line &line : form_lines) {
        int w = line.field.handle && line.field.kind != FORM_EDIT ? NeededWidth(dc, line.field) : 0;
        l.column_width = w > l.column_width ? w : l.column_width;
    }
    SelectObject(dc, old_font);
    ReleaseDC(window, dc);

    l.line_y.clear();
    for (size_t i = 0; i < form_lines.size(); i++)
        l.line_y.push_back(margin + (int)i * l.line_pitch);
    // The preview keeps its band of 300 pixels while the form fits in it.
    l.band = l.field_x + l.column_width + margin;
    l.band = l.band > PREVIEW_BAND ? l.band : PREVIEW_BAND;
    l.status_top = l.line_y.back() + l.line_pitch + gap;
    l.status_min_height = 3 * l.text_height + dpi_scale(9);
    l.min_client_width = l.band;
    l.min_client_height = l.status_top + l.status_min_height + margin;

    input_label_offset_x = l.label_x;
    input_label_offset_y = l.line_y[0] + (l.edit_height - l.text_height) / 2;
    input_offset_x = l.field_x;
    input_offset_y = l.line_y[0];

    for (size_t i = 0; i < form_lines.size(); i++) {
        const form_line &line = form_lines[i];
        const int y = l.line_y[i];
        const form_control *cells[2] = {&line.left, &line.field};
        for (int column = 0; column < 2; column++) {
            const form_control &c = *cells[column];
            if (!c.handle)
                continue;
            const int x = column == 0 ? l.label_x : l.field_x;
            const int width = column == 0 ? label_width : c.kind == FORM_EDIT ? l.edit_width : l.column_width;
            switch (c.kind) {
            case FORM_EDIT: Place(*c.handle, x, y, width, l.edit_height); break;
            // The height includes the dropped-down list of three items.
            case FORM_COMBO: Place(*c.handle, x, y, width, l.edit_height + 3 * (l.text_height + 2) + margin); break;
            case FORM_BUTTON: Place(*c.handle, x, y, width, l.button_height); break;
            case FORM_CHECK:
                Place(*c.handle, x, y + (l.button_height - l.edit_height) / 2, width, l.edit_height);
                break;
            default: break;
            }
        }
        if (line.help.handle)
            Place(*line.help.handle, l.field_x + l.edit_width + gap, y, l.edit_height, l.edit_height);
    }
    if (input_output_mode)
        SendMessageA(input_output_mode, CB_SETDROPPEDWIDTH, l.column_width, 0);
    StatusLayout(window);
    InvalidateRect(window, NULL, FALSE);
}

void StatusLayout(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    const int margin = dpi_scale(10);
    int bottom = client.bottom - margin;
    if (bottom < layout.status_top + layout.status_min_height)
        bottom = layout.status_top + layout.status_min_height;
    layout.status = {layout.label_x, layout.status_top, layout.band - margin, bottom};
    Place(input_status, layout.status.left, layout.status.top, layout.status.right - layout.status.left,
          layout.status.bottom - layout.status.top);
    StatusScrollBar();
}

int preview_left()
{
    return layout.band - PREVIEW_BAND;
}

// --- Controls ---

static HWND CreateControl(HWND window, const char *cls, const char *text, DWORD style, DWORD tab_stop = WS_TABSTOP)
{
    // Placed by FormLayout once the font is known.
    return CreateWindowExA(0,
                           cls,
                           text,
                           WS_CHILD | WS_VISIBLE | tab_stop | style,
                           0, 0,
                           0, 0,
                           window,
                           NULL,  // no identifier: controls are told apart by handle
                           hinst,
                           NULL);
}

static HWND CreateFormControl(HWND window, const form_control &c, int row)
{
    switch (c.kind) {
    case FORM_EDIT: {
        // A field whose lowest value is not negative has no use for a minus;
        // the settings rule refuses one there, typed here or given to the
        // command. ES_AUTOHSCROLL: the text scrolls instead of being cut at
        // the control's width.
        HWND edit = CreateControl(window, "EDIT", "",
                                  WS_BORDER | ES_AUTOHSCROLL | (form_row_digits_only(row) ? ES_NUMBER : 0));
        // The widest valid text and no more: a paste of any length is cut to it.
        SendMessageA(edit, EM_SETLIMITTEXT, hp_field_text_limit(form_rows[row].field), 0);
        return edit;
    }
    // Not a tab stop: F1 shows the focused field's help, so Tab reaches the
    // commands without 17 stops between.
    case FORM_HELP: return CreateControl(window, "BUTTON", c.text, BS_PUSHBUTTON, 0);
    case FORM_COMBO: return CreateControl(window, "COMBOBOX", c.text, CBS_DROPDOWNLIST | CBS_HASSTRINGS);
    case FORM_BUTTON: return CreateControl(window, "BUTTON", c.text, BS_PUSHBUTTON);
    case FORM_CHECK: return CreateControl(window, "BUTTON", c.text, BS_AUTOCHECKBOX);
    case FORM_NONE: break;
    }
    return NULL;
}

void ObjectCreation(HWND window)
{
    GetClientRect(window, &wndrect);
    BuildLines();
    // Creation order is the Tab order: line by line top down, each line
    // left to right.
    for (size_t i = 0; i < form_lines.size(); i++) {
        const form_line &line = form_lines[i];
        for (const form_control *c : {&line.left, &line.field, &line.help})
            if (c->handle)
                *c->handle = CreateFormControl(window, *c, (int)i);
    }
    SendMessageA(input_show_level, BM_SETCHECK, level_shown ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(input_show_current, BM_SETCHECK, current_shown ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(input_show_roles, BM_SETCHECK, roles_shown ? BST_CHECKED : BST_UNCHECKED, 0);

    // Read-only but selectable, so a message can be copied; the whole of it
    // is there, scrolled where it is longer than the line's height. Not a
    // tab stop: it only tells.
    input_status = CreateControl(window, "EDIT", "",
                                 ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, 0);
    SendMessageA(input_status, EM_SETLIMITTEXT, 0, 0);

    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "create prefab");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "export to map");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "replace path in map");
    SendMessageA(input_output_mode, CB_SETCURSEL, 0, 0);
    output_mode = MODE_PREFAB;

    FormSetDpi(window, WindowDpi(window));
    set_form_values();
}

bool form_row_digits_only(int r)
{
    return hp_field_min(form_rows[r].field) >= 0;
}

void set_form_values()
{
    HWND focus = GetFocus();
    for (const form_row &row : form_rows) {
        // 11 characters hold the widest value, -2147483648.
        char text[HP_FIELD_TEXT_MAX + 1], shown[HP_FIELD_TEXT_MAX + 2];
        std::snprintf(text, sizeof text, "%d", (int)*hp_field_ref(&hp, row.field));
        // A text left as it is keeps its selection: the field Tab has just
        // selected stays selected when the field left is put back.
        GetWindowTextA(*row.edit, shown, sizeof shown);
        if (std::strcmp(text, shown) == 0)
            continue;
        SetWindowTextA(*row.edit, text);
        if (*row.edit == focus)
            SendMessageA(focus, EM_SETSEL, 0, -1);
    }
}

void inputProc(HWND control)
{
    int r = form_row_of_edit(control);
    if (r < 0)
        return;
    // The control holds at most the field's limit; a longer text can only
    // have been set from outside and is judged too long like a typed one.
    char text[HP_FIELD_TEXT_MAX + 2];
    int length = GetWindowTextLengthA(control);
    if (length < 0 || length > HP_FIELD_TEXT_MAX) {
        form_refused(r, HP_TEXT_TOO_LONG);
        set_form_values();
        return;
    }
    GetWindowTextA(control, text, sizeof text);
    hp_text_verdict verdict = hp_judge_field_text(form_rows[r].field, text, nullptr);
    if (verdict != HP_TEXT_OK || !hp_apply_field_text(form_rows[r].field, text)) {
        form_refused(r, verdict);
        set_form_values();
        return;
    }
    // A value taken answers the refusal the status line may still show.
    if (status_refusal)
        set_status("");
}

// --- Status line ---

bool status_refusal;
static std::string status_event;  // the last event said, without the progress of work

void form_refused(int r, hp_text_verdict verdict)
{
    const hp_field field = form_rows[r].field;
    // The row's label without its colon: "corner 1 x refused: must be ...".
    const char *label = hp_field_describe(field).label;
    int name_length = (int)std::strlen(label);
    if (name_length > 0 && label[name_length - 1] == ':')
        name_length--;
    char text[SAVE_MESSAGE_SIZE];
    if (verdict == HP_TEXT_TOO_LONG)
        std::snprintf(text, sizeof text, "%.*s refused: must be %s in at most %d characters", name_length, label,
                      hp_field_rule(field), hp_field_text_limit(field));
    else
        std::snprintf(text, sizeof text, "%.*s refused: must be %s", name_length, label, hp_field_rule(field));
    set_status(text);
    status_refusal = true;
}

void set_status(const char *text)
{
    status_event = text;
    status_refusal = false;
    ShowStatus();
}

void ShowStatus()
{
    if (!input_status)
        return;
    std::string text = status_event, progress = WorkProgress();
    if (!progress.empty())
        text += (text.empty() ? "" : "\n") + progress;
    // The edit control breaks lines at CR LF only.
    std::string shown;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            shown += '\r';
        shown += text[i];
    }
    // Set only when it changed: progress is shown ten times a second, and
    // the line is not redrawn (nor its selection lost) for nothing.
    int length = GetWindowTextLengthA(input_status);
    if (length == (int)shown.size()) {
        std::string now((size_t)length + 1, '\0');
        GetWindowTextA(input_status, &now[0], length + 1);
        now.resize((size_t)length);
        if (now == shown)
            return;
    }
    SetWindowTextA(input_status, shown.c_str());
    StatusScrollBar();
}

void StatusScrollBar()
{
    if (!input_status)
        return;
    // The scroll bar only where the text is longer than the line's height:
    // measured without it, as the text is wider then.
    ShowScrollBar(input_status, SB_VERT, FALSE);
    RECT r;
    SendMessageA(input_status, EM_GETRECT, 0, (LPARAM)&r);
    LRESULT lines = SendMessageA(input_status, EM_GETLINECOUNT, 0, 0);
    if (lines * layout.text_height > r.bottom - r.top)
        ShowScrollBar(input_status, SB_VERT, TRUE);
}

std::string counted(size_t count, const char *noun, const char *nouns)
{
    return std::to_string(count) + " " + (count == 1 ? noun : nouns);
}

// --- Help and output mode ---

void ShowHelp(int row)
{
    char text[1024];
    const hp_field_info &info = hp_field_describe(form_rows[row].field);
    std::snprintf(text, sizeof text, "%s", info.help_text);
    editor_box(NULL, text, info.help_caption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

void OutputModeChanged(HWND window)
{
    output_mode = (int)SendMessageA(input_output_mode, CB_GETCURSEL, 0, 0);
    InvalidateRect(window, NULL, FALSE);
}
