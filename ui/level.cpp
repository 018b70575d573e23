// The level beneath the path: the map chosen with "from map..." or given on
// the command line is read with its prefabs and turned into its top view
// and its current path once per load, on a worker (work.cpp), and handed
// over whole, with what it tells of the settings;
// paints copy a cached bitmap of its pixel polygons, redrawn from that same
// top view only when the client size, the settings, the view or the level
// change. For a large level a new view is drawn on a worker, the cached
// picture shown scaled meanwhile. Never reads a file while painting; never
// builds world polygons per paint.
#include "ui/editor.h"

#include "level/level_view.h"
#include "ops/settings_ops.h"
#include "path/nodes.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

HWND input_show_level;
bool level_shown = true;
HWND input_show_current;
bool current_shown = true;
current_path editor_current;
lv_top_view editor_level;
std::string level_map;
unsigned long level_generation;
unsigned long level_renders;

// Drawing a picture costs a few microseconds an outline: from about this
// many on, more than a frame.
unsigned long level_picture_async_outlines = 4096;

// What a picture was drawn for.
struct picture_key {
    LONG width = -1, height = -1;
    hp_settings settings;
    double zoom = 0;
    unsigned long generation = 0;
    double pan_x = 0, pan_y = 0;  // the view's pan when drawn
};

// The cached picture: the client area's background with the level's
// polygons, for the key it was drawn with.
static HBITMAP level_bitmap;
static picture_key level_key;
// Kept between renders: their buffers are reused.
static pv_level level_pixels, outside_pixels;

// The picture reaches half the preview area beyond each of its sides, so a
// pan by whole pixels within that reach only moves the picture: dragging
// copies, and only a zoom, an edit or a larger pan draws again.
static LONG margin_x, margin_y;

// A picture for a new view is drawn on a worker thread, which reads
// editor_level throughout: whatever replaces the level waits for it first
// (level_picture_join). One job at a time, handed over under job_mutex;
// the first paint after it is done takes it. The worker draws into the
// spare bitmap, made on this thread like the cached one: the previous
// picture's, when it was the same size.
struct picture_job {
    picture_key key;
    pv_transform t;  // the bitmap's
    LONG bitmap_width, bitmap_height;
    HWND window;     // repainted when the picture is done
    HBITMAP bitmap;  // drawn into
    pv_level inside, outside;
    bool done = false;  // under job_mutex
};
static std::unique_ptr<picture_job> job;  // handed to the worker, until taken
static HBITMAP spare_bitmap;
static LONG spare_width, spare_height;
static std::mutex job_mutex;
static std::condition_variable job_changed;  // a job to draw, one done, or the end
static picture_job *job_to_draw;
static bool worker_ends;
static std::thread worker;
static bool scaled_shown;  // the last paint showed the cached picture scaled

static bool job_done()
{
    std::lock_guard<std::mutex> lock(job_mutex);
    return job && job->done;
}

void level_picture_join()
{
    std::unique_lock<std::mutex> lock(job_mutex);
    job_changed.wait(lock, [] { return !job || job->done; });
}

bool level_picture_waiting()
{
    return scaled_shown && job;
}

