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
HWND input_output_mode, input_save, input_corners;
RECT wndrect;
int output_mode;

const char output_mode_label[] = "output mode:";

// --- Row table ---

// Row r is field r of hp; the table's order is the form's order top down.
const form_row form_rows[HP_FIELD_COUNT] = {
    {"corner 1 x:", hp_field::x1, &input_x1, &input_help_x1, false, "info: corner 1 x",
     "X coordinate of the first corner of the map. This can for example be the X coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners."},
    {"corner 1 y:", hp_field::y1, &input_y1, &input_help_y1, false, "info: corner 1 y",
     "Y coordinate of the first corner of the map. This can for example be the Y coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners."},
    {"corner 2 x:", hp_field::x2, &input_x2, &input_help_x2, false, "info: corner 2 x",
     "X coordinate of the second corner of the map. This can for example be the X coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners."},
    {"corner 2 y:", hp_field::y2, &input_y2, &input_help_y2, false, "info: corner 2 y",
     "Y coordinate of the second corner of the map. This can for example be the Y coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners."},
    {"z max:", hp_field::zmax, &input_zmax, &input_help_zmax, true, "info: z max",
     "The Z coordinate of the height of the playable area. The height of the helipath will this "
     "value with an offset (z offset) added."},
    {"z offset:", hp_field::zoffset, &input_zoffset, &input_help_zoffset, true, "info: z offset",
     "The offset to be added to z max to gain the height of the helipath."},
    {"nodes approach:", hp_field::nodes_approach, &input_nodes_approach, &input_help_nodes_approach,
     true, "info: nodes approach",
     "The amount of nodes in each of the three approach paths. The minimum amount is 3. It is "
     "recommended to not use more than 10 nodes."},
    {"nodes circle:", hp_field::nodes_circle, &input_nodes_circle, &input_help_nodes_circle, true,
     "info: nodes circle",
     "The amount of nodes in the circle path. The minimum amount is 2. It is recommended to not "
     "use more than 20 nodes."},
    {"x radius expand:", hp_field::xradius_expand, &input_xradius_expand,
     &input_help_xradius_expand, false, "info: x radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the X "
     "direction. You can also contract the ellipse in the X direction using a negative value. By "
     "default the ellipse is contracted with 100 units."},
    {"y radius expand:", hp_field::yradius_expand, &input_yradius_expand,
     &input_help_yradius_expand, false, "info: y radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the Y "
     "direction. You can also contract the ellipse in the Y direction using a negative value. By "
     "default the ellipse is contracted with 100 units."},
    {"airspeed approach:", hp_field::airspeed_approach, &input_airspeed_approach,
     &input_help_airspeed_approach, true, "info: airspeed approach",
     "The airspeed on the approach path. Default value: 50."},
    {"airspeed circle:", hp_field::airspeed_circle, &input_airspeed_circle,
     &input_help_airspeed_circle, true, "info: airspeed circle",
     "The airspeed on the circle path. Default value: 40."},
    {"airspeed crash:", hp_field::airspeed_crash, &input_airspeed_crash,
     &input_help_airspeed_crash, true, "info: airspeed crash",
     "The airspeed on the crash path. Default value: 60."},
    {"accel approach:", hp_field::accel_approach, &input_accel_approach,
     &input_help_accel_approach, true, "info: accel approach",
     "The acceleration speed on the approach path. Default value: 20."},
    {"accel circle:", hp_field::accel_circle, &input_accel_circle, &input_help_accel_circle, true,
     "info: accel circle",
     "The acceleration speed on the circle path. Default value: 15."},
    {"accel crash:", hp_field::accel_crash, &input_accel_crash, &input_help_accel_crash, true,
     "info: accel crash",
     "The acceleration speed on the crash path. Default value: 30."},
    {"circle node delay:", hp_field::delay_circle, &input_delay_circle, &input_help_delay_circle,
     true, "info: circle node delay",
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
                          int y, int width, int height)
{
    return CreateWindowExA(0,
                           cls,
                           text,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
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

    // Creation order is the Tab order: the edits top down, the "?" buttons,
    // the combo box, "save file", "corners from map...".
    for (int r = 0; r < HP_FIELD_COUNT; r++) {
        const form_row &row = form_rows[r];
        HWND edit = CreateControl(window, "EDIT", "", WS_BORDER | (row.digits_only ? ES_NUMBER : 0),
                                  x0, row_y(r), 60, 20);
        SendMessageA(edit, EM_SETLIMITTEXT, FORM_TEXT_LIMIT, 0);
        *row.edit = edit;
    }
    for (int r = 0; r < HP_FIELD_COUNT; r++)
        *form_rows[r].help = CreateControl(window, "BUTTON", "?", BS_PUSHBUTTON, x0 + 65, row_y(r), 20, 20);
    // The height includes the dropped-down list.
    input_output_mode = CreateControl(window, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                                      x0, row_y(17), 115, 75);
    input_save = CreateControl(window, "BUTTON", "save file", BS_PUSHBUTTON, x0, row_y(18), 115, 25);
    input_corners = CreateControl(window, "BUTTON", "corners from map...", BS_PUSHBUTTON, x0, row_y(19), 115, 25);

    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "create prefab");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "export to map");
    SendMessageA(input_output_mode, CB_ADDSTRING, 0, (LPARAM) "replace path in map");
    // The box keeps its width; the list is wide enough for the longest item.
    SendMessageA(input_output_mode, CB_SETDROPPEDWIDTH, 135, 0);
    SendMessageA(input_output_mode, CB_SETCURSEL, 0, 0);
    output_mode = MODE_PREFAB;

    set_form_values();
}

void set_form_values()
{
    for (const form_row &row : form_rows) {
        // 11 characters hold the widest value, -2147483648.
        char text[12];
        std::snprintf(text, sizeof text, "%d", (int)*hp_field_ref(&hp, row.field));
        SetWindowTextA(*row.edit, text);
    }
}

void inputProc(HWND control)
{
    int r = form_row_of_edit(control);
    if (r < 0)
        return;
    // The control takes at most FORM_TEXT_LIMIT characters, so the whole
    // text fits; a longer one can only have been set from outside and is
    // refused like any text that is not a value.
    static char text[FORM_TEXT_LIMIT + 1];
    int length = GetWindowTextLengthA(control);
    bool whole = length >= 0 && length < (int)sizeof text;
    if (whole)
        GetWindowTextA(control, text, sizeof text);
    if (!whole || !hp_apply_field_text(form_rows[r].field, text))
        set_form_values();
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
