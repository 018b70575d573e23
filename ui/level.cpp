// The level beneath the path: the map chosen with "corners from map..." or
// given on the command line is read with its prefabs and turned into its
// top view once per load, on a worker (work.cpp), and handed over whole;
// paints copy a cached bitmap of its pixel polygons, redrawn only when the
// client size, the settings or the level change. Never reads a file while
// painting; never builds world polygons per paint.
#include "ui/editor.h"

#include "level/level.h"
#include "level/level_view.h"
#include "path/nodes.h"

#include <cstdio>
#include <cstring>
#include <string>

HWND input_show_level;
bool level_shown = true;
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
    unsigned long generation = 0;
} level_key;
static pv_level level_pixels;  // kept between renders: its buffers are reused

void editor_load_level(const char *map)
{
    LoadLevel(map, false, false);
}

void LoadLevel(const char *map, bool corners, bool reload)
{
    level_job_request request;
    request.kind = LEVEL_JOB_LOAD;
    request.map = map;
    request.corners = corners;
    load_work.reload = reload;
    load_work.show_clean = false;
    // A reload is not the user's doing: what the status line says stays
    // above its progress.
    StartWork(&load_work, request, reload);
}

void LevelHandOver(const editor_work &work, level_job_result *result)
{
    // The corners' refusals, as "corners from map..." has always shown them.
    for (const std::string &message : result->messages)
        editor_report(message.c_str());
    if (work.request.corners && result->corners_found) {
        // Each corner goes through the same rule as a typed value.
        const hp_field fields[4] = {hp_field::x1, hp_field::y1, hp_field::x2, hp_field::y2};
        for (int i = 0; i < 4; i++) {
            char value[12];
            std::snprintf(value, sizeof value, "%d", (int)result->corners[i]);
            hp_apply_field_text(fields[i], value);
        }
        set_form_values();
        rebuild_path();
    }
    std::string text;
    if (result->read) {
        editor_level = std::move(result->view);
        text = "level: " + counted(editor_level.outlines.size(), "shape", "shapes");
        if (!result->warnings.empty())
            text += "; " + counted(result->warnings.size(), "warning", "warnings") +
                    ", the first: " + result->warnings[0];
    } else {
        editor_level = lv_top_view();
        text = "no level drawn: " + result->error;
    }
    if (work.reload)
        text = "reloaded: map changed on disk; " + text;
    level_generation++;
    level_map = work.request.map;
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
    // The preview's own client area: what lies right of the form's band
    // (dc's origin is already moved there).
    RECT client;
    GetClientRect(window, &client);
    client.right -= preview_left();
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
