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

// Appends the hull of the points as one outline; false when it has no area.
bool add_outline(lv_top_view *view, std::vector<lv_point2> &points, double top)
{
    std::vector<lv_point2> hull = lv_convex_hull(std::move(points));
    if (hull.size() < 3)
        return false;
    double area = 0;
    for (size_t i = 0; i < hull.size(); i++)
        area += turn(hull[0], hull[i], hull[(i + 1) % hull.size()]);
    if (!(area > 0) || !std::isfinite(area) || !std::isfinite(top))
        return false;
    lv_outline o;
    o.first = view->points.size();
    o.count = (uint32_t)hull.size();
    o.top = top;
    o.min_x = o.max_x = hull[0].x;
    o.min_y = o.max_y = hull[0].y;
    for (const lv_point2 &p : hull) {
        o.min_x = std::min(o.min_x, p.x);
        o.max_x = std::max(o.max_x, p.x);
        o.min_y = std::min(o.min_y, p.y);
        o.max_y = std::max(o.max_y, p.y);
    }
    o.grey = LV_GREY_LOW;
    view->points.insert(view->points.end(), hull.begin(), hull.end());
    view->outlines.push_back(o);
    return true;
}

bool finite(const lv_vec3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

std::vector<lv_point2> lv_convex_hull(std::vector<lv_point2> points)
{
    std::sort(points.begin(), points.end(), [](const lv_point2 &a, const lv_point2 &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // Near-equal points: within the sort they may be apart by points whose x
    // lies in between, so look back over the x window.
    std::vector<lv_point2> unique;
    unique.reserve(points.size());
    for (const lv_point2 &p : points) {
        bool known = false;
        for (size_t k = unique.size(); k-- > 0 && p.x - unique[k].x <= same_point;)
            if (std::fabs(p.y - unique[k].y) <= same_point) {
                known = true;
                break;
            }
        if (!known)
            unique.push_back(p);
    }
    size_t n = unique.size();
    if (n < 3)
        return unique;
    // Andrew's monotone chain: lower hull left to right, upper right to left.
    std::vector<lv_point2> hull(2 * n);
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], unique[i]) <= 0)
            k--;
        hull[k++] = unique[i];
    }
    for (size_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], unique[i]) <= 0)
            k--;
        hull[k++] = unique[i];
    }
    hull.resize(k - 1);  // the last point repeats the first
    if (hull.size() < 3)
        return hull;
    // Start at the lowest point, leftmost among those level with it; level
    // within same_point, so rounding in a placement does not move the start.
    double lowest = hull[0].y;
    for (const lv_point2 &p : hull)
        lowest = std::min(lowest, p.y);
    size_t start = hull.size();
    for (size_t i = 0; i < hull.size(); i++)
        if (hull[i].y <= lowest + same_point && (start == hull.size() || hull[i].x < hull[start].x))
            start = i;
    std::rotate(hull.begin(), hull.begin() + (long)start, hull.end());
    return hull;
}

size_t lv_top_view_add(lv_top_view *view, const lv_shape &shape, const lv_transform &placement)
{
    if (!shape.drawn)
        return 0;
    std::vector<lv_point2> xy;
    if (shape.kind == LV_BRUSH) {
        double top = -INFINITY;
        xy.reserve(shape.points.size());
        for (const lv_vec3 &p : shape.points) {
            lv_vec3 w = apply(placement, p);
            if (!finite(w))
                return 0;
            xy.push_back({w.x, w.y});
            top = std::max(top, w.z);
        }
        return add_outline(view, xy, top) ? 1 : 0;
    }
    if (shape.rows < 2 || shape.columns < 2 || shape.points.size() != (size_t)shape.rows * (size_t)shape.columns)
        return 0;
    std::vector<lv_vec3> world(shape.points.size());
    for (size_t i = 0; i < world.size(); i++) {
        world[i] = apply(placement, shape.points[i]);
        if (!finite(world[i]))
            return 0;
    }
    size_t added = 0;
    const size_t columns = (size_t)shape.columns;
    for (size_t r = 0; r + 1 < (size_t)shape.rows; r++)
        for (size_t c = 0; c + 1 < columns; c++) {
            const lv_vec3 *cell[4] = {&world[r * columns + c], &world[r * columns + c + 1],
                                      &world[(r + 1) * columns + c + 1], &world[(r + 1) * columns + c]};
            xy.clear();
            double top = -INFINITY;
            for (const lv_vec3 *p : cell) {
                xy.push_back({p->x, p->y});
                top = std::max(top, p->z);
            }
            added += add_outline(view, xy, top) ? 1 : 0;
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
