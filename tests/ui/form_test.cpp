// The settings form: what the edit controls show, how a text left in one of
// them is taken or refused, the help boxes, the output mode and the
// keyboard (Tab, Shift+Tab, Enter) through the editor's own loop step.
#include "ui_test_support.h"

#include "path/nodes.h"

#include <cstdio>
#include <cstring>

namespace {

using Form = EditorTest;

// The text a control must show for a field of hp: plain decimal digits with a minus where needed,
// no plus and no padding. It reads the global hp at the moment of the call, so call it after the
// edit under test has been applied.
std::string format_value(hp_field field)
{
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes never
    // cut it.
    char text[16];
    std::snprintf(text, sizeof text, "%d", (int)*hp_field_ref(&hp, field));
    return text;
}

// Every edit control shows its field of hp, whole.
void expect_form_shows_hp()
{
    // The loop pairs row r's control with row r's field, so a control wired to the wrong field
    // shows up as soon as the two values differ.
    for (int r = 0; r < HP_FIELD_COUNT; r++)
        EXPECT_EQ(format_value(form_rows[r].field), text_of(*form_rows[r].edit)) << hp_field_describe(form_rows[r].field).label;
}

// init_hp fills the global hp, so the current settings are put aside and copied back before
// returning. The caller gets the defaults by value and finds hp as it was.
hp_settings defaults()
{
    hp_settings saved = hp;
    init_hp();
    hp_settings d = hp;
    hp = saved;
    return d;
}

TEST_F(Form, ShowsTheDefaults)
{
    // Written out in the order of form_rows instead of taken from defaults(), so that a changed
    // default or a reordered row fails here. A new field needs an entry here and a larger count in
    // the loop below.
    const char *expected[17] = {"1000", "1000", "-1000", "-1000", "0", "1000", "5", "8", "-100",
                                "-100", "50", "40", "60", "20", "15", "30", "3"};
    for (int r = 0; r < 17; r++)
        EXPECT_EQ(expected[r], text_of(*form_rows[r].edit)) << r;
}

// One text left in one row's edit control, each from the defaults. A
// refused text makes the form rewrite all 17 controls: the "junk" put into
// another control beforehand (without leaving it) must be gone afterwards.
TEST_F(Form, TextLeftInAFieldIsTakenOrRefusedWhole)
{
    // stored counts only when accepted is true; the refused rows leave it 0, and nothing reads it.
    struct row {
        const char *name;
        int row;
        const char *text;
        bool accepted;
        int32_t stored;
    } rows[] = {
        {"nodes approach 2 is refused", 6, "2", false, 0},
        {"nodes approach 3 is taken", 6, "3", true, 3},
        {"nodes circle 1 is refused", 7, "1", false, 0},
        {"nodes circle 2 is taken", 7, "2", true, 2},
        {"empty text", 0, "", false, 0},
        {"lone minus", 8, "-", false, 0},
        {"leading plus", 9, "+5", false, 0},
        {"negative radius", 8, "-250", true, -250},
        {"widest negative value", 0, "-2147483648", true, INT32_MIN},
        {"one past the widest positive", 1, "2147483648", false, 0},
        {"11 characters with leading zeros", 1, "00000000007", true, 7},
        {"20 characters with leading zeros", 1, "00000000000000000007", false, 0},
        {"16 characters, the last not a digit", 5, "000000000000000x", false, 0},
        {"pasted negative in a digits-only row", 4, "-5", false, 0},
        {"airspeed zero", 10, "0", true, 0},
    };
    // Taken once before the loop: each row is compared with these same settings, whatever the row
    // before it stored.
    const hp_settings start = defaults();
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        reset_editor();
        HWND edit = *form_rows[t.row].edit;
        // The row three further on, wrapping at 17: row 6 uses row 9, and row 16 would use row 2.
        // It can never be the row under test, whose own text is checked separately.
        HWND other = *form_rows[(t.row + 3) % 17].edit;
        // Set before the focus goes to the field under test, so this control is never left and its
        // text never judged. The junk can then only vanish if the whole form is rewritten.
        SetWindowTextA(other, "junk");
        SetFocus(edit);
        SetWindowTextA(edit, t.text);  // as pasted: the digits-only style does not filter it
        leave(edit, input_help_x1);

        // Start from the defaults and change the one field if the text is taken. Comparing the
        // whole structure then also catches a value stored in the wrong field, or a refusal that
        // changed something.
        hp_settings expected = start;
        if (t.accepted)
            *hp_field_ref(&expected, form_rows[t.row].field) = t.stored;
        EXPECT_EQ(0, std::memcmp(&expected, &hp, sizeof hp));
        if (t.accepted) {
            // Taking a text does not reformat it: "00000000007" stays in the control with its
            // zeros while hp holds 7.
            EXPECT_EQ(t.text, text_of(edit)) << "an accepted text stays as typed";
            EXPECT_EQ("junk", text_of(other)) << "nothing was rewritten";
        } else {
            expect_form_shows_hp();
        }
        // The node table follows the settings.
        int circle = hp.nodes_circle, approach = hp.nodes_approach;
        // With the defaults, circle 8 and approach 5, this gives 8 + 3 + 3 * 4 + 6 = 29 nodes.
        // Each of the three approaches adds one node fewer than its setting, so approach 3 gives
        // 23, and so does circle 2.
        EXPECT_EQ(circle + 3 + 3 * (approach - 1) + 6, used_nodes());
    }
}

