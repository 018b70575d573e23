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

// The drawing area: right of the form's band, which is FORM_BAND pixels
// wide, and MARGIN pixels short of the client's right, top and bottom edges.
enum { FORM_BAND = 300, MARGIN = 10 };

pv_transform preview_transform(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                               int32_t client_width, int32_t client_height, const pv_view &view)
{
    pv_transform t;
    int64_t W = (int64_t)client_width - (FORM_BAND + MARGIN);
    int64_t H = (int64_t)client_height - 2 * MARGIN;
    t.mx = FORM_BAND + W / 2;  // C++ division truncates toward zero: W = -11 gives 295
    t.my = MARGIN + H / 2;

    int32_t min_x, max_x, min_y, max_y;
    hp_node_coord_limits(settings, table, min_x, max_x, min_y, max_y);
    int64_t dx = (int64_t)max_x - min_x;
    int64_t dy = (int64_t)max_y - min_y;
    t.tx = -(dx / 2) - min_x;
    t.ty = -(dy / 2) - min_y;

    double kx = ratio(W, dx);
    double ky = ratio(H, dy);
    // The smaller ratio; on a tie, or when either is NaN, ky.
    double s = ky > kx ? kx : ky;
    // No finite scale: a zero extent met a drawing area of zero or negative
    // size, or both extents are zero. Draw everything on the centre, as a
    // zero-sized area does.
    t.fit = std::isfinite(s) ? s : 0.0;
    t.view = view;
    // A view that is not finite, or zooms beyond the limits, is taken in
    // part: the picture stays defined for any input.
    const double lowest = std::ldexp(1.0, PV_ZOOM_MIN_LOG2), highest = std::ldexp(1.0, PV_ZOOM_MAX_LOG2);
    if (!(t.view.zoom >= lowest))
        t.view.zoom = lowest;
    if (t.view.zoom > highest)
        t.view.zoom = highest;
    if (!std::isfinite(t.view.pan_x))
        t.view.pan_x = 0;
    if (!std::isfinite(t.view.pan_y))
        t.view.pan_y = 0;
    return t;
}

bool pv_is_fit(const pv_view &view)
{
    return view.zoom == 1.0 && view.pan_x == 0.0 && view.pan_y == 0.0;
}

double pv_scale(const pv_transform &t)
{
    return t.fit * t.view.zoom;
}

double pv_pixel_x(const pv_transform &t, double x)
{
    return ((double)t.mx + t.view.pan_x) + pv_scale(t) * (x + (double)t.tx);
}

double pv_pixel_y(const pv_transform &t, double y)
{
    return ((double)t.my + t.view.pan_y) - pv_scale(t) * (y + (double)t.ty);
}

// At the fit, circles convert the scaled offset on its own and add the
// centre after, so a circle's centre may lie one pixel from its node's
// arrow ends. In any other view a circle is centred on its node's pixel, so
// that a pan by whole pixels moves circles and arrows alike.
pv_point pv_circle_centre(const pv_transform &t, double x, double y)
{
    if (!pv_is_fit(t.view))
        return {clamp32(to_pixel(pv_pixel_x(t, x)), INT32_MIN + 5, INT32_MAX - 5),
                clamp32(to_pixel(pv_pixel_y(t, y)), INT32_MIN + 5, INT32_MAX - 5)};
    int64_t a = to_pixel(pv_scale(t) * (x + (double)t.tx));
    int64_t b = to_pixel(pv_scale(t) * (y + (double)t.ty));
    return {clamp32(t.mx + a, INT32_MIN + 5, INT32_MAX - 5), clamp32(t.my - b, INT32_MIN + 5, INT32_MAX - 5)};
}

lv_point2 pv_world_at(const pv_transform &t, double px, double py)
{
    double s = pv_scale(t);
    if (s == 0)
        return {-(double)t.tx, -(double)t.ty};
    return {(px - ((double)t.mx + t.view.pan_x)) / s - (double)t.tx,
            (((double)t.my + t.view.pan_y) - py) / s - (double)t.ty};
}

pv_rect preview_area(int32_t client_width, int32_t client_height)
{
    return {FORM_BAND, 0, client_width > FORM_BAND ? client_width : FORM_BAND, client_height > 0 ? client_height : 0};
}

