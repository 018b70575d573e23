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
const form_row form_rows[HP_FIELD_COUNT] = {
    {"corner 1 x:", hp_field::x1, &input_x1, &input_help_x1, "info: corner 1 x",
     "X coordinate of the first corner of the map. This can for example be the X coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners."},
    {"corner 1 y:", hp_field::y1, &input_y1, &input_help_y1, "info: corner 1 y",
     "Y coordinate of the first corner of the map. This can for example be the Y coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners."},
    {"corner 2 x:", hp_field::x2, &input_x2, &input_help_x2, "info: corner 2 x",
     "X coordinate of the second corner of the map. This can for example be the X coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners."},
    {"corner 2 y:", hp_field::y2, &input_y2, &input_help_y2, "info: corner 2 y",
     "Y coordinate of the second corner of the map. This can for example be the Y coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners."},
    {"z max:", hp_field::zmax, &input_zmax, &input_help_zmax, "info: z max",
     "The Z coordinate of the height of the playable area. The height of the helipath will this "
     "value with an offset (z offset) added."},
    {"z offset:", hp_field::zoffset, &input_zoffset, &input_help_zoffset, "info: z offset",
     "The offset to be added to z max to gain the height of the helipath."},
    {"nodes approach:", hp_field::nodes_approach, &input_nodes_approach, &input_help_nodes_approach, "info: nodes approach",
     "The amount of nodes in each of the three approach paths. The minimum amount is 3. It is "
     "recommended to not use more than 10 nodes."},
    {"nodes circle:", hp_field::nodes_circle, &input_nodes_circle, &input_help_nodes_circle,
     "info: nodes circle",
     "The amount of nodes in the circle path. The minimum amount is 2. It is recommended to not "
     "use more than 20 nodes."},
    {"x radius expand:", hp_field::xradius_expand, &input_xradius_expand,
     &input_help_xradius_expand, "info: x radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the X "
     "direction. You can also contract the ellipse in the X direction using a negative value. By "
     "default the ellipse is contracted with 100 units."},
    {"y radius expand:", hp_field::yradius_expand, &input_yradius_expand,
     &input_help_yradius_expand, "info: y radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the Y "
     "direction. You can also contract the ellipse in the Y direction using a negative value. By "
     "default the ellipse is contracted with 100 units."},
    {"airspeed approach:", hp_field::airspeed_approach, &input_airspeed_approach,
     &input_help_airspeed_approach, "info: airspeed approach",
     "The airspeed on the approach path. Default value: 50."},
    {"airspeed circle:", hp_field::airspeed_circle, &input_airspeed_circle,
     &input_help_airspeed_circle, "info: airspeed circle",
     "The airspeed on the circle path. Default value: 40."},
    {"airspeed crash:", hp_field::airspeed_crash, &input_airspeed_crash,
     &input_help_airspeed_crash, "info: airspeed crash",
     "The airspeed on the crash path. Default value: 60."},
    {"accel approach:", hp_field::accel_approach, &input_accel_approach,
     &input_help_accel_approach, "info: accel approach",
     "The acceleration speed on the approach path. Default value: 20."},
    {"accel circle:", hp_field::accel_circle, &input_accel_circle, &input_help_accel_circle,
     "info: accel circle",
     "The acceleration speed on the circle path. Default value: 15."},
    {"accel crash:", hp_field::accel_crash, &input_accel_crash, &input_help_accel_crash,
     "info: accel crash",
     "The acceleration speed on the crash path. Default value: 30."},
    {"circle node delay:", hp_field::delay_circle, &input_delay_circle, &input_help_delay_circle, "info: circle node delay",
     "The time in seconds the helicopter should hoover above each node. The default value is 3 "
     "seconds."},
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
    // In the label column of the save button's row, which has no label.
    input_show_level = CreateControl(window, "BUTTON", "show level", BS_AUTOCHECKBOX,
                                     wndrect.left + input_label_offset_x, row_y(18) + 2, 130, 20);
    SendMessageA(input_show_level, BM_SETCHECK, level_shown ? BST_CHECKED : BST_UNCHECKED, 0);

    // Not a tab stop: it only tells.
    input_status = CreateControl(window, "STATIC", "", SS_LEFT | SS_NOPREFIX, wndrect.left + input_label_offset_x,
                                 row_y(20) + 5, STATUS_WIDTH, STATUS_HEIGHT, 0);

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
    const char *label = form_rows[r].label;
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
    std::snprintf(text, sizeof text, "%s", form_rows[row].help_text);
    editor_message_box(NULL, text, form_rows[row].help_caption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

void OutputModeChanged(HWND window)
{
    output_mode = (int)SendMessageA(input_output_mode, CB_GETCURSEL, 0, 0);
    InvalidateRect(window, NULL, FALSE);
}
