// The form at every DPI: as laid out for 96, 120, 144 and 192 DPI when the
// window moves to a monitor of that DPI (WM_DPICHANGED, as the platform
// sends it), and as opened at the DPI of the prefix the test runs in
// (scripts/dpi.sh runs these with LogPixels at each of them). No two
// controls overlap and no label runs into one; every label's, button's and
// item's text fits; every field shows its widest value whole, minus
// included; the window is never smaller than the form; and the preview
// keeps its frame right of the form, where the mouse finds it.
#include "ui_test_support.h"

#include "path/nodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Dpi : EditorTest {
    void TearDown() override
    {
        move_to_dpi(WindowDpi(NULL));
        EditorTest::TearDown();
    }

    // What the platform does when the window moves to a monitor of dpi: the
    // window's size at that DPI suggested, WM_DPICHANGED sent.
    void move_to_dpi(UINT dpi)
    {
        RECT r;
        GetWindowRect(window, &r);
        RECT suggested = {r.left, r.top, r.left + MulDiv(EDITOR_WIDTH, (int)dpi, 96),
                          r.top + MulDiv(EDITOR_HEIGHT, (int)dpi, 96)};
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
        pump();
    }
};

RECT place_in(HWND window, HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(NULL, window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

std::string name_of(HWND control)
{
    char cls[32] = "";
    GetClassNameA(control, cls, sizeof cls);
    return std::string(cls) + " \"" + text_of(control) + "\"";
}

// Width of text in control's own font.
int width_in(HWND control, const char *text)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, (int)std::strlen(text), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// The whole text of edit lies inside its formatting rectangle, from its
// first character (a minus shows as one) to the end of its last, and is as
// high as the font.
void expect_shown_whole(HWND edit, const std::string &text)
{
    SetWindowTextA(edit, text.c_str());
    SendMessageA(edit, EM_SETSEL, 0, 0);
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
    RECT area;
    SendMessageA(edit, EM_GETRECT, 0, (LPARAM)&area);
    LRESULT first = SendMessageA(edit, EM_POSFROMCHAR, 0, 0);
    LRESULT last = SendMessageA(edit, EM_POSFROMCHAR, text.size() - 1, 0);
    const int last_end = (short)LOWORD(last) + width_in(edit, text.substr(text.size() - 1).c_str());
    EXPECT_GE((short)LOWORD(first), area.left) << text << ": its first character is scrolled out";
    EXPECT_LE(last_end, area.right) << text << ": its end is cut";
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    RECT client;
    GetClientRect(edit, &client);
    EXPECT_GE(client.bottom, metrics.tmHeight) << "the text is cut at the top or bottom";
}

void expect_form_fits(HWND window)
{
    std::vector<HWND> controls;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        controls.push_back(c);
    ASSERT_EQ(43u, controls.size());

    // No two controls overlap (a combo box by its closed part).
    for (size_t i = 0; i < controls.size(); i++)
        for (size_t j = i + 1; j < controls.size(); j++) {
            RECT a = place_in(window, controls[i]), b = place_in(window, controls[j]), both;
            EXPECT_FALSE(IntersectRect(&both, &a, &b)) << name_of(controls[i]) << " overlaps " << name_of(controls[j]);
        }

    // Each label, in the font the labels are painted in, touches no control.
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, form_font);
    for (size_t i = 0; i < form_lines.size(); i++) {
        const char *label = form_lines[i].label;
        if (!label)
            continue;
        SIZE size;
        GetTextExtentPoint32A(dc, label, (int)std::strlen(label), &size);
        const int y = layout.line_y[i] + (layout.edit_height - layout.text_height) / 2;
        RECT text = {layout.label_x, y, layout.label_x + size.cx, y + size.cy}, both;
        for (HWND c : controls) {
            RECT r = place_in(window, c);
            EXPECT_FALSE(IntersectRect(&both, &text, &r)) << "\"" << label << "\" runs into " << name_of(c);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);

    // Every button's and check box's text fits within its edges (the focus
    // rectangle and the edge take a few pixels on each side; a check box's
    // box and the gap after it take its height's worth).
    for (HWND button :
         {input_save, input_from_map, input_check, input_show_level, input_show_current, input_show_roles, input_fit,
          input_help_x1}) {
        SCOPED_TRACE(name_of(button));
        RECT r;
        GetClientRect(button, &r);
        const bool check_box =
            button == input_show_level || button == input_show_current || button == input_show_roles;
        const int room = check_box ? r.right - r.bottom - 2 : r.right - 8;
        EXPECT_LE(width_in(button, text_of(button).c_str()), room);
    }
    // The combo box shows its longest item whole.
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(input_output_mode, &info));
    for (const char *item : {"create prefab", "export to map", "replace path in map"}) {
        SCOPED_TRACE(item);
        EXPECT_LE(width_in(input_output_mode, item), info.rcItem.right - info.rcItem.left - 2);
    }

    // Every field shows its widest value whole.
    for (const form_row &row : form_rows) {
        SCOPED_TRACE(hp_field_describe(row.field).label);
        expect_shown_whole(*row.edit, hp_field_min(row.field) < 0 ? "-2147483648" : "2147483647");
    }
    set_form_values();

    // The smallest window holds the whole form and three lines of status.
    MINMAXINFO least = {};
    SendMessageA(window, WM_GETMINMAXINFO, 0, (LPARAM)&least);
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(window, GWL_EXSTYLE));
    const int least_width = least.ptMinTrackSize.x - (frame.right - frame.left);
    const int least_height = least.ptMinTrackSize.y - (frame.bottom - frame.top);
    for (HWND c : controls) {
        RECT r = place_in(window, c);
        if (c != input_status) {
            EXPECT_LE(r.right, least_width) << name_of(c);
            EXPECT_LE(r.bottom, least_height) << name_of(c);
        }
    }
    EXPECT_GE(least_height - place_in(window, input_status).top, 3 * layout.text_height);

    // The preview lies right of the form: its band holds every control.
    for (HWND c : controls)
        EXPECT_LE(place_in(window, c).right, PREVIEW_BAND + preview_left()) << name_of(c);
}

