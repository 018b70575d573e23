// The level seen from above: each drawn brush and patch, placed in the
// world, as convex outlines in the XY plane with their top heights and a
// grey. Built once per level load by the editor and the preview command,
// and asked by the path check for the ground beneath a point. Pure
// geometry over standard containers: it reads no file and reports nothing.
#pragma once

#include "level/shapes.h"
#include "level/transform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct lv_point2 {
    double x, y;
};

// One outline: points[first, first + count) of its top view, counter-
// clockwise, convex, no two points equal, count >= 3, positive area.
struct lv_outline {
    size_t first;
    uint32_t count;
    double top;                          // highest z of the shape, world units
    double min_x, min_y, max_x, max_y;   // bounds of the outline
    unsigned char grey;                  // fill level 0..255, set by lv_top_view_finish
};

struct lv_top_view {
    std::vector<lv_point2> points;
    std::vector<lv_outline> outlines;  // after lv_top_view_finish: by top, ascending
    double low = 0, high = 0;          // lowest and highest top, after finish
};

// Greys: the lowest top is drawn LV_GREY_LOW, the highest LV_GREY_HIGH, and
// a top in between at 224 - round(128 * (top - low) / (high - low)), so
// darker is higher. With one height only, every outline is LV_GREY_LOW. The
// lightest grey stays apart from the preview's background (240), the
// darkest leaves the black path lines readable.
const unsigned char LV_GREY_LOW = 224;
const unsigned char LV_GREY_HIGH = 96;

// Appends the outlines of shape placed by placement: a drawn brush gives the
// convex hull of its transformed vertices' XY; a drawn patch one outline per
// grid cell (the hull of its four transformed points, so a twisted cell
// still gives a convex outline). Shapes not drawn, cells seen edge-on
// (no area) and anything a non-finite placement would make non-finite are
// left out. Returns the number of outlines added.
size_t lv_top_view_add(lv_top_view *view, const lv_shape &shape, const lv_transform &placement);

// Orders the outlines by top height, ascending (shapes of equal top keep
// the order they were added in), sets low, high and every grey. Call once,
// after the last add.
void lv_top_view_finish(lv_top_view *view);

// The grey of a top height between low and high, as finish sets it.
unsigned char lv_grey(double top, double low, double high);

// The top of the geometry beneath (x, y): the highest top of the outlines
// that contain the point (their edges included). Returns 1 and sets *top,
// or 0 where no outline holds the point.
int lv_top_beneath(const lv_top_view &view, double x, double y, double *top);

// The top of the tallest outline that overlaps the box [x_lo, x_hi] x
// [y_lo, y_hi] over some area: an outline that only touches the box's edge
// does not. Returns 1 and sets *top, or 0 where none does.
int lv_tallest_inside(const lv_top_view &view, double x_lo, double y_lo, double x_hi, double y_hi, double *top);

// The convex hull of points, counter-clockwise from the leftmost of the
// lowest points (lowest within 1e-6), without repeated or collinear points;
// points closer than 1e-6 on both axes count as one. Fewer than three points (or all on one
// line) give what remains: zero, one or two points.
std::vector<lv_point2> lv_convex_hull(std::vector<lv_point2> points);
