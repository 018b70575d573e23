// The preview's geometry: box, scale and every pixel of the frame, circles,
// arrows and level polygons, computed exactly as the editor's painting does it. Called by
// the editor's paint routine and by the command line's SVG writer; it only
// reads its arguments and fills the result record.
#include "preview/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>

// Division by zero and non-finite values are handled explicitly below, but the
// screen points depend on IEEE double rounding; the Windows build gets it
// from SSE2 (-mfpmath=sse), never from x87 extended precision.
static_assert(std::numeric_limits<double>::is_iec559, "the preview needs IEEE double arithmetic");

const arrow_style struct_arrow = {10, 1.0f};

// --- Conversions ---

// A pixel from a double: truncation toward zero, then the int32 range. A NaN
// gives 0. Converting an out-of-range or non-finite double directly would be
// undefined behaviour.
static int32_t to_pixel(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483648.0)
        return INT32_MAX;
    if (v <= -2147483649.0)
        return INT32_MIN;
    return (int32_t)v;  // the truncated value fits
}

static int32_t clamp32(int64_t v, int32_t low = INT32_MIN, int32_t high = INT32_MAX)
{
    return v < low ? low : v > high ? high : (int32_t)v;
}

// area / extent as IEEE division gives it, without dividing by zero: the
// extent is never negative, and a zero extent gives an infinite ratio of the
// area's sign, or NaN for a zero area.
static double ratio(int64_t area, int64_t extent)
{
    if (extent != 0)
        return (double)area / (double)extent;
    if (area > 0)
        return std::numeric_limits<double>::infinity();
    if (area < 0)
        return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

// --- Bounding box ---

void hp_node_coord_limits(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                          int32_t &min_x, int32_t &max_x, int32_t &min_y, int32_t &max_y)
{
    bool any = false;
    for (const hp_node &n : table) {
        if (n.used != 1)
            continue;
        if (!any) {
            min_x = max_x = n.x;
            min_y = max_y = n.y;
            any = true;
            continue;
        }
        if (n.x < min_x) min_x = n.x;
        if (n.x > max_x) max_x = n.x;
        if (n.y < min_y) min_y = n.y;
        if (n.y > max_y) max_y = n.y;
    }
    // No used entry: start from the first corner, so the box is the corners alone.
    if (!any) {
        min_x = max_x = settings.x1;
        min_y = max_y = settings.y1;
    }
    for (int32_t x : {settings.x1, settings.x2}) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
    }
    for (int32_t y : {settings.y1, settings.y2}) {
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
}

// --- Layout ---

namespace {

// The world-to-client mapping of one paint. All integers are 64-bit so that
// the extents and offsets of any int32 box are exact.
struct layout {
    int64_t mx, my;  // centre of the drawing area
    int64_t tx, ty;  // moves the box's midpoint to 0
    double s;        // uniform scale; finite

    // Screen point for the frame and the arrows: the centre is added before
    // the conversion.
    int32_t X(int32_t x) const { return to_pixel((double)mx + s * (double)(x + tx)); }
    int32_t Y(int32_t y) const { return to_pixel((double)my - s * (double)(y + ty)); }
    pv_point point(int32_t x, int32_t y) const { return {X(x), Y(y)}; }
};

// The drawing area: right of the form's band, which is FORM_BAND pixels
// wide, and MARGIN pixels short of the client's right, top and bottom edges.
enum { FORM_BAND = 300, MARGIN = 10 };

layout make_layout(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                   int32_t client_width, int32_t client_height)
{
    layout l;
    int64_t W = (int64_t)client_width - (FORM_BAND + MARGIN);
    int64_t H = (int64_t)client_height - 2 * MARGIN;
    l.mx = FORM_BAND + W / 2;  // C++ division truncates toward zero: W = -11 gives 295
    l.my = MARGIN + H / 2;

    int32_t min_x, max_x, min_y, max_y;
    hp_node_coord_limits(settings, table, min_x, max_x, min_y, max_y);
    int64_t dx = (int64_t)max_x - min_x;
    int64_t dy = (int64_t)max_y - min_y;
    l.tx = -(dx / 2) - min_x;
    l.ty = -(dy / 2) - min_y;

    double kx = ratio(W, dx);
    double ky = ratio(H, dy);
    // The smaller ratio; on a tie, or when either is NaN, ky.
    double s = ky > kx ? kx : ky;
    // No finite scale: a zero extent met a drawing area of zero or negative
    // size, or both extents are zero. Draw everything on the centre, as a
    // zero-sized area does.
    l.s = std::isfinite(s) ? s : 0.0;
    return l;
}

// First used entry of table whose targetname equals name, or -1. Both names
// are read within their HP_NAME_SIZE bytes.
int find_target(const hp_node (&table)[HP_MAX_NODES], const char (&name)[HP_NAME_SIZE])
{
    for (int i = 0; i < HP_MAX_NODES; i++)
        if (table[i].used == 1 && std::strncmp(table[i].targetname, name, HP_NAME_SIZE) == 0)
            return i;
    return -1;
}

// The head of an arrow from S to E; false when the style draws nothing.
bool arrow_head(pv_point S, pv_point E, const arrow_style &style, pv_point *corner1, pv_point *corner2)
{
    if (style.angle == 0.0f)
        return false;
    double theta = std::atan2((double)((int64_t)E.y - S.y), (double)((int64_t)E.x - S.x));
    double h = 0.5 * (double)style.angle;
    double sin_h = std::sin(h);
    // sin(h) is never 0 for a non-zero double h; the guard only keeps the
    // division defined. A NaN L (non-finite angle) puts both corners on the tip.
    double L = sin_h != 0.0 ? (0.5 * (double)style.width) / sin_h : std::numeric_limits<double>::quiet_NaN();
    // Each product is converted on its own, then subtracted as an integer.
    corner1->x = clamp32((int64_t)E.x - to_pixel(L * std::cos(theta - h)));
    corner1->y = clamp32((int64_t)E.y - to_pixel(L * std::sin(theta - h)));
    corner2->x = clamp32((int64_t)E.x - to_pixel(L * std::cos(theta + h)));
    corner2->y = clamp32((int64_t)E.y - to_pixel(L * std::sin(theta + h)));
    return true;
}

// The frame runs from the smaller to the larger corner on each axis; the
// larger y is the top. A negative scale inverts it.
pv_rect frame_of(const layout &l, const hp_settings &settings)
{
    pv_rect f;
    f.left = l.X(settings.x1 < settings.x2 ? settings.x1 : settings.x2);
    f.right = l.X(settings.x1 < settings.x2 ? settings.x2 : settings.x1);
    f.bottom = l.Y(settings.y1 < settings.y2 ? settings.y1 : settings.y2);
    f.top = l.Y(settings.y1 < settings.y2 ? settings.y2 : settings.y1);
    return f;
}

} // namespace

// --- Preview ---

void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style,
                      pv_geometry *out)
{
    layout l = make_layout(settings, table, client_width, client_height);

    pv_rect &f = out->frame;
    f = frame_of(l, settings);
    out->frame_drawn = f.right > f.left && f.bottom > f.top;

    // Circles convert the scaled offset on its own and add the centre after,
    // so a circle's centre may lie one pixel from its node's arrow ends.
    out->circle_count = 0;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &n = table[i];
        if (n.used != 1)
            continue;
        int64_t a = to_pixel(l.s * (double)(n.x + l.tx));
        int64_t b = to_pixel(l.s * (double)(n.y + l.ty));
        int32_t cx = clamp32(l.mx + a, INT32_MIN + 5, INT32_MAX - 5);
        int32_t cy = clamp32(l.my - b, INT32_MIN + 5, INT32_MAX - 5);
        pv_circle &c = out->circles[out->circle_count++];
        c.node = i;
        c.box = {cx - 5, cy - 5, cx + 5, cy + 5};
    }

    out->arrow_count = 0;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &n = table[i];
        if (n.used != 1 || n.target[0] == '\0')
            continue;
        int t = find_target(table, n.target);
        if (t < 0)
            continue;
        pv_arrow &a = out->arrows[out->arrow_count];
        a.node = i;
        a.target = t;
        a.from = l.point(n.x, n.y);
        a.to = l.point(table[t].x, table[t].y);
        if (arrow_head(a.from, a.to, style, &a.corner1, &a.corner2))
            out->arrow_count++;
    }
}