// The red frame as Paint draws it, for the client area right of the form.
void expect_frame_right_of_the_form(HWND window)
{
    RECT c;
    GetClientRect(window, &c);
    const int left = preview_left();
    pixels p = paint_into_bitmap(window, Paint);
    pv_geometry g = expected_geometry(c.right - left, c.bottom);
    ASSERT_TRUE(g.frame_drawn);
    frame_check f = check_frame(p, g, left, 0);
    EXPECT_EQ(0, f.missing);
    EXPECT_GT(f.red, f.border * 9 / 10);
    EXPECT_EQ(0, f.red_elsewhere);
    EXPECT_EQ(g.frame.left + left, drawrect.left);
    EXPECT_EQ(g.frame.top, drawrect.top);
}

// A 24-bit BMP of the window as the screen shows it, when the run asks for
// one (TESSALINE_SCREENSHOT=FILE): scripts/dpi.sh looks at 144 DPI this way.
void screenshot(HWND window)
{
    const char *path = std::getenv("TESSALINE_SCREENSHOT");
    if (!path || !*path)
        return;
    // The widest value and a status line of several lines, to look at.
    hp.x1 = INT32_MIN;
    set_form_values();
    rebuild_path();
    set_status("level: 78484 shapes; 1 warning, the first: C:\\levels\\mp_village\\prefabs\\mp\\lamp_off.map line 7: "
               "a misc_prefab without a \"model\" is skipped");
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pump();
    RECT r;
    GetWindowRect(window, &r);
    pixels p = capture_screen(r);
    const int stride = (p.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + (DWORD)(stride * p.height);
    info.biSize = sizeof info;
    info.biWidth = p.width;
    info.biHeight = -p.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes((const char *)&file, sizeof file);
    bytes.append((const char *)&info, sizeof info);
    for (int y = 0; y < p.height; y++) {
        std::string row((size_t)stride, '\0');
        for (int x = 0; x < p.width; x++) {
            unsigned v = p.at(x, y);
            row[3 * x] = (char)(v & 0xff);
            row[3 * x + 1] = (char)((v >> 8) & 0xff);
            row[3 * x + 2] = (char)(v >> 16);
        }
        bytes += row;
    }
    write_file(path, bytes);
}

TEST_F(Dpi, TheFormAsOpenedFitsItsTexts)
{
    window = reopen_editor();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(WindowDpi(NULL), form_dpi);
    expect_form_fits(window);
    expect_frame_right_of_the_form(window);
    screenshot(window);
}

TEST_F(Dpi, MovingToAnotherDpiLaysTheFormOutAgain)
{
    int text_height_96 = 0;
    for (UINT dpi : {96u, 120u, 144u, 192u}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        move_to_dpi(dpi);
        EXPECT_EQ(dpi, form_dpi);
        if (dpi == 96)
            text_height_96 = layout.text_height;
        // The font follows the DPI, and the form with it.
        EXPECT_NEAR(MulDiv(text_height_96, (int)dpi, 96), layout.text_height, 2);
        expect_form_fits(window);
        expect_frame_right_of_the_form(window);
        if (dpi == 96) {
            EXPECT_EQ(0, preview_left()) << "at 96 DPI the preview stays where it always was";
        }
    }
}

// Above 96 DPI the form pushes the preview right, and the mouse meets the
// preview where it is drawn: a hover over a node's circle names that node,
// a wheel notch zooms about the point under the mouse, and a click over the
// form's wider part starts no drag.
TEST_F(Dpi, ThePreviewAnswersTheMouseWhereItIsDrawn)
{
    move_to_dpi(192);
    const int left = preview_left();
    ASSERT_GT(left, 0);
    int32_t width, height;
    PreviewSize(window, &width, &height);
    static pv_geometry g;
    preview_geometry(hp, nodes, width, height, struct_arrow, preview_view, &g);

    // The first loop node's circle, drawn left pixels right of its preview point.
    const pv_rect &box = g.circles[0].box;
    const POINT at = {(box.left + box.right) / 2 + left, (box.top + box.bottom) / 2};
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    char text[PV_NODE_TEXT_SIZE];
    preview_node_text(nodes[g.circles[0].node], text, sizeof text);
    EXPECT_EQ(text, hover_text);
    PreviewMouseLeft();

    // A wheel step zooms about the point under the mouse.
    const hp_node &node = nodes[g.circles[0].node];
    const pv_transform before = PreviewTransform(window);
    POINT screen = at;
    ClientToScreen(window, &screen);
    SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 2), MAKELPARAM(screen.x, screen.y));
    const pv_transform after = PreviewTransform(window);
    EXPECT_EQ(4.0, preview_view.zoom);
    // About the mouse: the node's offset from the mouse grows fourfold (the
    // circle's centre is a whole pixel, the node's point need not be).
    const double mouse_x = at.x - left, mouse_y = at.y;
    EXPECT_NEAR(4 * (pv_pixel_x(before, node.x) - mouse_x), pv_pixel_x(after, node.x) - mouse_x, 1);
    EXPECT_NEAR(4 * (pv_pixel_y(before, node.y) - mouse_y), pv_pixel_y(after, node.y) - mouse_y, 1);
    PreviewFit(window);

    // Over the form, right of the 96-DPI band: no drag; just right of the
    // form, in the preview: a drag.
    EXPECT_FALSE(PreviewButtonDown(window, PREVIEW_BAND + left / 2, height / 2));
    EXPECT_TRUE(PreviewButtonDown(window, PREVIEW_BAND + left + 5, height / 2));
    PreviewDragEnd();
}

} // namespace
