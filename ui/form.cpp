// The settings form: the row table, the controls, writing hp into the edit
// controls and applying an edited text back, the "?" help boxes and the
// output mode. Reached only from the window procedure (window.cpp).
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
HWND input_output_mode, input_save, input_corners, input_status;
RECT wndrect;
int output_mode;

const char output_mode_label[] = "output mode:";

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

// --- Controls ---

static HWND CreateControl(HWND window, const char *cls, const char *text, DWORD style, int x,
                          int y, int width, int height, DWORD tab_stop = WS_TABSTOP)
{
    return CreateWindowExA(0,
                           cls,
                           text,
                           WS_CHILD | WS_VISIBLE | tab_stop | style,
                           x, y,
                           width, height,
                           window,
                           NULL,  // no identifier: controls are told apart by handle
                           hinst,
                           NULL);
}

void ObjectCreation(HWND window)
{
    GetClientRect(window, &wndrect);
    const int x0 = wndrect.left + input_offset_x;
    auto row_y = [](int r) { return (int)wndrect.top + input_offset_y + 30 * r; };

    // Creation order is the Tab order: the edits top down, the combo box,
    // "save file", "corners from map...", "check map..." (in the labels'
    // column, which is free from row 18 down). The "?" buttons are left out of
    // it (F1 shows the focused field's help), so Tab reaches the output mode
    // and the save without 17 stops between.
    for (int r = 0; r < HP_FIELD_COUNT; r++) {
        const form_row &row = form_rows[r];
        // A field whose lowest value is not negative has no use for a minus;
        // the settings rule refuses one there, typed here or given to the
        // command. ES_AUTOHSCROLL: the text scrolls instead of being cut at
        // the control's width.
        HWND edit = CreateControl(window, "EDIT", "",
                                  WS_BORDER | ES_AUTOHSCROLL | (form_row_digits_only(r) ? ES_NUMBER : 0), x0,
                                  row_y(r), 60, 20);
        // The widest valid text and no more: a paste of any length is cut to it.
        SendMessageA(edit, EM_SETLIMITTEXT, hp_field_text_limit(row.field), 0);
        *row.edit = edit;
    }
    for (int r = 0; r < HP_FIELD_COUNT; r++)
        *form_rows[r].help = CreateControl(window, "BUTTON", "?", BS_PUSHBUTTON, x0 + 65, row_y(r), 20, 20, 0);
    // The height includes the dropped-down list; the width shows the
    // longest item whole.
    input_output_mode = CreateControl(window, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                                      x0, row_y(17), FORM_BUTTON_WIDTH, 75);
    input_save = CreateControl(window, "BUTTON", "save file", BS_PUSHBUTTON, x0, row_y(18), FORM_BUTTON_WIDTH, 25);
    input_corners = CreateControl(window, "BUTTON", "corners from map...", BS_PUSHBUTTON, x0, row_y(19),
                                  FORM_BUTTON_WIDTH, 25);
    input_check = CreateControl(window, "BUTTON", "check map...", BS_PUSHBUTTON, wndrect.left + input_label_offset_x,
                                row_y(19), input_offset_x - input_label_offset_x - 5, 25);
    // In the label column between the output mode's label and "check
    // map...", which has no label of its own: "show level" over "show roles".
    input_show_level = CreateControl(window, "BUTTON", "show level", BS_AUTOCHECKBOX,
                                     wndrect.left + input_label_offset_x, row_y(18) - 12, 130, 18);
    SendMessageA(input_show_level, BM_SETCHECK, level_shown ? BST_CHECKED : BST_UNCHECKED, 0);

    // Not a tab stop: it only tells.
    input_status = CreateControl(window, "STATIC", "", SS_LEFT | SS_NOPREFIX, wndrect.left + input_label_offset_x,
                                 row_y(20) + 5, STATUS_WIDTH, STATUS_HEIGHT, 0);
    // Below "show level", and the preview's way back to the fit beside it.
    input_show_roles = CreateControl(window, "BUTTON", "show roles", BS_AUTOCHECKBOX,
                                     wndrect.left + input_label_offset_x, row_y(18) + 9, 85, 18);
    SendMessageA(input_show_roles, BM_SETCHECK, roles_shown ? BST_CHECKED : BST_UNCHECKED, 0);
    input_fit = CreateControl(window, "BUTTON", "fit", BS_PUSHBUTTON, wndrect.left + input_label_offset_x + 95,
                              row_y(18) + 8, 40, 20);

    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "create prefab");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "export to map");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "replace path in map");
    SendMessageA(input_output_mode, CB_SETDROPPEDWIDTH, FORM_BUTTON_WIDTH, 0);
    SendMessageA(input_output_mode, CB_SETCURSEL, 0, 0);
    output_mode = MODE_PREFAB;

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
    }
}

// --- Status line ---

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
}

void set_status(const char *text)
{
    if (input_status)
        SetWindowTextA(input_status, text);
}

// --- Help and output mode ---

void ShowHelp(int row)
{
    char text[1024];
    const hp_field_info &info = hp_field_describe(form_rows[row].field);
    std::snprintf(text, sizeof text, "%s", info.help_text);
    editor_message_box(NULL, text, info.help_caption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

void OutputModeChanged(HWND window)
{
    output_mode = (int)SendMessageA(input_output_mode, CB_GETCURSEL, 0, 0);
    InvalidateRect(window, NULL, FALSE);
}