// --- Level ---

namespace {

struct pixel_xy {
    double x, y;
};

// Keeps the part of the convex polygon in on the side of an axis line where
// coordinate axis (0 x, 1 y) is >= limit (sign 1) or <= limit (sign -1).
void clip_axis(std::vector<pixel_xy> &in, std::vector<pixel_xy> &out, int axis, double limit, double sign)
{
    out.clear();
    size_t n = in.size();
    for (size_t i = 0; i < n; i++) {
        const pixel_xy &a = in[i], &b = in[i + 1 == n ? 0 : i + 1];
        double da = sign * ((axis == 0 ? a.x : a.y) - limit);
        double db = sign * ((axis == 0 ? b.x : b.y) - limit);
        if (da >= 0)
            out.push_back(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
            double t = da / (da - db);
            pixel_xy m = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            // The crossing lies on the line itself, not a rounding off it.
            (axis == 0 ? m.x : m.y) = limit;
            out.push_back(m);
        }
    }
    in.swap(out);
}

} // namespace

// --- Level: polygons hidden under taller ones ---
//
// The test works on pixel cells: cell (x, y) is the square [x, x + 1] x
// [y, y + 1] between integer pixel points. Walking from the last polygon
// (drawn on top) down, a cell is marked covered when one kept polygon
// holds the whole square: a browser then paints it fully opaque with that
// polygon and GDI fills or outlines all of it. A polygon is left out only
// when every cell of its footprint is covered. The footprint is every cell
// its area touches, widened by one cell on each side: GDI's one-pixel
// outline lies up to a pixel right of and below the area, and a browser's
// anti-aliased edge touches the cells an edge passes through. A cell that
// two polygons cover only together (meeting along an edge) is not covered:
// a browser blends both edges there and may show a seam of what lies below,
// so what lies below is kept. Only convex polygons mark cells (truncation
// may bend a tiny one); every polygon's footprint is tested.