pv_view pv_zoom_about(const pv_transform &t, int steps, double px, double py)
{
    pv_view v = t.view;
    int now = 0;
    std::frexp(v.zoom, &now);
    now -= 1;  // zoom = 2^now for the powers of two a view holds
    long target = (long)now + steps;
    if (target < PV_ZOOM_MIN_LOG2)
        target = PV_ZOOM_MIN_LOG2;
    if (target > PV_ZOOM_MAX_LOG2)
        target = PV_ZOOM_MAX_LOG2;
    double zoom = std::ldexp(1.0, (int)target);
    double f = zoom / v.zoom;
    // The world point at (px, py) keeps its place: with u = px - mx, the
    // point's offset u - pan grows by f, so the new pan is u - f (u - pan).
    double u = px - (double)t.mx, w = py - (double)t.my;
    v.pan_x = u - f * (u - v.pan_x);
    v.pan_y = w - f * (w - v.pan_y);
    v.zoom = zoom;
    return v;
}

pv_view pv_pan(const pv_view &view, double dx, double dy)
{
    pv_view v = view;
    v.pan_x += dx;
    v.pan_y += dy;
    return v;
}

pv_view pv_bring_into_view(const pv_transform &t, double x, double y, const pv_rect &area, int32_t margin)
{
    double px = pv_pixel_x(t, x), py = pv_pixel_y(t, y);
    if (px >= (double)area.left + margin && px < (double)area.right - margin && py >= (double)area.top + margin &&
        py < (double)area.bottom - margin)
        return t.view;
    // Whole pixels, so that the picture only moves.
    double cx = ((double)area.left + area.right) / 2, cy = ((double)area.top + area.bottom) / 2;
    return pv_pan(t.view, std::trunc(cx - px), std::trunc(cy - py));
}

// Liang and Barsky: the segment (x0, y0) + u (dx, dy), u from 0 to 1,
// against each edge of the box in turn. False when none of it lies within;
// else [*u0, *u1] is the part that does.
static bool clip_parameters(double x0, double y0, double dx, double dy, double left, double top, double right,
                            double bottom, double *u0, double *u1)
{
    *u0 = 0, *u1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double u = q[i] / p[i];
        if (p[i] < 0) {
            if (u > *u1)
                return false;
            if (u > *u0)
                *u0 = u;
        } else {
            if (u < *u0)
                return false;
            if (u < *u1)
                *u1 = u;
        }
    }
    return true;
}

bool pv_clip_segment(pv_point *a, pv_point *b, const pv_rect &r)
{
    double x0 = a->x, y0 = a->y, dx = (double)b->x - a->x, dy = (double)b->y - a->y;
    double u0, u1;
    if (!clip_parameters(x0, y0, dx, dy, r.left, r.top, r.right, r.bottom, &u0, &u1))
        return false;
    pv_point na = *a, nb = *b;
    if (u0 > 0)
        na = {to_pixel(x0 + u0 * dx), to_pixel(y0 + u0 * dy)};
    if (u1 < 1)
        nb = {to_pixel(x0 + u1 * dx), to_pixel(y0 + u1 * dy)};
    *a = na;
    *b = nb;
    return true;
}

namespace {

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

// A world point's pixel for the frame, the arrows and the level: the
// centre is added before the conversion.
pv_point point_of(const pv_transform &t, int32_t x, int32_t y)
{
    return {to_pixel(pv_pixel_x(t, x)), to_pixel(pv_pixel_y(t, y))};
}

// The frame runs from the smaller to the larger corner on each axis; the
// larger y is the top. A negative scale inverts it.
pv_rect frame_of(const pv_transform &t, const hp_settings &settings)
{
    pv_rect f;
    f.left = to_pixel(pv_pixel_x(t, settings.x1 < settings.x2 ? settings.x1 : settings.x2));
    f.right = to_pixel(pv_pixel_x(t, settings.x1 < settings.x2 ? settings.x2 : settings.x1));
    f.bottom = to_pixel(pv_pixel_y(t, settings.y1 < settings.y2 ? settings.y1 : settings.y2));
    f.top = to_pixel(pv_pixel_y(t, settings.y1 < settings.y2 ? settings.y2 : settings.y1));
    return f;
}

} // namespace

pv_rect pv_frame(const pv_transform &t, const hp_settings &settings)
{
    return frame_of(t, settings);
}

// --- Preview ---

void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style,
                      pv_geometry *out)
{
    preview_geometry(settings, table, client_width, client_height, style, pv_fit, out);
}

