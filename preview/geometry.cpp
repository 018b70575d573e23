// The preview's geometry: box, scale and every pixel of the frame, circles
// and arrows, computed exactly as the editor's painting does it. Called by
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

layout make_layout(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                   int32_t client_width, int32_t client_height)
{
    layout l;
    int64_t W = (int64_t)client_width - 310;  // less the form's band and the margins
    int64_t H = (int64_t)client_height - 20;
    l.mx = 300 + W / 2;  // C++ division truncates toward zero: W = -11 gives 295
    l.my = 10 + H / 2;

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

} // namespace

// --- Preview ---

void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style,
                      pv_geometry *out)
{
    layout l = make_layout(settings, table, client_width, client_height);

    // The frame runs from the smaller to the larger corner on each axis;
    // the larger y is the top. A negative scale inverts it.
    pv_rect &f = out->frame;
    f.left = l.X(settings.x1 < settings.x2 ? settings.x1 : settings.x2);
    f.right = l.X(settings.x1 < settings.x2 ? settings.x2 : settings.x1);
    f.bottom = l.Y(settings.y1 < settings.y2 ? settings.y1 : settings.y2);
    f.top = l.Y(settings.y1 < settings.y2 ? settings.y2 : settings.y1);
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
