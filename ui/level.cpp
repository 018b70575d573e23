// The level beneath the path: the map chosen with "from map..." or given on
// the command line is read with its prefabs and turned into its top view
// and its current path once per load, on a worker (work.cpp), and handed
// over whole, with what it tells of the settings;
// paints copy a cached bitmap of its pixel polygons, redrawn from that same
// top view only when the client size, the settings, the view or the level
// change. Never reads a file while painting; never builds world polygons
// per paint.
#include "ui/editor.h"

#include "level/level_view.h"
#include "ops/settings_ops.h"
#include "path/nodes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

HWND input_show_level;
bool level_shown = true;
HWND input_show_current;
bool current_shown = true;
current_path editor_current;
lv_top_view editor_level;
std::string level_map;
unsigned long level_generation;
unsigned long level_renders;

// The cached picture: the client area's background with the level's
// polygons, for the key it was drawn with.
static HBITMAP level_bitmap;
static struct {
    LONG width = -1, height = -1;
    hp_settings settings;
    double zoom = 0;
    unsigned long generation = 0;
    double pan_x = 0, pan_y = 0;  // the view's pan when drawn
} level_key;
// Kept between renders: their buffers are reused.
static pv_level level_pixels, outside_pixels;

// The picture reaches half the preview area beyond each of its sides, so a
// pan by whole pixels within that reach only moves the picture: dragging
// copies, and only a zoom, an edit or a larger pan draws again.
static LONG margin_x, margin_y;

void editor_load_level(const char *map)
{
    LoadLevel(map, false, false);
}

void editor_load_from_map(const char *map)
{
    LoadLevel(map, true, false);
}

void LoadLevel(const char *map, bool settings, bool reload)
{
    level_job_request request;
    request.kind = LEVEL_JOB_LOAD;
    request.map = map;
    request.settings = settings;
    load_work.reload = reload;
    load_work.show_clean = false;
    // A reload is not the user's doing: what the status line says stays
    // above its progress.
    StartWork(&load_work, request, reload);
}

std::string editor_title()
{
    if (level_map.empty())
        return editor_window_title;
    const size_t slash = level_map.find_last_of("\\/");
    return std::string(editor_window_title) + " - " + level_map.substr(slash == std::string::npos ? 0 : slash + 1);
}

void ShowTitle()
{
    if (main_window)
        SetWindowTextA(main_window, editor_title().c_str());
}

void ForgetLevel()
{
    editor_level = lv_top_view();
    editor_current = current_path();
    level_map.clear();
    level_generation++;
    ShowTitle();
}

static std::string joined(const std::vector<std::string> &sentences)
{
    std::string text;
    for (const std::string &s : sentences)
        text += (text.empty() ? "" : "; ") + s;
    return text;
}

// "from map...": the settings the level tells go into the form, each
// through the same rule as a typed value, and the path is rebuilt. Returns
// what the status line says of them; "" when the map told neither a path
// nor corners (or could not be read), and nothing was taken.
static std::string TakeSettings(const editor_work &work, const level_job_result &result, level_settings *told_out)
{
    // Here, not on the worker: reading a path back builds paths in the one
    // node table. z max comes from the view already built.
    level_settings &told = *told_out;
    if (!result.read)
        return "";
    level_read_settings(result.lv, &result.view, &told);
    if (!told.from_path && !told.has_corners)
        return "";
    for (const hp_field_info &f : hp_fields) {
        const bool corner = (int)f.field <= (int)hp_field::y2;
        if (told.from_path || (corner && told.has_corners) || (f.field == hp_field::zmax && told.has_zmax))
            hp_apply_field_text(f.field, std::to_string(told.settings.*f.member).c_str());
    }
    set_form_values();
    rebuild_path();
    std::string text = "from " + work.request.map + ": ";
    if (told.from_path)
        text += "all 17 settings, read back from its path";
    else
        text += told.has_zmax ? "the corners and z max" : "the corners";
    if (!told.notes.empty())
        text += " (" + joined(told.notes) + ")";
    return text;
}

