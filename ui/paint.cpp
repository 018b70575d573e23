// Painting: the form's labels and the preview (red corner frame, a circle
// per node, an arrow per link) as preview_geometry places them, in the
// view the user chose, with what the user asked for on top: the roles and
// their legend, the scale bar, the ring of a finding. Draws into whatever
// context it is given and never validates or erases anything; the window's
// WM_PAINT handler (window.cpp) supplies a memory bitmap. Also the view's
// and the tooltip's answers to the mouse and keys that window.cpp hands on.
#include "ui/editor.h"

#include "path/nodes.h"
#include "preview/explain.h"

#include <commctrl.h>

#include <cstring>
#include <string>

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

// --- The preview ---

pv_view preview_view = pv_fit;
HWND input_fit, input_show_roles;
bool roles_shown;
preview_mark preview_ring_at;
HWND hover_tip;
std::string hover_text;

static check_role roles[HP_MAX_NODES];

void PreviewSize(HWND window, int32_t *width, int32_t *height)
{
    RECT client;
    GetClientRect(window, &client);
    *width = client.right - client.left - preview_left();
    *height = client.bottom - client.top;
}

pv_transform PreviewTransform(HWND window)
{
    int32_t width, height;
    PreviewSize(window, &width, &height);
    return preview_transform(hp, nodes, width, height, preview_view);
}