// 3 is the smallest count the field takes. Each approach then has a single numbered node, so
// north1 must lead straight to the shared center node and no north2 may be left from the default
// table, which was built for 5.
TEST_F(Form, ThreeApproachNodesLeaveOneNumberedNodePerApproach)
{
    type(input_nodes_approach, "3");
    leave(input_nodes_approach);
    EXPECT_EQ(3, hp.nodes_approach);
    EXPECT_EQ(23, used_nodes());
    EXPECT_EQ(nullptr, hp_get_node("heli_path_approach_north2"));
    const hp_node *north1 = hp_get_node("heli_path_approach_north1");
    ASSERT_NE(nullptr, north1);
    EXPECT_STREQ("heli_path_approach_center", north1->target);
}

// An accepted text stays as typed, so reading x1 right after leaving it would only show the test's
// own text. The refused "x" in y1 makes the form write every control from hp, and the value read
// back is the form's own output.
TEST_F(Form, ValuesAreShownWhole)
{
    SetFocus(input_x1);
    SetWindowTextA(input_x1, "-2147483648");
    leave(input_x1, input_y1);
    SetWindowTextA(input_y1, "x");  // refused: the whole form is written again
    leave(input_y1, input_x2);
    EXPECT_EQ("-2147483648", text_of(input_x1));
    EXPECT_EQ(INT32_MIN, hp.x1);
    expect_form_shows_hp();
}

// Whole selection of an edit control: 0 to its length.
bool all_selected(HWND edit)
{
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    // An empty control passes too, with a selection from 0 to 0, so callers should have text in
    // the field for this to mean anything.
    return start == 0 && end == (DWORD)GetWindowTextLengthA(edit);
}

