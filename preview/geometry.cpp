// The preview's geometry: box, scale and every pixel of the frame, circles,
// arrows and level polygons, computed exactly as the editor's painting does it. Called by
// the editor's paint routine and by the command line's SVG writer; it only
// reads its arguments and fills the result record.
#include "preview/geometry.h"

#include <cmath>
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

void hp_node_coord_limits(int32_t &min_x, int32_t &max_x, int32_t &min_y, int32_t &max_y)
{
    hp_node_coord_limits(hp, nodes, min_x, max_x, min_y, max_y);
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

void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const lv_top_view &view, pv_level *out)
{
    out->points.clear();
    out->polygons.clear();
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
}
