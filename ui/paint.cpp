// Painting: the form's labels and the preview (red corner frame, a circle
// per node, an arrow per link) as preview_geometry places them. Draws into
// whatever context it is given and never validates or erases anything; the
// window's WM_PAINT handler (window.cpp) supplies a memory bitmap.
#include "ui/editor.h"

#include "path/nodes.h"

#include <cstring>

COLORREF colpen = RGB(0, 0, 0);
COLORREF colbrush = RGB(255, 255, 255);
HPEN hpen;
HBRUSH hbrush1;
RECT drawrect;
unsigned long paint_count;

// Static: too large for the stack of a window procedure that may be nested
// in several message loops.
static pv_geometry geometry;

void PaintWindow(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    Paint(window, dc);
}

void Paint(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    hbrush1 = CreateSolidBrush(colbrush);
    hpen = CreatePen(PS_SOLID, 1, colpen);
    HGDIOBJ old_brush = SelectObject(dc, hbrush1);
    HGDIOBJ old_pen = SelectObject(dc, hpen);
    SetBkMode(dc, TRANSPARENT);

    // The labels of the form's lines, in the form's font, centred on their
    // line's edit; the text colour is the context's default.
    HGDIOBJ old_font = SelectObject(dc, form_font ? (HGDIOBJ)form_font : GetStockObject(DEFAULT_GUI_FONT));
    for (size_t i = 0; i < form_lines.size() && i < layout.line_y.size(); i++) {
        const char *label = form_lines[i].label;
        if (label)
            TextOutA(dc, client.left + layout.label_x,
                     client.top + layout.line_y[i] + (layout.edit_height - layout.text_height) / 2, label,
                     (int)std::strlen(label));
    }
    SelectObject(dc, old_font);
    paint_hp(window, dc);

    // The context gets its own objects back, so ours can go: a context that
    // outlives this call never holds a deleted pen or brush.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(hpen);
    DeleteObject(hbrush1);
    hpen = NULL;
    hbrush1 = NULL;
}

void paint_hp(HWND window, HDC dc)
{
    // While a build's capacity message is open the table is cut off; the
    // preview stays empty until the settings have been reset.
    if (path_building)
        return;
    // Where the form is wider than its band (above 96 DPI), the preview is
    // computed for the client area less that part and drawn that far right.
    RECT client;
    GetClientRect(window, &client);
    const int left = preview_left();
    preview_geometry(hp, nodes, client.right - client.left - left, client.bottom - client.top, struct_arrow,
                     &geometry);
    POINT old_origin;
    SetViewportOrgEx(dc, left, 0, &old_origin);

    RECT frame = {geometry.frame.left, geometry.frame.top, geometry.frame.right, geometry.frame.bottom};
    drawrect = frame;
    OffsetRect(&drawrect, left, 0);
    if (geometry.frame_drawn)
        paint_level(window, dc, geometry.frame);
    if (geometry.frame_drawn) {
        HBRUSH hbrush2 = CreateSolidBrush(RGB(255, 0, 0));
        FrameRect(dc, &frame, hbrush2);
        DeleteObject(hbrush2);
    }

    // All circles before the first arrow, so the heads lie on top.
    for (int i = 0; i < geometry.circle_count; i++) {
        const pv_rect &box = geometry.circles[i].box;
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
    }
    for (int i = 0; i < geometry.arrow_count; i++) {
        const pv_arrow &arrow = geometry.arrows[i];
        MoveToEx(dc, arrow.from.x, arrow.from.y, NULL);
        ArrowTo(dc, arrow);
    }
    SetViewportOrgEx(dc, old_origin.x, old_origin.y, NULL);
}

void ArrowTo(HDC dc, const pv_arrow &arrow)
{
    LineTo(dc, arrow.to.x, arrow.to.y);
    POINT head[3] = {{arrow.to.x, arrow.to.y},
                     {arrow.corner1.x, arrow.corner1.y},
                     {arrow.corner2.x, arrow.corner2.y}};
    Polygon(dc, head, 3);
}