// r widened by margin pixels on each side, in range.
static pv_rect widened(const pv_rect &r, int32_t margin)
{
    auto add = [](int64_t v) { return (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    return {add((int64_t)r.left - margin), add((int64_t)r.top - margin), add((int64_t)r.right + margin),
            add((int64_t)r.bottom + margin)};
}

static bool meets(const pv_rect &a, const pv_rect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

static bool holds(const pv_rect &r, pv_point p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The bar, its ends and its text on a white box, in the lower left corner.
static void paint_scale_bar(HDC dc, const pv_scale_bar &bar)
{
    SIZE text = {};
    GetTextExtentPoint32A(dc, bar.text, (int)std::strlen(bar.text), &text);
    int32_t right = bar.to.x > bar.text_at.x + text.cx ? bar.to.x : bar.text_at.x + text.cx;
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, bar.from.x - 5, bar.text_at.y - 3, right + 6, bar.from.y + 5);
    MoveToEx(dc, bar.from.x, bar.from.y - 4, NULL);
    LineTo(dc, bar.from.x, bar.from.y);
    LineTo(dc, bar.to.x, bar.to.y);
    LineTo(dc, bar.to.x, bar.to.y - 5);
    TextOutA(dc, bar.text_at.x, bar.text_at.y, bar.text, (int)std::strlen(bar.text));
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

static void paint_legend(HDC dc, const pv_legend &legend)
{
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, legend.box.left, legend.box.top, legend.box.right, legend.box.bottom);
    SelectObject(dc, GetStockObject(DC_BRUSH));
    for (int k = 0; k < legend.count; k++) {
        const pv_legend_row &row = legend.rows[k];
        const pv_role_style &style = pv_role_style_of(row.role);
        SetDCBrushColor(dc, RGB(style.red, style.green, style.blue));
        Ellipse(dc, row.swatch.left, row.swatch.top, row.swatch.right, row.swatch.bottom);
        TextOutA(dc, row.text_at.x, row.text_at.y, style.label, (int)std::strlen(style.label));
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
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
    int32_t width, height;
    PreviewSize(window, &width, &height);
    preview_geometry(hp, nodes, width, height, struct_arrow, preview_view, &geometry);
    const pv_transform t = preview_transform(hp, nodes, width, height, preview_view);
    const pv_rect area = preview_area(width, height);
    POINT old_origin;
    SetViewportOrgEx(dc, preview_left(), 0, &old_origin);
    // At the fit the picture is drawn as it always was, whole; zoomed or
    // panned, only within the preview area, and nothing that lies far off
    // it is handed to GDI.
    const bool fit = pv_is_fit(t.view);
    const int saved = fit ? 0 : SaveDC(dc);
    if (!fit)
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const pv_rect reach = widened(area, 32);

    RECT frame = {geometry.frame.left, geometry.frame.top, geometry.frame.right, geometry.frame.bottom};
    drawrect = frame;
    OffsetRect(&drawrect, preview_left(), 0);
    const bool level_drawn = geometry.frame_drawn && level_shown && !editor_level.outlines.empty();
    if (geometry.frame_drawn)
        paint_level(window, dc);
    if (geometry.frame_drawn) {
        if (!fit) {
            // Sides beyond the area stay beyond it.
            const pv_rect edge = widened(area, 2);
            frame.left = geometry.frame.left > edge.left ? geometry.frame.left : edge.left;
            frame.top = geometry.frame.top > edge.top ? geometry.frame.top : edge.top;
            frame.right = geometry.frame.right < edge.right ? geometry.frame.right : edge.right;
            frame.bottom = geometry.frame.bottom < edge.bottom ? geometry.frame.bottom : edge.bottom;
        }
        HBRUSH hbrush2 = CreateSolidBrush(RGB(255, 0, 0));
        FrameRect(dc, &frame, hbrush2);
        DeleteObject(hbrush2);
    }
    paint_current_path(dc, t, area);

    // All circles before the first arrow, so the heads lie on top. With
    // roles shown, each is filled with its role's colour.
    if (roles_shown)
        preview_roles(nodes, roles);
    HGDIOBJ plain_brush = roles_shown ? SelectObject(dc, GetStockObject(DC_BRUSH)) : NULL;
    for (int i = 0; i < geometry.circle_count; i++) {
        const pv_rect &box = geometry.circles[i].box;
        if (!fit && !meets(box, reach))
            continue;
        if (roles_shown) {
            const pv_role_style &style = pv_role_style_of(roles[geometry.circles[i].node]);
            SetDCBrushColor(dc, RGB(style.red, style.green, style.blue));
        }
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
    }
    if (roles_shown)
        SelectObject(dc, plain_brush);
    for (int i = 0; i < geometry.arrow_count; i++) {
        pv_arrow arrow = geometry.arrows[i];
        if (!fit) {
            pv_point from = arrow.from, to = arrow.to;
            if (!pv_clip_segment(&from, &to, reach))
                continue;
            // A shaft cut short ends where it leaves the area: no head there.
            if (to.x != arrow.to.x || to.y != arrow.to.y || !holds(reach, arrow.corner1) ||
                !holds(reach, arrow.corner2)) {
                MoveToEx(dc, from.x, from.y, NULL);
                LineTo(dc, to.x, to.y);
                continue;
            }
            arrow.from = from;
        }
        MoveToEx(dc, arrow.from.x, arrow.from.y, NULL);
        ArrowTo(dc, arrow);
    }

    // What the user asked for, on top.
    if (preview_ring_at.shown) {
        pv_rect ring = preview_ring(t, preview_ring_at.x, preview_ring_at.y);
        if (meets(ring, reach)) {
            HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 255));
            HGDIOBJ old_pen = SelectObject(dc, pen);
            HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Ellipse(dc, ring.left, ring.top, ring.right, ring.bottom);
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
            DeleteObject(pen);
        }
    }
    // The scale bar comes with anything beyond the plain path: a zoom or
    // pan, a level beneath, or roles.
    if (!fit || level_drawn || roles_shown) {
        pv_scale_bar bar = preview_scale_bar(t, area);
        if (bar.shown)
            paint_scale_bar(dc, bar);
    }
    if (roles_shown) {
        pv_legend legend = preview_legend(area, nodes, roles, &geometry);
        if (legend.count > 0)
            paint_legend(dc, legend);
    }
    if (!fit)
        RestoreDC(dc, saved);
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

// --- Zoom, pan and the node under the mouse ---

static bool dragging;
static POINT drag_from;

// Whether preview point (x, y) lies in the preview area.
static bool in_area(HWND window, int x, int y)
{
    int32_t width, height;
    PreviewSize(window, &width, &height);
    pv_rect area = preview_area(width, height);
    return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

static void view_changed(HWND window, const pv_view &view)
{
    if (std::memcmp(&view, &preview_view, sizeof view) == 0)
        return;
    preview_view = view;
    InvalidateRect(window, NULL, FALSE);
}

bool PreviewWheel(HWND window, int notches, int x, int y)
{
    x -= preview_left();
    if (notches == 0 || !in_area(window, x, y))
        return false;
    view_changed(window, pv_zoom_about(PreviewTransform(window), notches, x, y));
    return true;
}

bool PreviewButtonDown(HWND window, int x, int y)
{
    if (!in_area(window, x - preview_left(), y))
        return false;
    // The keyboard comes here for Home; a field being left applies its text.
    SetFocus(window);
    SetCapture(window);
    dragging = true;
    drag_from = {x, y};
    return true;
}

void PreviewDragEnd()
{
    if (!dragging)
        return;
    dragging = false;
    if (GetCapture() == main_window)
        ReleaseCapture();
}

// The tooltip, shown beside the mouse with text, or hidden for "".
static void show_tip(HWND window, int x, int y, const std::string &text)
{
    if (text == hover_text && (text.empty() || hover_tip))
        return;
    hover_text = text;
    if (!hover_tip && !text.empty()) {
        INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&classes);
        hover_tip = CreateWindowExA(WS_EX_TOPMOST,
                                    TOOLTIPS_CLASSA,
                                    NULL,
                                    WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT,
                                    window,
                                    NULL,
                                    hinst,
                                    NULL);
        if (!hover_tip)
            return;
        TOOLINFOA tool = {};
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = window;
        tool.lpszText = const_cast<char *>("");
        SendMessageA(hover_tip, TTM_ADDTOOLA, 0, (LPARAM)&tool);
        // Any width makes the tooltip break its text at the line breaks.
        SendMessageA(hover_tip, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    if (!hover_tip)
        return;
    TOOLINFOA tool = {};
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.hwnd = window;
    if (text.empty()) {
        SendMessageA(hover_tip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&tool);
        return;
    }
    // The tooltip breaks lines at CR LF.
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    tool.lpszText = const_cast<char *>(shown.c_str());
    SendMessageA(hover_tip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&tool);
    POINT at = {x + 16, y + 16};
    ClientToScreen(window, &at);
    SendMessageA(hover_tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageA(hover_tip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&tool);
}

// The text of every node whose circle the preview point touches, topmost
// first, an empty line between two.
static std::string nodes_text(HWND window, int x, int y)
{
    if (path_building || !in_area(window, x, y))
        return "";
    int32_t width, height;
    PreviewSize(window, &width, &height);
    preview_geometry(hp, nodes, width, height, struct_arrow, preview_view, &geometry);
    int found[HP_MAX_NODES];
    int n = preview_nodes_at(geometry, x, y, found, HP_MAX_NODES);
    std::string text;
    for (int k = 0; k < n; k++) {
        char one[PV_NODE_TEXT_SIZE];
        preview_node_text(nodes[found[k]], one, sizeof one);
        text += (k ? "\n\n" : "") + std::string(one);
    }
    return text;
}

void PreviewMouseMove(HWND window, int x, int y)
{
    if (dragging) {
        view_changed(window, pv_pan(preview_view, x - drag_from.x, y - drag_from.y));
        drag_from = {x, y};
        return;
    }
    std::string text = nodes_text(window, x - preview_left(), y);
    if (!text.empty()) {
        // Told when the mouse leaves the window, to hide the tooltip.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
    }
    show_tip(window, x, y, text);
}

void PreviewMouseLeft()
{
    show_tip(main_window, 0, 0, "");
}

void PreviewFit(HWND window)
{
    view_changed(window, pv_fit);
}

void ShowRolesChanged()
{
    roles_shown = SendMessageA(input_show_roles, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
}

void PreviewShowSpot(double x, double y)
{
    preview_ring_at = {true, x, y};
    if (!main_window)
        return;
    int32_t width, height;
    PreviewSize(main_window, &width, &height);
    pv_transform t = PreviewTransform(main_window);
    preview_view = pv_bring_into_view(t, x, y, preview_area(width, height), 20);
    InvalidateRect(main_window, NULL, FALSE);
}