// The texts are typed and not set, so the control's length limit applies to them. Eleven nines in
// a digits-only field stop at ten, and 9999999999 is still above 2147483647, so the cut text is
// refused and not quietly taken as another number.
TEST_F(Form, EveryValidValueFitsItsFieldAndLongerTextsAreRefused)
{
    struct row {
        const char *name;
        HWND *edit;
        const char *typed;
        const char *shown;  // after typing, before leaving
        bool taken;
    } rows[] = {
        {"nine digits and a minus", &input_x1, "-123456789", "-123456789", true},
        {"widest signed value", &input_y2, "-2147483648", "-2147483648", true},
        {"widest unsigned value", &input_zoffset, "2147483647", "2147483647", true},
        {"eleven digits stop at ten, out of range", &input_zmax, "99999999999", "9999999999", false},
        {"twelve characters stop at eleven, out of range", &input_x2, "-99999999999", "-9999999999", false},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        reset_editor();
        HWND edit = *t.edit;
        int r = form_row_of_edit(edit);
        // Read after the reset and before typing: this is the text a refusal has to bring back.
        const std::string before = text_of(edit);
        type(edit, t.typed);
        EXPECT_EQ(t.shown, text_of(edit));
        leave(edit);
        if (t.taken) {
            EXPECT_EQ(std::string(t.typed), format_value(form_rows[r].field));
            EXPECT_EQ("", text_of(input_status));
        } else {
            EXPECT_EQ(before, text_of(edit));
            EXPECT_EQ(before, format_value(form_rows[r].field));
            // Only the part of the message that the refused rows share: z max starts its range at
            // 0, corner 2 x at -2147483648.
            EXPECT_NE(std::string::npos, text_of(input_status).find(" refused: must be a whole number from "));
        }
    }
}

// The limits come from the widest values: "-2147483648" has 11 characters, and "2147483647", in a
// field without a minus, has 10.
TEST_F(Form, PastedTextIsCutToTheWidestValueAtOnce)
{
    const std::string long_text(10000, '7');
    struct row {
        const char *name;
        HWND *edit;
        int limit;
    } rows[] = {{"signed field", &input_x1, 11}, {"digits-only field", &input_nodes_circle, 10}};
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        HWND edit = *t.edit;
        EXPECT_EQ(t.limit, (int)SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
        // What a paste does: the selection replaced by the text.
        SetFocus(edit);
        // Select everything first, so that the new text replaces the old value. Otherwise it would
        // go in beside the old digits and the result would not be sevens alone.
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SendMessageA(edit, EM_REPLACESEL, TRUE, (LPARAM)long_text.c_str());
        EXPECT_EQ(std::string(t.limit, '7'), text_of(edit));
        // And through the clipboard, as Ctrl+V does.
        if (OpenClipboard(window)) {
            EmptyClipboard();
            // The clipboard takes only movable memory. Once SetClipboardData succeeds the block
            // belongs to the system, which is why it is not freed here. The extra byte is the
            // terminator that CF_TEXT needs.
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, long_text.size() + 1);
            std::memcpy(GlobalLock(memory), long_text.c_str(), long_text.size() + 1);
            GlobalUnlock(memory);
            SetClipboardData(CF_TEXT, memory);
            CloseClipboard();
            // The field is already full from the replacement above, so the paste has room only for
            // what the selection gives up.
            SendMessageA(edit, EM_SETSEL, 0, -1);
            SendMessageA(edit, WM_PASTE, 0, 0);
            EXPECT_EQ(std::string(t.limit, '7'), text_of(edit));
        }
        // Eleven or ten sevens are out of range, so leaving the field refuses them and the form is
        // written from hp again before the next row.
        leave(edit);
    }
}

// The refusal rewrites the controls while Tab is moving the focus, and writing a control's text
// drops its selection. The next field must still end up selected whole, so that the first key
// typed replaces its value.
TEST_F(Form, AfterARefusedTextTabSelectsTheNextFieldWhole)
{
    type(input_x1, "12ab");
    press(VK_TAB);
    ASSERT_EQ(input_y1, GetFocus());
    EXPECT_EQ("1000", text_of(input_x1));
    EXPECT_TRUE(all_selected(input_y1));
    // Replaces the selected "1000". With only a caret in the field the 7 would be added to the old
    // digits.
    SendMessageA(input_y1, WM_CHAR, '7', 0);
    EXPECT_EQ("7", text_of(input_y1));
    press(VK_TAB);
    EXPECT_EQ(7, hp.y1);
}