void LevelHandOver(const editor_work &work, level_job_result *result)
{
    // A map that cannot be read: its refusal in a box, as every refusal.
    for (const std::string &message : result->messages)
        editor_report(message.c_str());
    std::string text;
    if (work.request.settings) {
        level_settings told;
        text = TakeSettings(work, *result, &told);
        result->lv = level();
        if (text.empty()) {
            // The level would be drawn under another map's frame: the
            // old corners, level and current path all stay.
            const std::string why = result->read ? joined(told.notes) : result->error;
            set_status(("nothing loaded from " + work.request.map + ": " + why).c_str());
            return;
        }
        text += "; ";
    }
    if (result->read) {
        editor_level = std::move(result->view);
        editor_current = std::move(result->current);
        text += "level: " + counted(editor_level.outlines.size(), "shape", "shapes");
        if (!result->warnings.empty())
            text += "; " + counted(result->warnings.size(), "warning", "warnings") +
                    ", the first: " + result->warnings[0];
    } else {
        editor_level = lv_top_view();
        editor_current = current_path();
        text += "no level drawn: " + result->error;
    }
    if (work.reload)
        text = "reloaded: map changed on disk; " + text;
    level_generation++;
    level_map = work.request.map;
    ShowTitle();
    // A new level is seen whole first; a reload keeps the view and the ring.
    if (!work.reload) {
        preview_view = pv_fit;
        preview_ring_at.shown = false;
    }
    set_status(text.c_str());
    WatchLevel(work, result->files);
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
}

