// Builds the top view of placed brushes and patches: hulls of transformed
// points, sorted by top height, with the grey of each. Called by the level
// loaders of the editor and the preview command and by the tests; reads
// only its arguments.
#include "level/top_view.h"

#include <algorithm>
#include <cmath>

namespace {

const double same_point = 1e-6;

lv_vec3 apply(const lv_transform &t, const lv_vec3 &p)
{
    const double(*m)[4] = t.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

double turn(const lv_point2 &o, const lv_point2 &a, const lv_point2 &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The hull of points[0, n) sorted by x then y, written to hull (room for
// 2 n + 1 points): counter-clockwise, from the leftmost of the lowest points,
// near-equal points merged. Returns its size. points is reordered.
size_t sorted_hull(lv_point2 *points, size_t n, lv_point2 *hull)
{
    std::sort(points, points + n, [](const lv_point2 &a, const lv_point2 &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // Near-equal points: within the sort they may be apart by points whose x
    // lies in between, so look back over the x window.
    size_t unique = 0;
    for (size_t i = 0; i < n; i++) {
        const lv_point2 p = points[i];
        bool known = false;
        for (size_t k = unique; k-- > 0 && p.x - points[k].x <= same_point;)
            if (std::fabs(p.y - points[k].y) <= same_point) {
                known = true;
                break;
            }
        if (!known)
            points[unique++] = p;
    }
    n = unique;
    if (n < 3) {
        std::copy(points, points + n, hull);
        return n;
    }
    // Andrew's monotone chain: lower hull left to right, upper right to left.
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            k--;
        hull[k++] = points[i];
    }
    for (size_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            k--;
        hull[k++] = points[i];
    }
    k--;  // the last point repeats the first
    if (k < 3)
        return k;
    // Start at the lowest point, leftmost among those level with it; level
    // within same_point, so rounding in a placement does not move the start.
    double lowest = hull[0].y;
    for (size_t i = 0; i < k; i++)
        lowest = std::min(lowest, hull[i].y);
    size_t start = k;
    for (size_t i = 0; i < k; i++)
        if (hull[i].y <= lowest + same_point && (start == k || hull[i].x < hull[start].x))
            start = i;
    std::rotate(hull, hull + start, hull + k);
    return k;
}

// Turns the points appended to view->points from index base on into one
// outline (their hull); drops them when it has no area. No heap use beyond
// view->points for shapes of up to 64 points.
bool add_outline(lv_top_view *view, size_t base, double top)
{
    std::vector<lv_point2> &all = view->points;
    size_t n = all.size() - base;
    lv_point2 small[2 * 64 + 1];
    std::vector<lv_point2> large;
    lv_point2 *hull = small;
    if (n > 64) {
        large.resize(2 * n + 1);
        hull = large.data();
    }
    size_t k = sorted_hull(all.data() + base, n, hull);
    double area = 0;
    for (size_t i = 0; i < k; i++)
        area += turn(hull[0], hull[i], hull[(i + 1) % k]);
    if (k < 3 || !(area > 0) || !std::isfinite(area) || !std::isfinite(top)) {
        all.resize(base);
        return false;
    }
    lv_outline o;
    o.first = base;
    o.count = (uint32_t)k;
    o.top = top;
    o.min_x = o.max_x = hull[0].x;
    o.min_y = o.max_y = hull[0].y;
    for (size_t i = 0; i < k; i++) {
        all[base + i] = hull[i];
        o.min_x = std::min(o.min_x, hull[i].x);
        o.max_x = std::max(o.max_x, hull[i].x);
        o.min_y = std::min(o.min_y, hull[i].y);
        o.max_y = std::max(o.max_y, hull[i].y);
    }
    all.resize(base + k);
    o.grey = LV_GREY_LOW;
    view->outlines.push_back(o);
    return true;
}

bool finite(const lv_vec3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

int lv_tallest_inside(const lv_top_view &view, double x_lo, double y_lo, double x_hi, double y_hi, double *top)
{
    bool found = false;
    double best = 0;
    const lv_point2 corners[4] = {{x_lo, y_lo}, {x_hi, y_lo}, {x_hi, y_hi}, {x_lo, y_hi}};
    for (const lv_outline &o : view.outlines) {
        if (o.max_x <= x_lo || o.min_x >= x_hi || o.max_y <= y_lo || o.min_y >= y_hi || (found && o.top <= best))
            continue;
        // Two convex shapes share no area when one edge of either has the
        // other wholly on its outer side: the box's edges are its bounds,
        // tested above; the outline's (counter-clockwise) are tested here.
        const lv_point2 *p = view.points.data() + o.first;
        bool apart = false;
        for (uint32_t i = 0; i < o.count && !apart; i++) {
            const lv_point2 &a = p[i], &b = p[i + 1 == o.count ? 0 : i + 1];
            apart = true;
            for (const lv_point2 &c : corners)
                apart = apart && turn(a, b, c) <= 0;
        }
        if (!apart) {
            found = true;
            best = o.top;
        }
    }
    if (found)
        *top = best;
    return found ? 1 : 0;
}

std::vector<lv_point2> lv_convex_hull(std::vector<lv_point2> points)
{
    std::vector<lv_point2> hull(2 * points.size() + 1);
    hull.resize(sorted_hull(points.data(), points.size(), hull.data()));
    return hull;
}

size_t lv_top_view_add(lv_top_view *view, const lv_shape &shape, const lv_transform &placement)
{
    if (!shape.drawn)
        return 0;
    std::vector<lv_point2> &all = view->points;
    const size_t base = all.size();
    if (shape.kind == LV_BRUSH) {
        double top = -INFINITY;
        for (const lv_vec3 &p : shape.points) {
            lv_vec3 w = apply(placement, p);
            if (!finite(w)) {
                all.resize(base);
                return 0;
            }
            all.push_back({w.x, w.y});
            top = std::max(top, w.z);
        }
        return add_outline(view, base, top) ? 1 : 0;
    }
    const size_t rows = (size_t)shape.rows, columns = (size_t)shape.columns;
    if (shape.rows < 2 || shape.columns < 2 || shape.points.size() != rows * columns)
        return 0;
    // Two rows of the placed grid at a time.
    std::vector<lv_vec3> world(2 * columns);
    const size_t outlines_before = view->outlines.size();
    size_t added = 0;
    for (size_t r = 0; r < rows; r++) {
        lv_vec3 *row = &world[(r % 2) * columns], *previous = &world[((r + 1) % 2) * columns];
        for (size_t c = 0; c < columns; c++) {
            row[c] = apply(placement, shape.points[r * columns + c]);
            if (!finite(row[c])) {
                all.resize(base);
                view->outlines.resize(outlines_before);
                return 0;
            }
        }
        if (r == 0)
            continue;
        for (size_t c = 0; c + 1 < columns; c++) {
            const lv_vec3 *cell[4] = {&previous[c], &previous[c + 1], &row[c + 1], &row[c]};
            size_t at = all.size();
            double top = -INFINITY;
            for (const lv_vec3 *p : cell) {
                all.push_back({p->x, p->y});
                top = std::max(top, p->z);
            }
            added += add_outline(view, at, top) ? 1 : 0;
        }
    }
    return added;
}

unsigned char lv_grey(double top, double low, double high)
{
    if (!(high > low))
        return LV_GREY_LOW;
    double f = (top - low) / (high - low);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return (unsigned char)(LV_GREY_LOW - (int)std::lround(f * (LV_GREY_LOW - LV_GREY_HIGH)));
}

void lv_top_view_finish(lv_top_view *view)
{
    std::stable_sort(view->outlines.begin(), view->outlines.end(),
                     [](const lv_outline &a, const lv_outline &b) { return a.top < b.top; });
    if (view->outlines.empty()) {
        view->low = view->high = 0;
        return;
    }
    view->low = view->outlines.front().top;
    view->high = view->outlines.back().top;
    for (lv_outline &o : view->outlines)
        o.grey = lv_grey(o.top, view->low, view->high);
}

int lv_top_beneath(const lv_top_view &view, double x, double y, double *top)
{
    bool found = false;
    double best = 0;
    for (const lv_outline &o : view.outlines) {
        if (x < o.min_x || x > o.max_x || y < o.min_y || y > o.max_y || (found && o.top <= best))
            continue;
        // Inside a counter-clockwise convex outline: left of or on every edge.
        const lv_point2 *p = view.points.data() + o.first;
        bool inside = true;
        for (uint32_t i = 0; i < o.count && inside; i++) {
            const lv_point2 &a = p[i], &b = p[i + 1 == o.count ? 0 : i + 1];
            double length = std::hypot(b.x - a.x, b.y - a.y);
            inside = turn(a, b, {x, y}) >= -1e-9 * length;
        }
        if (inside) {
            found = true;
            best = o.top;
        }
    }
    if (found)
        *top = best;
    return found ? 1 : 0;
}