// The rows run without a reset between them, so each refusal must also replace the message of the
// one before. The last text is worth 1 and within range but has 11 characters, so its message
// names the length limit as well.
TEST_F(Form, StatusLineSaysWhyATextWasRefused)
{
    struct row {
        const char *name;
        HWND *edit;
        const char *text;
        const char *status;
    } rows[] = {
        {"not a number", &input_x1, "12ab",
         "corner 1 x refused: must be a whole number from -2147483648 to 2147483647"},
        {"too few nodes", &input_nodes_approach, "2", "nodes approach refused: must be a whole number of at least 3"},
        {"out of range", &input_airspeed_crash, "3000000000",
         "airspeed crash refused: must be a whole number from 0 to 2147483647"},
        {"leading zeros past the limit", &input_zmax, "00000000001",
         "z max refused: must be a whole number from 0 to 2147483647 in at most 10 characters"},
    };
    // Records message boxes in calls, so the check after the loop can tell that none was opened.
    box_script boxes;  // no box: the status line alone tells
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        SetFocus(*t.edit);
        SetWindowTextA(*t.edit, t.text);  // set from outside: not cut to the control's limit
        leave(*t.edit);
        EXPECT_EQ(t.status, text_of(input_status));
    }
    EXPECT_EQ(0u, boxes.calls.size());
}

TEST_F(Form, F1ShowsTheFocusedFieldsHelpAndCtrlASelectsItsText)
{
    box_script boxes;
    SetFocus(input_nodes_circle);
    pump();
    press(VK_F1);
    ASSERT_EQ(1u, boxes.calls.size());
    EXPECT_EQ("info: nodes circle", boxes.calls[0].caption);
    EXPECT_EQ(input_nodes_circle, GetFocus());

    // Puts the caret after the first character with nothing selected, so that Ctrl+A has something
    // to change. The assertion below makes sure of that before the key is pressed.
    SendMessageA(input_nodes_circle, EM_SETSEL, 1, 1);
    ASSERT_FALSE(all_selected(input_nodes_circle));
    press('A', false, true);
    EXPECT_TRUE(all_selected(input_nodes_circle));
    EXPECT_EQ("8", text_of(input_nodes_circle)) << "Ctrl+A must not type into the field";
}

// A digits-only field drops the minus and keeps the digits that follow, so "-12" becomes 12. The
// signed field keeps it, and hp ends with 12 in one and -12 in the other.
TEST_F(Form, DigitsOnlyRowsTakeNoMinusFromTheKeyboard)
{
    type(input_zmax, "-12");
    EXPECT_EQ("12", text_of(input_zmax));
    type(input_xradius_expand, "-12");
    EXPECT_EQ("-12", text_of(input_xradius_expand));
    leave(input_xradius_expand, input_zmax);
    leave(input_zmax);
    EXPECT_EQ(12, hp.zmax);
    EXPECT_EQ(-12, hp.xradius_expand);
}

// --- Help ---

struct help_row {
    const char *caption, *text;
};
// In the order of form_rows: entry r belongs to the help button of row r. The texts are compared
// whole, so a change of wording or spelling in the editor's help has to be made here too.
const help_row help_rows[17] = {
    {"info: corner 1 x",
     "X coordinate of the first corner of the map. This can for example be the X coordinate of the first minimap corner in the map. The generated helicopter path is an ellipse bounded by the rectangle defined by two corners."},
    {"info: corner 1 y",
     "Y coordinate of the first corner of the map. This can for example be the Y coordinate of the first minimap corner in the map. The generated helicopter path is an ellipse bounded by the rectangle defined by two corners."},
    {"info: corner 2 x",
     "X coordinate of the second corner of the map. This can for example be the X coordinate of the second minimap corner in the map. Please note that this corner must be opposite to the first corner. For example, if the first corner is top left than this corner must be bottom right. The generated helicopter path is an ellipse bounded by the rectangle defined by two corners."},
    {"info: corner 2 y",
     "Y coordinate of the second corner of the map. This can for example be the Y coordinate of the second minimap corner in the map. Please note that this corner must be opposite to the first corner. For example, if the first corner is top left than this corner must be bottom right. The generated helicopter path is an ellipse bounded by the rectangle defined by two corners."},
    {"info: z max",
     "The Z coordinate of the height of the playable area. The height of the helipath will this value with an offset (z offset) added."},
    {"info: z offset", "The offset to be added to z max to gain the height of the helipath."},
    {"info: nodes approach",
     "The amount of nodes in each of the three approach paths. The minimum amount is 3. It is recommended to not use more than 10 nodes."},
    {"info: nodes circle",
     "The amount of nodes in the circle path. The minimum amount is 2. It is recommended to not use more than 20 nodes."},
    {"info: x radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two corners. Using this option you can expand the ellipse to outside the rectangle in the X direction. You can also contract the ellipse in the X direction using a negative value. By default the ellipse is contracted with 100 units."},
    {"info: y radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two corners. Using this option you can expand the ellipse to outside the rectangle in the Y direction. You can also contract the ellipse in the Y direction using a negative value. By default the ellipse is contracted with 100 units."},
    {"info: airspeed approach", "The airspeed on the approach path. Default value: 50."},
    {"info: airspeed circle", "The airspeed on the circle path. Default value: 40."},
    {"info: airspeed crash", "The airspeed on the crash path. Default value: 60."},
    {"info: accel approach", "The acceleration speed on the approach path. Default value: 20."},
    {"info: accel circle", "The acceleration speed on the circle path. Default value: 15."},
    {"info: accel crash", "The acceleration speed on the crash path. Default value: 30."},
    {"info: circle node delay",
     "The time in seconds the helicopter should hoover above each node. The default value is 3 seconds."},
};