void ShowLevelChanged()
{
    level_shown = SendMessageA(input_show_level, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
}

void ShowCurrentChanged()
{
    current_shown = SendMessageA(input_show_current, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
}

// The same grey as the SVG's: #606060 lines, #e0e0e0 circles.
void paint_current_path(HDC dc, const pv_transform &t, const pv_rect &area)
{
    if (!current_shown || editor_current.nodes.empty())
        return;
    static pv_current current;  // its buffers are reused
    preview_current_path(t, area, editor_current, &current);
    const COLORREF line = RGB(0x60, 0x60, 0x60), fill = RGB(0xe0, 0xe0, 0xe0);
    HPEN dashed = CreatePen(PS_DASH, 1, line), solid = CreatePen(PS_SOLID, 1, line);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ old_pen = SelectObject(dc, dashed);
    // The gaps of the dashes show what lies beneath.
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    for (const pv_current_link &l : current.links) {
        MoveToEx(dc, l.a.x, l.a.y, NULL);
        LineTo(dc, l.b.x, l.b.y);
    }
    SelectObject(dc, solid);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    const int r = PV_CURRENT_RADIUS;
    for (const pv_current_circle &c : current.circles)
        Ellipse(dc, c.centre.x - r, c.centre.y - r, c.centre.x + r, c.centre.y + r);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(solid);
    DeleteObject(dashed);
}

// The polygons of one layer into dc with one pen and brush whose colour
// changes: no object per polygon. The outline in the fill's grey keeps
// shapes under a pixel wide visible.
static void draw_polygons(HDC dc, const pv_level &level)
{
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    static POINT points[4096];
    for (const pv_level_polygon &p : level.polygons) {
        uint32_t n = p.count < 4096 ? p.count : 4096;
        for (uint32_t k = 0; k < n; k++) {
            points[k].x = level.points[p.first + k].x;
            points[k].y = level.points[p.first + k].y;
        }
        COLORREF c = RGB(p.grey, p.grey, p.grey);
        SetDCPenColor(dc, c);
        SetDCBrushColor(dc, c);
        Polygon(dc, points, (int)n);
    }
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
}

// How far the view has panned since the picture was drawn, when the picture
// still covers the preview area after it: whole pixels within the margins.
static bool picture_moves_by(LONG *dx, LONG *dy)
{
    double px = preview_view.pan_x - level_key.pan_x, py = preview_view.pan_y - level_key.pan_y;
    if (px != std::floor(px) || py != std::floor(py) || std::fabs(px) > margin_x || std::fabs(py) > margin_y)
        return false;
    *dx = (LONG)px;
    *dy = (LONG)py;
    return true;
}

// Redraws the cached bitmap when its key is out of date.
static void render_level(HDC dc, LONG width, LONG height)
{
    LONG dx, dy;
    if (level_bitmap && level_key.width == width && level_key.height == height &&
        level_key.generation == level_generation && std::memcmp(&level_key.settings, &hp, sizeof hp) == 0 &&
        level_key.zoom == preview_view.zoom && picture_moves_by(&dx, &dy))
        return;
    const pv_rect area = preview_area(width, height);
    const LONG area_width = area.right - area.left, area_height = area.bottom - area.top;
    if (level_bitmap && (level_key.width != width || level_key.height != height)) {
        DeleteObject(level_bitmap);
        level_bitmap = NULL;
    }
    margin_x = area_width / 2;
    margin_y = area_height / 2;
    const LONG bitmap_width = area_width + 2 * margin_x, bitmap_height = area_height + 2 * margin_y;
    if (!level_bitmap)
        level_bitmap = CreateCompatibleBitmap(dc, bitmap_width, bitmap_height);
    if (!level_bitmap)
        return;
    level_key.width = width;
    level_key.height = height;
    level_key.generation = level_generation;
    std::memcpy(&level_key.settings, &hp, sizeof hp);
    level_key.zoom = preview_view.zoom;
    level_key.pan_x = preview_view.pan_x;
    level_key.pan_y = preview_view.pan_y;
    level_renders++;

    // Bitmap pixel (0, 0) is client pixel (area.left - margin_x, area.top -
    // margin_y): the view's pan moves by the difference, so every pixel of
    // the bitmap is at least 0 and converts exactly as in the client area.
    pv_view shifted = pv_pan(preview_view, margin_x - area.left, margin_y - area.top);
    pv_transform t = preview_transform(hp, nodes, width, height, shifted);
    const pv_rect picture = {0, 0, bitmap_width, bitmap_height};
    preview_level_layers(t, hp, picture, editor_level, &level_pixels, &outside_pixels);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, level_bitmap);
    RECT all = {0, 0, bitmap_width, bitmap_height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    // The paler level everywhere but on the frame's rectangle, whose pixels
    // (its right and bottom edges included) the level inside fills.
    if (!outside_pixels.polygons.empty()) {
        pv_rect f = pv_frame(t, hp);
        // Held to just beyond the bitmap: a zoomed frame may reach far past it.
        auto held = [](int64_t v, LONG size) { return (int)(v < -1 ? -1 : v > size + 1 ? size + 1 : v); };
        ExcludeClipRect(memory, held(f.left, bitmap_width), held(f.top, bitmap_height),
                        held((int64_t)f.right + 1, bitmap_width), held((int64_t)f.bottom + 1, bitmap_height));
        draw_polygons(memory, outside_pixels);
        SelectClipRgn(memory, NULL);
    }
    draw_polygons(memory, level_pixels);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}

void paint_level(HWND window, HDC dc)
{
    if (!level_shown || editor_level.outlines.empty())
        return;
    // The preview's own size: what lies right of the form's band (dc's
    // origin is already moved there).
    int32_t width, height;
    PreviewSize(window, &width, &height);
    pv_rect area = preview_area(width, height);
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    render_level(dc, width, height);
    LONG dx, dy;
    if (!level_bitmap || !picture_moves_by(&dx, &dy))
        return;
    // Every level pixel lies within the preview area: only that part is
    // copied, from where the pan since the drawing has moved it.
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, level_bitmap);
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, margin_x - dx,
           margin_y - dy, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}