namespace {

// Frames of more cells than this are drawn without the test, so that its
// raster (one bit per cell) stays under 2 MB.
const int64_t CULL_MAX_CELLS = (int64_t)1 << 24;

int64_t floor_div(int64_t n, int64_t d)  // d > 0
{
    int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t ceil_div(int64_t n, int64_t d)  // d > 0
{
    int64_t q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

// Where the edges of a polygon meet the line y = t, in exact integers:
// the floor of the leftmost meeting and the ceiling of the rightmost (the
// polygon's reach), and the ceiling of the leftmost and the floor of the
// rightmost (for a convex polygon, the integer points inside).
struct row_cut {
    int64_t floor_lo, ceil_hi, ceil_lo, floor_hi;
};

row_cut cut_at(const pv_point *p, uint32_t n, int64_t t)
{
    row_cut c = {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
    auto take = [&c](int64_t f, int64_t e) {
        if (f < c.floor_lo) c.floor_lo = f;
        if (e > c.ceil_hi) c.ceil_hi = e;
        if (e < c.ceil_lo) c.ceil_lo = e;
        if (f > c.floor_hi) c.floor_hi = f;
    };
    for (uint32_t i = 0; i < n; i++) {
        const pv_point &a = p[i], &b = p[i + 1 == n ? 0 : i + 1];
        int64_t ay = a.y, by = b.y;
        if (ay == by) {
            if (ay == t) {
                take(a.x, a.x);
                take(b.x, b.x);
            }
            continue;
        }
        if (t < (ay < by ? ay : by) || t > (ay < by ? by : ay))
            continue;
        int64_t num = (t - ay) * ((int64_t)b.x - a.x), den = by - ay;
        if (den < 0) {
            num = -num;
            den = -den;
        }
        take(a.x + floor_div(num, den), a.x + ceil_div(num, den));
    }
    return c;
}

// Convex (collinear points allowed) and winding once: every turn the same
// way, no edge turning straight back, and the x and y directions each
// changing sign at most twice around the polygon.
bool is_convex(const pv_point *p, uint32_t n)
{
    int turn = 0, x_changes = 0, y_changes = 0, first_dx = 0, first_dy = 0, last_dx = 0, last_dy = 0;
    for (uint32_t i = 0; i < n; i++) {
        const pv_point &a = p[i], &b = p[(i + 1) % n], &c = p[(i + 2) % n];
        int64_t ux = (int64_t)b.x - a.x, uy = (int64_t)b.y - a.y, vx = (int64_t)c.x - b.x, vy = (int64_t)c.y - b.y;
        int64_t cross = ux * vy - uy * vx;
        if (cross == 0 && ux * vx + uy * vy < 0)
            return false;
        if (cross != 0) {
            int s = cross > 0 ? 1 : -1;
            if (turn != 0 && s != turn)
                return false;
            turn = s;
        }
        int dx = ux > 0 ? 1 : ux < 0 ? -1 : 0, dy = uy > 0 ? 1 : uy < 0 ? -1 : 0;
        if (dx) {
            x_changes += last_dx && dx != last_dx;
            first_dx = first_dx ? first_dx : dx;
            last_dx = dx;
        }
        if (dy) {
            y_changes += last_dy && dy != last_dy;
            first_dy = first_dy ? first_dy : dy;
            last_dy = dy;
        }
    }
    x_changes += first_dx && first_dx != last_dx;
    y_changes += first_dy && first_dy != last_dy;
    return turn != 0 && x_changes <= 2 && y_changes <= 2;
}

// One bit per cell of the frame's rectangle of pixels, set when covered.
struct coverage {
    int64_t left, top, width, height;
    size_t words;  // per row
    std::vector<uint64_t> bits;

    coverage(const pv_rect &f)
        : left(f.left), top(f.top), width((int64_t)f.right - f.left + 1), height((int64_t)f.bottom - f.top + 1),
          words((size_t)((width + 63) / 64)), bits(words * (size_t)height, 0)
    {
    }

    // Cells from x0 to x1 of row y, both included, cut to the raster; the
    // frame's outside is never painted (the window copies only the frame,
    // and the clipped polygons end at its edges).
    bool clip(int64_t y, int64_t &x0, int64_t &x1) const
    {
        x0 = x0 < left ? 0 : x0 - left;
        x1 = x1 - left >= width ? width - 1 : x1 - left;
        return y >= top && y - top < height && x0 <= x1;
    }

    bool all_set(int64_t y, int64_t x0, int64_t x1) const
    {
        if (!clip(y, x0, x1))
            return true;
        const uint64_t *row = &bits[(size_t)(y - top) * words];
        for (int64_t x = x0; x <= x1;) {
            size_t w = (size_t)(x >> 6);
            int64_t end = ((int64_t)w << 6) + 63 < x1 ? ((int64_t)w << 6) + 63 : x1;
            uint64_t mask = (~0ull >> (63 - (end - x))) << (x & 63);
            if ((row[w] & mask) != mask)
                return false;
            x = end + 1;
        }
        return true;
    }

    void set(int64_t y, int64_t x0, int64_t x1)
    {
        if (!clip(y, x0, x1))
            return;
        uint64_t *row = &bits[(size_t)(y - top) * words];
        for (int64_t x = x0; x <= x1;) {
            size_t w = (size_t)(x >> 6);
            int64_t end = ((int64_t)w << 6) + 63 < x1 ? ((int64_t)w << 6) + 63 : x1;
            row[w] |= (~0ull >> (63 - (end - x))) << (x & 63);
            x = end + 1;
        }
    }
};

// Whether some cell of the polygon's footprint is not yet covered; if so,
// and the polygon is convex, marks the cells it holds whole.
bool stays_visible(coverage &cover, const pv_point *p, uint32_t n, std::vector<row_cut> &cuts)
{
    int64_t y0 = INT64_MAX, y1 = INT64_MIN, x0 = INT64_MAX, x1 = INT64_MIN;
    for (uint32_t i = 0; i < n; i++) {
        y0 = p[i].y < y0 ? p[i].y : y0;
        y1 = p[i].y > y1 ? p[i].y : y1;
        x0 = p[i].x < x0 ? p[i].x : x0;
        x1 = p[i].x > x1 ? p[i].x : x1;
    }
    if (y0 == y1) {
        // Flat after truncation: GDI still draws its outline. Its bounding
        // cells, widened, are the footprint; it covers nothing.
        for (int64_t y = y0 - 1; y <= y1 + 1; y++)
            if (!cover.all_set(y, x0 - 1, x1 + 1))
                return true;
        return false;
    }
    cuts.clear();
    for (int64_t t = y0; t <= y1; t++)
        cuts.push_back(cut_at(p, n, t));
    // Cell row y lies between lines y and y + 1: the polygon's reach there
    // is the wider of the two cuts (edges are straight across a row, as
    // every corner is on an integer line).
    bool visible = false;
    for (int64_t y = y0 - 1; y <= y1 && !visible; y++) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int64_t r = y - 1; r <= y + 1; r++) {  // the row and its neighbours, for the margin
            if (r < y0 || r >= y1)
                continue;
            const row_cut &a = cuts[(size_t)(r - y0)], &b = cuts[(size_t)(r - y0 + 1)];
            lo = std::min(lo, std::min(a.floor_lo, b.floor_lo));
            hi = std::max(hi, std::max(a.ceil_hi, b.ceil_hi) - 1);
        }
        // A polygon no wider than a line has hi = lo - 1: the margin still
        // holds the column GDI outlines.
        if (lo != INT64_MAX)
            visible = !cover.all_set(y, lo - 1, hi + 1);
    }
    if (!visible || !is_convex(p, n))
        return visible;
    // The square of cell (x, y) is inside a convex polygon when its four
    // corners are: x and x + 1 lie within both cuts of lines y and y + 1.
    for (int64_t y = y0; y < y1; y++) {
        const row_cut &a = cuts[(size_t)(y - y0)], &b = cuts[(size_t)(y - y0 + 1)];
        cover.set(y, std::max(a.ceil_lo, b.ceil_lo), std::min(a.floor_hi, b.floor_hi) - 1);
    }
    return true;
}

} // namespace

// Leaves out of level the polygons that taller ones hide completely within
// frame f, keeping the order of the rest.
static void drop_hidden(const pv_rect &f, pv_level *level)
{
    const int64_t width = (int64_t)f.right - f.left + 1, height = (int64_t)f.bottom - f.top + 1;
    if (width > CULL_MAX_CELLS || height > CULL_MAX_CELLS || width * height > CULL_MAX_CELLS)
        return;
    coverage cover(f);
    std::vector<row_cut> cuts;
    std::vector<bool> keep(level->polygons.size());
    size_t kept = 0;
    for (size_t i = level->polygons.size(); i-- > 0;) {
        const pv_level_polygon &p = level->polygons[i];
        keep[i] = stays_visible(cover, &level->points[p.first], p.count, cuts);
        kept += keep[i];
    }
    level->hidden = level->polygons.size() - kept;
    if (level->hidden == 0)
        return;
    // Compact in place: pixels and polygons only move toward the front.
    size_t points = 0, polygons = 0;
    for (size_t i = 0; i < level->polygons.size(); i++) {
        if (!keep[i])
            continue;
        pv_level_polygon p = level->polygons[i];
        std::copy(level->points.begin() + (std::ptrdiff_t)p.first,
                  level->points.begin() + (std::ptrdiff_t)(p.first + p.count),
                  level->points.begin() + (std::ptrdiff_t)points);
        p.first = points;
        points += p.count;
        level->polygons[polygons++] = p;
    }
    level->points.resize(points);
    level->polygons.resize(polygons);
}

void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const lv_top_view &view, pv_level *out, bool leave_out_hidden)
{
    out->points.clear();
    out->polygons.clear();
    out->hidden = 0;
    layout l = make_layout(settings, table, client_width, client_height);
    pv_rect f = frame_of(l, settings);
    if (!(f.right > f.left && f.bottom > f.top))
        return;
    const double mx = (double)l.mx, my = (double)l.my, tx = (double)l.tx, ty = (double)l.ty;
    // The scale is finite and positive here (a drawn frame needs both), so
    // bounds map to bounds and the y flip swaps top and bottom.
    auto px = [&](double x) { return mx + l.s * (x + tx); };
    auto py = [&](double y) { return my - l.s * (y + ty); };

    std::vector<pixel_xy> poly, scratch;
    for (const lv_outline &o : view.outlines) {
        if (o.count < 3 || o.first > view.points.size() || view.points.size() - o.first < o.count)
            continue;
        if (!std::isfinite(px(o.min_x)) || !std::isfinite(px(o.max_x)) || !std::isfinite(py(o.min_y)) ||
            !std::isfinite(py(o.max_y)))
            continue;
        if (px(o.max_x) < f.left || px(o.min_x) > f.right || py(o.min_y) < f.top || py(o.max_y) > f.bottom)
            continue;
        poly.clear();
        for (uint32_t i = 0; i < o.count; i++) {
            const lv_point2 &p = view.points[o.first + i];
            poly.push_back({px(p.x), py(p.y)});
        }
        clip_axis(poly, scratch, 0, (double)f.left, 1);
        clip_axis(poly, scratch, 0, (double)f.right, -1);
        clip_axis(poly, scratch, 1, (double)f.top, 1);
        clip_axis(poly, scratch, 1, (double)f.bottom, -1);
        if (poly.size() < 3)
            continue;
        double twice_area = 0;
        for (size_t i = 0; i < poly.size(); i++) {
            const pixel_xy &a = poly[i], &b = poly[i + 1 == poly.size() ? 0 : i + 1];
            twice_area += a.x * b.y - b.x * a.y;
        }
        if (!(std::fabs(twice_area) >= 1.0))  // under half a square pixel
            continue;
        pv_level_polygon polygon = {out->points.size(), 0, o.grey};
        for (const pixel_xy &p : poly) {
            pv_point q = {to_pixel(p.x), to_pixel(p.y)};
            if (polygon.count > 0) {
                const pv_point &last = out->points.back();
                if (last.x == q.x && last.y == q.y)
                    continue;
            }
            out->points.push_back(q);
            polygon.count++;
        }
        while (polygon.count > 1 && out->points.back().x == out->points[polygon.first].x &&
               out->points.back().y == out->points[polygon.first].y) {
            out->points.pop_back();
            polygon.count--;
        }
        if (polygon.count < 3) {
            out->points.resize(polygon.first);
            continue;
        }
        out->polygons.push_back(polygon);
    }
    if (leave_out_hidden)
        drop_hidden(f, out);
}