TEST_F(Form, EachHelpButtonShowsItsRowsHelp)
{
    box_script boxes;
    for (int r = 0; r < 17; r++) {
        SCOPED_TRACE(help_rows[r].caption);
        click(*form_rows[r].help);
        // Exactly one more box for each click. This has to be an assertion that stops the test,
        // because back() below needs a call to look at.
        ASSERT_EQ((size_t)r + 1, boxes.calls.size());
        const box_call &b = boxes.calls.back();
        EXPECT_EQ(nullptr, b.owner);
        EXPECT_EQ(help_rows[r].text, b.text);
        EXPECT_TRUE(b.has_caption);
        EXPECT_EQ(help_rows[r].caption, b.caption);
        EXPECT_EQ(0x40040u, b.style);  // MB_OK | MB_ICONINFORMATION | MB_TOPMOST
    }
}

TEST_F(Form, PendingEditIsAppliedBeforeTheHelpBoxOpens)
{
    box_script boxes;
    int seen = 0;
    // Runs while the box is up, so seen holds what hp was at that moment. It would be 8 if the
    // typed 12 were applied only after the box closed, and 0 if no box came.
    boxes.while_open = [&](const box_call &) { seen = hp.nodes_circle; };
    type(input_nodes_circle, "12");
    click(input_help_nodes_circle);
    EXPECT_EQ(12, seen);
}

// --- Output mode ---

TEST_F(Form, OutputModeFollowsTheComboBoxAndRepaints)
{
    SetFocus(input_output_mode);
    pump();
    struct row {
        UINT key;
        int mode;
    } rows[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}, {VK_UP, 0}};
    // The second step down from 2 stays at 2, since the list does not wrap. That key changes
    // nothing, so a repaint is asked for only when the mode differs from the one before.
    for (const row &t : rows) {
        ValidateRect(window, NULL);
        int before = output_mode;
        press(t.key);
        EXPECT_EQ(t.mode, output_mode);
        EXPECT_EQ(t.mode, SendMessageA(input_output_mode, CB_GETCURSEL, 0, 0));
        if (t.mode != before) {
            EXPECT_GT(paint_count, 0u);
        }
    }
    // A selection change invalidates the window.
    ValidateRect(window, NULL);
    // Sent straight to the window and not followed by a pump, so the invalid area has not been
    // painted yet and GetUpdateRect can still see it.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), (LPARAM)input_output_mode);
    EXPECT_TRUE(GetUpdateRect(window, NULL, FALSE));
}

// --- Status line ---