void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style, const pv_view &view,
                      pv_geometry *out)
{
    pv_transform t = preview_transform(settings, table, client_width, client_height, view);

    pv_rect &f = out->frame;
    f = frame_of(t, settings);
    out->frame_drawn = f.right > f.left && f.bottom > f.top;

    out->circle_count = 0;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &n = table[i];
        if (n.used != 1)
            continue;
        pv_point centre = pv_circle_centre(t, n.x, n.y);
        pv_circle &c = out->circles[out->circle_count++];
        c.node = i;
        c.box = {centre.x - 5, centre.y - 5, centre.x + 5, centre.y + 5};
    }

    out->arrow_count = 0;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &n = table[i];
        if (n.used != 1 || n.target[0] == '\0')
            continue;
        int target = find_target(table, n.target);
        if (target < 0)
            continue;
        pv_arrow &a = out->arrows[out->arrow_count];
        a.node = i;
        a.target = target;
        a.from = point_of(t, n.x, n.y);
        a.to = point_of(t, table[target].x, table[target].y);
        if (arrow_head(a.from, a.to, style, &a.corner1, &a.corner2))
            out->arrow_count++;
    }
}

int preview_nodes_at(const pv_geometry &g, int32_t x, int32_t y, int *found, int max)
{
    int n = 0;
    for (int i = g.circle_count - 1; i >= 0 && n < max; i--) {
        const pv_rect &b = g.circles[i].box;
        int64_t dx = (int64_t)x - (b.left + 5), dy = (int64_t)y - (b.top + 5);
        if (dx * dx + dy * dy <= 36)
            found[n++] = g.circles[i].node;
    }
    return n;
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

namespace {

// Appends the outline o of top, clipped to clip (edges included), to out as
// a pixel polygon of the given grey, unless too little of it stays.
void add_clipped(const pv_transform &t, const lv_top_view &top, const lv_outline &o, const pv_rect &clip,
                 unsigned char grey, pv_level *out, std::vector<pixel_xy> &poly, std::vector<pixel_xy> &scratch)
{
    poly.clear();
    for (uint32_t i = 0; i < o.count; i++) {
        const lv_point2 &p = top.points[o.first + i];
        poly.push_back({pv_pixel_x(t, p.x), pv_pixel_y(t, p.y)});
    }
    clip_axis(poly, scratch, 0, (double)clip.left, 1);
    clip_axis(poly, scratch, 0, (double)clip.right, -1);
    clip_axis(poly, scratch, 1, (double)clip.top, 1);
    clip_axis(poly, scratch, 1, (double)clip.bottom, -1);
    if (poly.size() < 3)
        return;
    double twice_area = 0;
    for (size_t i = 0; i < poly.size(); i++) {
        const pixel_xy &a = poly[i], &b = poly[i + 1 == poly.size() ? 0 : i + 1];
        twice_area += a.x * b.y - b.x * a.y;
    }
    if (!(std::fabs(twice_area) >= 1.0))  // under half a square pixel
        return;
    pv_level_polygon polygon = {out->points.size(), 0, grey};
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
        return;
    }
    out->polygons.push_back(polygon);
}

void clear(pv_level *level)
{
    if (!level)
        return;
    level->points.clear();
    level->polygons.clear();
    level->hidden = 0;
}

// Both layers of the level for transform t; a null layer is not wanted.
// clip_inside_to_area: the inside layer is also clipped to the preview
// area (every view but the fit).
void level_layers(const pv_transform &t, const hp_settings &settings, const pv_rect &area, bool clip_inside_to_area,
                  const lv_top_view &top, pv_level *inside, pv_level *outside, bool leave_out_hidden)
{
    clear(inside);
    clear(outside);
    const pv_rect f = frame_of(t, settings);
    if (!(f.right > f.left && f.bottom > f.top))
        return;
    pv_rect in = f;
    if (clip_inside_to_area) {
        in.left = std::max(in.left, area.left);
        in.top = std::max(in.top, area.top);
        in.right = std::min(in.right, area.right);
        in.bottom = std::min(in.bottom, area.bottom);
    }
    const bool inside_wanted = inside && in.right > in.left && in.bottom > in.top;
    const bool outside_wanted = outside && area.right > area.left && area.bottom > area.top;
    // The scale is finite and positive here (a drawn frame needs both), so
    // bounds map to bounds and the y flip swaps top and bottom.
    std::vector<pixel_xy> poly, scratch;
    for (const lv_outline &o : top.outlines) {
        if (o.count < 3 || o.first > top.points.size() || top.points.size() - o.first < o.count)
            continue;
        const double left = pv_pixel_x(t, o.min_x), right = pv_pixel_x(t, o.max_x);
        const double upper = pv_pixel_y(t, o.max_y), lower = pv_pixel_y(t, o.min_y);
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(upper) || !std::isfinite(lower))
            continue;
        if (inside_wanted && !(right < in.left || left > in.right || lower < in.top || upper > in.bottom))
            add_clipped(t, top, o, in, o.grey, inside, poly, scratch);
        // Pixels convert toward zero: a bound short of the next pixel line
        // still lands on the frame's last column or row.
        const bool on_frame =
            left >= f.left && right < f.right + 1.0 && upper >= f.top && lower < f.bottom + 1.0 && f.right >= 0 &&
            f.bottom >= 0;
        if (outside_wanted && !on_frame &&
            !(right < area.left || left > area.right || lower < area.top || upper > area.bottom))
            add_clipped(t, top, o, area, pv_pale_grey(o.grey), outside, poly, scratch);
    }
    if (leave_out_hidden && inside_wanted)
        drop_hidden(in, inside);
    if (leave_out_hidden && outside_wanted)
        drop_hidden(area, outside);
}

} // namespace