// The program ends with no worker reading the level as it is destroyed.
static struct join_at_exit {
    ~join_at_exit()
    {
        {
            std::lock_guard<std::mutex> lock(job_mutex);
            worker_ends = true;
        }
        job_changed.notify_all();
        if (worker.joinable())
            worker.join();
    }
} join_at_exit;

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
    // The picture's worker reads editor_level until it is joined.
    level_picture_join();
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
    // The node counts share the node table: the one that shrinks goes in
    // first, so that the other is never judged against a count on its way out.
    const bool circle_first = told.settings.nodes_circle < hp.nodes_circle;
    auto take = [&](const hp_field_info &f) {
        const bool corner = (int)f.field <= (int)hp_field::y2;
        if (told.from_path || (corner && told.has_corners) || (f.field == hp_field::zmax && told.has_zmax))
            hp_apply_field_text(f.field, std::to_string(told.settings.*f.member).c_str());
    };
    for (const hp_field_info &f : hp_fields)
        if (f.field != hp_field::nodes_circle && f.field != hp_field::nodes_approach)
            take(f);
    take(hp_field_describe(circle_first ? hp_field::nodes_circle : hp_field::nodes_approach));
    take(hp_field_describe(circle_first ? hp_field::nodes_approach : hp_field::nodes_circle));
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
    level_picture_join();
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
    // The worker and this thread may both draw at once (an edit drawn at
    // once while the worker still draws the view before it): each call has
    // its own points.
    std::vector<POINT> points;
    for (const pv_level_polygon &p : level.polygons) {
        uint32_t n = p.count < 4096 ? p.count : 4096;
        if (points.size() < n)
            points.resize(n);
        for (uint32_t k = 0; k < n; k++) {
            points[k].x = level.points[p.first + k].x;
            points[k].y = level.points[p.first + k].y;
        }
        COLORREF c = RGB(p.grey, p.grey, p.grey);
        SetDCPenColor(dc, c);
        SetDCBrushColor(dc, c);
        Polygon(dc, points.data(), (int)n);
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

// Whether a picture drawn for key shows the level of this size and
// settings, in whatever view.
static bool same_level(const picture_key &key, LONG width, LONG height)
{
    return key.width == width && key.height == height && key.generation == level_generation &&
           std::memcmp(&key.settings, &hp, sizeof hp) == 0;
}

// The key, the bitmap's transform and its size for the current view.
static void picture_for(LONG width, LONG height, picture_key *key, pv_transform *t, LONG *bitmap_width,
                        LONG *bitmap_height)
{
    const pv_rect area = preview_area(width, height);
    const LONG area_width = area.right - area.left, area_height = area.bottom - area.top;
    margin_x = area_width / 2;
    margin_y = area_height / 2;
    *bitmap_width = area_width + 2 * margin_x;
    *bitmap_height = area_height + 2 * margin_y;
    key->width = width;
    key->height = height;
    key->generation = level_generation;
    std::memcpy(&key->settings, &hp, sizeof hp);
    key->zoom = preview_view.zoom;
    key->pan_x = preview_view.pan_x;
    key->pan_y = preview_view.pan_y;
    // Bitmap pixel (0, 0) is client pixel (area.left - margin_x, area.top -
    // margin_y): the view's pan moves by the difference, so every pixel of
    // the bitmap is at least 0 and converts exactly as in the client area.
    pv_view shifted = pv_pan(preview_view, margin_x - area.left, margin_y - area.top);
    *t = preview_transform(hp, nodes, width, height, shifted);
}

// Draws the level for t into bitmap, through a context compatible with like.
static void draw_picture(HDC like, HBITMAP bitmap, const pv_transform &t, const hp_settings &settings,
                         LONG bitmap_width, LONG bitmap_height, pv_level *inside, pv_level *outside)
{
    const pv_rect picture = {0, 0, bitmap_width, bitmap_height};
    preview_level_layers(t, settings, picture, editor_level, inside, outside);
    HDC memory = CreateCompatibleDC(like);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    RECT all = {0, 0, bitmap_width, bitmap_height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    // The paler level everywhere but on the frame's rectangle, whose pixels
    // (its right and bottom edges included) the level inside fills.
    if (!outside->polygons.empty()) {
        pv_rect f = pv_frame(t, settings);
        // Held to just beyond the bitmap: a zoomed frame may reach far past it.
        auto held = [](int64_t v, LONG size) { return (int)(v < -1 ? -1 : v > size + 1 ? size + 1 : v); };
        ExcludeClipRect(memory, held(f.left, bitmap_width), held(f.top, bitmap_height),
                        held((int64_t)f.right + 1, bitmap_width), held((int64_t)f.bottom + 1, bitmap_height));
        draw_polygons(memory, *outside);
        SelectClipRgn(memory, NULL);
    }
    draw_polygons(memory, *inside);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}

// Redraws the cached bitmap now.
static void render_level(HDC dc, LONG width, LONG height)
{
    if (level_bitmap && (level_key.width != width || level_key.height != height)) {
        DeleteObject(level_bitmap);
        level_bitmap = NULL;
    }
    picture_key key;
    pv_transform t;
    LONG bitmap_width, bitmap_height;
    picture_for(width, height, &key, &t, &bitmap_width, &bitmap_height);
    if (!level_bitmap)
        level_bitmap = CreateCompatibleBitmap(dc, bitmap_width, bitmap_height);
    if (!level_bitmap)
        return;
    level_key = key;
    level_renders++;
    draw_picture(dc, level_bitmap, t, key.settings, bitmap_width, bitmap_height, &level_pixels, &outside_pixels);
}

// The worker: draws each job handed to it, until the program ends.
static void draw_jobs()
{
    std::unique_lock<std::mutex> lock(job_mutex);
    for (;;) {
        job_changed.wait(lock, [] { return job_to_draw || worker_ends; });
        if (worker_ends)
            return;
        picture_job *j = job_to_draw;
        job_to_draw = NULL;
        lock.unlock();
        draw_picture(NULL, j->bitmap, j->t, j->key.settings, j->bitmap_width, j->bitmap_height, &j->inside,
                     &j->outside);
        GdiFlush();
        const HWND window = j->window;
        lock.lock();
        j->done = true;
        job_changed.notify_all();
        lock.unlock();
        InvalidateRect(window, NULL, FALSE);
        lock.lock();
    }
}

// Starts drawing the current view on the worker, unless a picture is being
// drawn already (the paint that takes it starts the next).
static void start_job(HWND window, HDC dc, LONG width, LONG height)
{
    if (job)
        return;
    std::unique_ptr<picture_job> j(new picture_job);
    j->window = window;
    picture_for(width, height, &j->key, &j->t, &j->bitmap_width, &j->bitmap_height);
    if (spare_bitmap && (spare_width != j->bitmap_width || spare_height != j->bitmap_height)) {
        DeleteObject(spare_bitmap);
        spare_bitmap = NULL;
    }
    if (!spare_bitmap) {
        spare_bitmap = CreateCompatibleBitmap(dc, j->bitmap_width, j->bitmap_height);
        spare_width = j->bitmap_width;
        spare_height = j->bitmap_height;
    }
    if (!spare_bitmap)
        return;
    j->bitmap = spare_bitmap;
    spare_bitmap = NULL;
    if (!worker.joinable())
        worker = std::thread(draw_jobs);
    {
        std::lock_guard<std::mutex> lock(job_mutex);
        job = std::move(j);
        job_to_draw = job.get();
    }
    job_changed.notify_all();
}

// A finished picture becomes the cached one when it shows this level at
// this size and settings, in whatever view; otherwise it is dropped. The
// bitmap let go of is the next job's.
static void take_finished_job(LONG width, LONG height)
{
    if (!job_done())
        return;
    std::unique_ptr<picture_job> j;
    {
        std::lock_guard<std::mutex> lock(job_mutex);
        j = std::move(job);
    }
    HBITMAP unused = j->bitmap;
    if (same_level(j->key, width, height)) {
        unused = level_bitmap;
        level_bitmap = j->bitmap;
        level_key = j->key;
        level_renders++;
    }
    if (spare_bitmap)
        DeleteObject(spare_bitmap);
    spare_bitmap = unused;
    spare_width = j->bitmap_width;
    spare_height = j->bitmap_height;
}

// The cached picture, drawn for another view of the same level, scaled and
// moved to where the current view puts it, within area (the rest stays
// the caller's background). Nearest pixels: a stand-in until the picture
// drawn for this view is ready.
static void paint_scaled(HDC dc, const pv_rect &area, LONG width, LONG height)
{
    const pv_view drawn_view = {level_key.zoom, level_key.pan_x + margin_x - area.left,
                                level_key.pan_y + margin_y - area.top};
    const pv_transform drawn = preview_transform(hp, nodes, width, height, drawn_view);
    const pv_transform now = preview_transform(hp, nodes, width, height, preview_view);
    const LONG bitmap_width = area.right - area.left + 2 * margin_x,
               bitmap_height = area.bottom - area.top + 2 * margin_y;
    // Where the bitmap's corners lie now, and the size of one of its pixels.
    const lv_point2 a = pv_world_at(drawn, 0, 0), b = pv_world_at(drawn, bitmap_width, bitmap_height);
    const double x0 = pv_pixel_x(now, a.x), y0 = pv_pixel_y(now, a.y);
    const double sx = (pv_pixel_x(now, b.x) - x0) / bitmap_width, sy = (pv_pixel_y(now, b.y) - y0) / bitmap_height;
    if (!(sx > 0 && sy > 0 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(sx) && std::isfinite(sy)))
        return;
    // The bitmap's pixels that reach into the area, and where they go.
    auto span = [](double from, double to, double origin, double step, LONG size, LONG *lo, LONG *hi) {
        double l = std::floor((from - origin) / step), h = std::ceil((to - origin) / step);
        *lo = (LONG)(l < 0 ? 0 : l > size ? size : l);
        *hi = (LONG)(h < 0 ? 0 : h > size ? size : h);
        return *lo < *hi;
    };
    LONG sl, sr, st, sb;
    if (!span(area.left, area.right, x0, sx, bitmap_width, &sl, &sr) ||
        !span(area.top, area.bottom, y0, sy, bitmap_height, &st, &sb))
        return;
    auto at = [](double v) { return (int)std::lround(v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : v); };
    const int dl = at(x0 + sl * sx), dr = at(x0 + sr * sx), dt = at(y0 + st * sy), db = at(y0 + sb * sy);
    if (dr <= dl || db <= dt)
        return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    SetStretchBltMode(dc, COLORONCOLOR);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, level_bitmap);
    StretchBlt(dc, dl, dt, dr - dl, db - dt, memory, sl, st, sr - sl, sb - st, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
    RestoreDC(dc, saved);
}

void paint_level(HWND window, HDC dc)
{
    scaled_shown = false;
    if (!level_shown || editor_level.outlines.empty())
        return;
    // The preview's own size: what lies right of the form's band (dc's
    // origin is already moved there).
    int32_t width, height;
    PreviewSize(window, &width, &height);
    pv_rect area = preview_area(width, height);
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    take_finished_job(width, height);
    LONG dx, dy;
    const bool current = level_bitmap && same_level(level_key, width, height) &&
                         level_key.zoom == preview_view.zoom && picture_moves_by(&dx, &dy);
    if (!current) {
        if (level_bitmap && same_level(level_key, width, height) &&
            editor_level.outlines.size() >= level_picture_async_outlines) {
            paint_scaled(dc, area, width, height);
            scaled_shown = true;
            start_job(window, dc, width, height);
            return;
        }
        render_level(dc, width, height);
    }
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