TEST_F(Form, AnAcceptedValueClearsARefusalAndNothingElse)
{
    struct row {
        const char *name;
        HWND *edit;
        const char *text;
        const char *status;  // "" for an accepted text when nothing else was said
    } rows[] = {
        {"refused", &input_x1, "12ab", "corner 1 x refused: must be a whole number from -2147483648 to 2147483647"},
        {"taken in the same field", &input_x1, "500", ""},
        {"refused in another field", &input_nodes_circle, "1",
         "nodes circle refused: must be a whole number of at least 2"},
        {"refused again, replacing it", &input_nodes_approach, "2",
         "nodes approach refused: must be a whole number of at least 3"},
        {"taken in a third field", &input_y1, "7", ""},
    };
    // The rows build on each other and their order matters. The fifth takes a value in corner 1 y
    // and must clear the refusal that nodes approach left: a refusal goes with the next accepted
    // value in whatever field.
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        type(*t.edit, t.text);
        leave(*t.edit);
        EXPECT_EQ(t.status, text_of(input_status));
    }
    // What a command said stays when a value is taken after it.
    set_status("29 nodes written to C:\\maps\\a.map");
    // The same field and the same kind of edit as the last row, but the line now holds a command's
    // message, so taking the 8 must leave it alone.
    type(input_y1, "8");
    leave(input_y1);
    EXPECT_EQ(8, hp.y1);
    EXPECT_EQ("29 nodes written to C:\\maps\\a.map", text_of(input_status));
}