unsigned char pv_pale_grey(unsigned char grey)
{
    return (unsigned char)(grey + (240 - grey) / 2);
}

void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const lv_top_view &view, pv_level *out, bool leave_out_hidden)
{
    pv_transform t = preview_transform(settings, table, client_width, client_height, pv_fit);
    level_layers(t, settings, preview_area(client_width, client_height), false, view, out, nullptr,
                 leave_out_hidden);
}

void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const pv_view &view, const lv_top_view &top, pv_level *inside,
                   pv_level *outside, bool leave_out_hidden)
{
    pv_transform t = preview_transform(settings, table, client_width, client_height, view);
    level_layers(t, settings, preview_area(client_width, client_height), !pv_is_fit(t.view), top, inside, outside,
                 leave_out_hidden);
}

void preview_level_layers(const pv_transform &t, const hp_settings &settings, const pv_rect &area,
                          const lv_top_view &top, pv_level *inside, pv_level *outside)
{
    level_layers(t, settings, area, true, top, inside, outside, true);
}

// --- The level's current path ---

void preview_current_path(const pv_transform &t, const pv_rect &area, const current_path &path, pv_current *out)
{
    out->circles.clear();
    out->links.clear();
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    const int64_t r = PV_CURRENT_RADIUS;
    for (size_t k = 0; k < path.nodes.size(); k++) {
        const check_entity &e = path.nodes[k];
        if (!e.has_origin || !std::isfinite(pv_pixel_x(t, e.x)) || !std::isfinite(pv_pixel_y(t, e.y)))
            continue;
        pv_point c = pv_circle_centre(t, e.x, e.y);
        if ((int64_t)c.x + r < area.left || (int64_t)c.x - r >= area.right || (int64_t)c.y + r < area.top ||
            (int64_t)c.y - r >= area.bottom)
            continue;
        out->circles.push_back({k, c});
    }
    // Clipped before the pixels are cut to whole ones, so that a link to a
    // node far outside keeps its direction.
    const double left = area.left, top = area.top, right = area.right - 1.0, bottom = area.bottom - 1.0;
    for (const std::pair<size_t, size_t> &link : path.links) {
        if (link.first >= path.nodes.size() || link.second >= path.nodes.size())
            continue;
        const check_entity &a = path.nodes[link.first], &b = path.nodes[link.second];
        if (!a.has_origin || !b.has_origin)
            continue;
        double x0 = pv_pixel_x(t, a.x), y0 = pv_pixel_y(t, a.y), x1 = pv_pixel_x(t, b.x), y1 = pv_pixel_y(t, b.y);
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        double dx = x1 - x0, dy = y1 - y0, u0, u1;
        if (!std::isfinite(dx) || !std::isfinite(dy) ||
            !clip_parameters(x0, y0, dx, dy, left, top, right, bottom, &u0, &u1))
            continue;
        out->links.push_back({link.first, link.second, {to_pixel(x0 + u0 * dx), to_pixel(y0 + u0 * dy)},
                              {to_pixel(x0 + u1 * dx), to_pixel(y0 + u1 * dy)}});
    }
}
