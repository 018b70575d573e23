// The level beneath the path: the map chosen with "corners from map..." or
// given on the command line is read with its prefabs and turned into its
// top view once per load; paints copy a cached bitmap of its pixel polygons,
// redrawn only when the client size, the settings or the level change.
// Never reads a file while painting; never builds world polygons per paint.
#include "ui/editor.h"

#include "level/level_view.h"
#include "ops/level_ops.h"
#include "path/nodes.h"

#include <cstring>
#include <string>

HWND input_show_level;
bool level_shown = true;
lv_top_view editor_level;
unsigned long level_generation;
unsigned long level_renders;

// The cached picture: the client area's background with the level's
// polygons, for the key it was drawn with.
static HBITMAP level_bitmap;
static struct {
    LONG width = -1, height = -1;
    hp_settings settings;
    unsigned long generation = 0;
} level_key;
static pv_level level_pixels;  // kept between renders: its buffers are reused

int editor_load_level(const char *map)
{
    // Reading a large level takes a moment: say so before starting, and
    // show it now, as the window will not paint until the load is done.
    std::string text = std::string("reading the level of ") + map + "...";
    set_status(text.c_str());
    if (input_status)
        UpdateWindow(input_status);
    HCURSOR old_cursor = SetCursor(LoadCursor(NULL, IDC_WAIT));
    level lv;
    std::string refusal;
    int ok = op_read_level(map, nullptr, nullptr, &lv, nullptr, &refusal);
    if (ok) {
        level_top_view(lv, &editor_level, &lv.warnings);
        text = "level: " + std::to_string(editor_level.outlines.size()) + " shapes";
        if (!lv.warnings.empty())
            text += "; " + std::to_string(lv.warnings.size()) + " warnings, the first: " + lv.warnings[0];
    } else {
        editor_level = lv_top_view();
        text = "no level drawn: " + refusal;
    }
    level_generation++;
    SetCursor(old_cursor);
    set_status(text.c_str());
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
    return ok;
}

void ShowLevelChanged()
{
    level_shown = SendMessageA(input_show_level, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (main_window)
        InvalidateRect(main_window, NULL, FALSE);
}

// Redraws the cached bitmap when its key is out of date.
static void render_level(HDC dc, LONG width, LONG height)
{
    if (level_bitmap && level_key.width == width && level_key.height == height &&
        level_key.generation == level_generation && std::memcmp(&level_key.settings, &hp, sizeof hp) == 0)
        return;
    if (level_bitmap && (level_key.width != width || level_key.height != height)) {
        DeleteObject(level_bitmap);
        level_bitmap = NULL;
    }
    if (!level_bitmap)
        level_bitmap = CreateCompatibleBitmap(dc, width, height);
    if (!level_bitmap)
        return;
    level_key.width = width;
    level_key.height = height;
    level_key.generation = level_generation;
    std::memcpy(&level_key.settings, &hp, sizeof hp);
    level_renders++;

    preview_level(hp, nodes, width, height, editor_level, &level_pixels);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, level_bitmap);
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    // One pen and brush whose colour changes: no object per polygon. The
    // outline in the fill's grey keeps shapes under a pixel wide visible.
    HGDIOBJ old_pen = SelectObject(memory, GetStockObject(DC_PEN));
    HGDIOBJ old_brush = SelectObject(memory, GetStockObject(DC_BRUSH));
    static POINT points[4096];
    for (const pv_level_polygon &p : level_pixels.polygons) {
        uint32_t n = p.count < 4096 ? p.count : 4096;
        for (uint32_t k = 0; k < n; k++) {
            points[k].x = level_pixels.points[p.first + k].x;
            points[k].y = level_pixels.points[p.first + k].y;
        }
        COLORREF c = RGB(p.grey, p.grey, p.grey);
        SetDCPenColor(memory, c);
        SetDCBrushColor(memory, c);
        Polygon(memory, points, (int)n);
    }
    SelectObject(memory, old_brush);
    SelectObject(memory, old_pen);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}

void paint_level(HWND window, HDC dc, const pv_rect &frame)
{
    if (!level_shown || editor_level.outlines.empty())
        return;
    RECT client;
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    render_level(dc, client.right, client.bottom);
    if (!level_bitmap)
        return;
    // Every level pixel lies within the frame: only that part is copied.
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, level_bitmap);
    BitBlt(dc, frame.left, frame.top, frame.right - frame.left + 1, frame.bottom - frame.top + 1, memory, frame.left,
           frame.top, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}