TEST_F(Form, TheStatusLineHoldsItsWholeTextToSelectAndCopy)
{
    // A level warning naming a long path, over several lines.
    const std::string path = "C:\\levels\\" + std::string(280, 'p') + "\\prefabs\\gone.map";
    // The path alone is longer than MAX_PATH, and the seven lines are more than the status line
    // shows at once, so this covers both a long line and many lines.
    const std::string text = "level: 12 shapes; 1 warning, the first: " + path + " line 7: the prefab was not found\n" +
                             "second line\nthird line\nfourth line\nfifth line\nsixth line\nseventh line";
    // An edit control breaks lines at CR LF, so each single newline given to set_status is
    // expected back as two characters. The lengths and offsets below count both.
    std::string shown;
    for (char c : text)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    set_status(text.c_str());
    // Whole, through WM_GETTEXT.
    std::vector<char> got(shown.size() + 16);
    // The buffer has room to spare, so a text longer than expected gives a larger count instead of
    // being cut to the right length.
    EXPECT_EQ((LRESULT)shown.size(), SendMessageA(input_status, WM_GETTEXT, got.size(), (LPARAM)got.data()));
    EXPECT_EQ(shown, std::string(got.data()));
    // Longer than the line is high: it scrolls.
    EXPECT_TRUE(GetWindowLongA(input_status, GWL_STYLE) & WS_VSCROLL);
    // Read-only: typing changes nothing.
    SetFocus(input_status);
    SendMessageA(input_status, WM_CHAR, 'x', 0);
    EXPECT_EQ(shown, text_of(input_status));
    // Ctrl+A selects it all, and it copies.
    press('A', false, true);
    // Starting values that both fail the checks below, should the message write nothing.
    DWORD start = 1, end = 0;
    SendMessageA(input_status, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ((DWORD)shown.size(), end);
    SendMessageA(input_status, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(window));
    HANDLE data = GetClipboardData(CF_TEXT);
    // The block stays the clipboard's own, so its text is copied into a string while it is locked
    // and before the clipboard is closed.
    std::string copied = data ? static_cast<const char *>(GlobalLock(data)) : "";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(shown, copied);
    // Escape in it leaves the editor open; Tab leaves it for the first field.
    press(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(window, main_window);
    press(VK_TAB);
    EXPECT_EQ(input_x1, GetFocus());
    // A short message has no scroll bar.
    set_status("level: 1 shape");
    // The scroll bar is taken away again, not just left out at the start: the long text above had
    // turned it on.
    EXPECT_FALSE(GetWindowLongA(input_status, GWL_STYLE) & WS_VSCROLL);
}

// --- Keyboard ---

TEST_F(Form, TabVisitsEveryControlInOrderAndShiftTabGoesBack)
{
    // Top down, each line left to right. The "?" buttons are no stops: F1
    // gives a field's help instead; nor is the status line.
    std::vector<HWND> order;
    // The fields come in the order of form_rows, so moving a row there moves its place in the Tab
    // order expected here.
    for (const form_row &r : form_rows)
        order.push_back(*r.edit);
    order.push_back(input_output_mode);
    order.push_back(input_show_level);
    order.push_back(input_save);
    order.push_back(input_show_current);
    order.push_back(input_show_roles);
    order.push_back(input_fit);
    order.push_back(input_check);
    order.push_back(input_from_map);

    SetFocus(input_x1);
    pump();
    // Runs one step past the last control: with 25 stops, the 25th Tab gives index 0, so the focus
    // must come round to the first field.
    for (size_t i = 1; i <= order.size(); i++) {
        press(VK_TAB);
        HWND focus = GetFocus();
        // A combo box may hand its focus to an inner edit; ours has none.
        EXPECT_EQ(order[i % order.size()], focus) << "after " << i << " Tabs";
    }
    // The test comes before the decrement, so with 25 stops the body sees 24 down to 18. The first
    // Shift+Tab goes back from the first field to the last button, and the seventh reaches the
    // show level box.
    for (size_t i = order.size(); i-- > order.size() - 7;) {
        press(VK_TAB, true);
        EXPECT_EQ(order[i], GetFocus()) << "Shift+Tab to " << i;
    }
}

TEST_F(Form, TabAppliesTheFieldItLeaves)
{
    type(input_nodes_approach, "4");
    press(VK_TAB);
    EXPECT_EQ(input_nodes_circle, GetFocus());
    EXPECT_EQ(4, hp.nodes_approach);
    // 26 nodes: the 4 just typed is already in the node table, not only in hp.
    EXPECT_EQ(8 + 3 + 3 * 3 + 6, used_nodes());

    type(input_nodes_circle, "1");  // refused
    press(VK_TAB, true);
    EXPECT_EQ(input_nodes_approach, GetFocus());
    // A refusal does not hold the focus: Shift+Tab still moves back, while the setting and the
    // text both return to 8.
    EXPECT_EQ(8, hp.nodes_circle);
    EXPECT_EQ("8", text_of(input_nodes_circle));
}

// Enter works like leaving the field, but without moving the focus. The refused 1 must bring back
// 12, the last value taken, and not the default 8.
TEST_F(Form, EnterAppliesTheFieldAndKeepsTheFocus)
{
    type(input_nodes_circle, "12");
    press(VK_RETURN);
    EXPECT_EQ(input_nodes_circle, GetFocus());
    EXPECT_EQ(12, hp.nodes_circle);
    EXPECT_EQ(12 + 3 + 3 * 4 + 6, used_nodes());

    type(input_nodes_circle, "1");  // refused: the form shows hp again
    press(VK_RETURN);
    EXPECT_EQ(12, hp.nodes_circle);
    EXPECT_EQ("12", text_of(input_nodes_circle));
    EXPECT_EQ(input_nodes_circle, GetFocus());
}

TEST_F(Form, EnterAndSpaceOnTheSaveButtonSave)
{
    dialog_script dialog;  // every dialog is cancelled
    // Saving prints a trace line to standard output; captured, it stays out of the test's own
    // output.
    stream_capture out(1);
    SetFocus(input_show_level);
    // Reaches the button by the keyboard as a user would; the assertion keeps the keys below from
    // going to another control.
    press(VK_TAB);
    ASSERT_EQ(input_save, GetFocus());
    press(VK_RETURN);
    // In a field Enter only applies the value, but on a focused button it presses it. The counts
    // of 1 and then 2 show that each key opens one dialog and not two.
    EXPECT_EQ(1u, dialog.calls.size());
    press(VK_SPACE);
    EXPECT_EQ(2u, dialog.calls.size());
}

} // namespace
