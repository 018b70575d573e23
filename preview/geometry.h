// The preview's geometry: where the editor draws the red corner frame, the
// node circles, the arrows and the level beneath them for a client area of
// a given size. Pure functions of their inputs; the editor paints the result with GDI and the
// command line writes it as SVG, so both show the same pixels. Reads no
// global, draws nothing, reports nothing.
#pragma once

#include "level/check.h"
#include "level/top_view.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How the editor paints a pv_geometry, and all that the numbers promise:
//
//   if (frame_drawn) FrameRect(frame, red brush);
//   for each circle:  Ellipse(box.left, box.top, box.right, box.bottom);
//   for each arrow:   MoveToEx(from); LineTo(to); Polygon({to, corner1, corner2});
//
// Circles come before arrows, each in table order, so heads lie on top.
//
// Arithmetic. World points are int32; extents, offsets and every integer
// sum are carried in 64 bits, so nothing wraps. Scale and screen points are
// double; every conversion to a pixel truncates toward zero and then clamps
// to the int32 range (a NaN converts to 0). Results therefore equal the
// window's 32-bit arithmetic wherever that does not overflow, and stay
// defined, with no undefined behaviour, for every input.
//
// Degenerate cases:
//   - No used node: the box is the two corners alone.
//   - A scale that is not finite (a zero extent meeting a drawing area of
//     zero or negative size, or both extents zero) is taken as 0: every
//     point falls on the centre of the drawing area, as with a zero-sized
//     area. The frame is then empty and not drawn; arrows have coincident
//     ends and their heads open to the left.
//   - A negative drawing area mirrors the picture through the centre; the
//     frame comes out inverted and is not drawn.
//   - Circle centres are clamped to [INT32_MIN + 5, INT32_MAX - 5], so every
//     box is exactly 10 x 10 pixels.

struct pv_point {
    int32_t x, y;
};

struct pv_rect {
    int32_t left, top, right, bottom;
};

struct arrow_style {
    int32_t width;  // width of the head's base, in pixels
    float angle;    // apex angle of the head, in radians; exactly 0 draws nothing
};

extern const arrow_style struct_arrow;  // {10, 1.0f}, the style of every arrow the editor draws

struct pv_circle {
    int node;     // index into the node table
    pv_rect box;  // the Ellipse box, 10 x 10 pixels
};

struct pv_arrow {
    int node, target;           // indices of the two ends in the node table
    pv_point from, to;          // the shaft
    pv_point corner1, corner2;  // the head: polygon to, corner1, corner2
};

struct pv_geometry {
    pv_rect frame;     // drawrect, as the window frames it (may be inverted)
    bool frame_drawn;  // right > left and bottom > top; an empty or inverted frame is not painted
    int circle_count;
    pv_circle circles[HP_MAX_NODES];
    int arrow_count;   // arrows actually drawn (none when the style's angle is 0)
    pv_arrow arrows[HP_MAX_NODES];
};

// The bounding box of every entry of table whose used is exactly 1 together
// with both corners of settings. With no used entry, the corners alone.
void hp_node_coord_limits(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                          int32_t &min_x, int32_t &max_x, int32_t &min_y, int32_t &max_y);

// --- The view: zoom and pan over the fit ---
//
// The picture above is the fit: the whole path and both corners in the
// drawing area. A view scales the fit by zoom about the drawing area's
// centre (mx, my) and moves it by (pan_x, pan_y) pixels; with the fit's
// offsets (tx, ty) and scale s, a world point (x, y) goes to
//
//   X = trunc((mx + pan_x) + s * zoom * (x + tx))
//   Y = trunc((my + pan_y) - s * zoom * (y + ty))
//
// for the frame, the arrows and the level. pv_fit (zoom exactly 1, no pan)
// gives exactly the fit's pixels: adding 0.0 and multiplying by 1.0 change
// no double. At the fit a circle is centred as above; in any other view on
// (X, Y), its node's pixel, so a pan by whole pixels moves every pixel of
// the picture by the pan. Outside the fit the editor draws only within the
// preview area; at the fit it draws as it always has.

struct pv_view {
    double zoom;          // the fit's scale times this; a power of two
    double pan_x, pan_y;  // pixels the picture is moved right and down
};

constexpr pv_view pv_fit = {1.0, 0.0, 0.0};
// Zoom stays from 1/8 to 4096 times the fit.
constexpr int PV_ZOOM_MIN_LOG2 = -3, PV_ZOOM_MAX_LOG2 = 12;

// Exactly the fit: what Home and "fit" return to.
bool pv_is_fit(const pv_view &view);

// One paint's mapping from world to client pixels.
struct pv_transform {
    int64_t mx, my;  // centre of the drawing area
    int64_t tx, ty;  // move the fitted box's midpoint to 0
    double fit;      // the fit's scale, pixels per world unit; finite (0 where none is)
    pv_view view;
};

pv_transform preview_transform(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                               int32_t client_width, int32_t client_height, const pv_view &view);

// Pixels per world unit in this view.
double pv_scale(const pv_transform &t);
// A world point's client position before truncation, as frame, arrows and
// level use it.
double pv_pixel_x(const pv_transform &t, double x);
double pv_pixel_y(const pv_transform &t, double y);
// Where a circle drawn at world (x, y) is centred, as preview_geometry
// centres node circles.
pv_point pv_circle_centre(const pv_transform &t, double x, double y);
// The world point at a client position (the inverse of pv_pixel_x and
// pv_pixel_y); the fit's box midpoint where the scale is 0.
lv_point2 pv_world_at(const pv_transform &t, double px, double py);

// The part of the client area that belongs to the preview: right of the
// form's band, the whole height. Empty (right <= left) in a narrower window.
// Right and bottom are exclusive.
pv_rect preview_area(int32_t client_width, int32_t client_height);

// The view zoomed by 2 to the power steps about client point (px, py): the
// world point there stays there. The zoom stops at its limits.
pv_view pv_zoom_about(const pv_transform &t, int steps, double px, double py);
// The view moved by (dx, dy) pixels.
pv_view pv_pan(const pv_view &view, double dx, double dy);
// The view that shows world (x, y) within area, margin pixels in from its
// edges: unchanged where it does so already, else moved so that the point
// lies at the area's centre. The zoom stays.
pv_view pv_bring_into_view(const pv_transform &t, double x, double y, const pv_rect &area, int32_t margin);

// The part of the segment a-b within r (edges included), in place; false
// when none of it is. Ends already within r stay exactly as they are.
bool pv_clip_segment(pv_point *a, pv_point *b, const pv_rect &r);

// The frame's rectangle (drawrect) in t, as preview_geometry gives it.
pv_rect pv_frame(const pv_transform &t, const hp_settings &settings);

// Computes the preview of the settings and node table for a client area of
// client_width x client_height pixels, with the given arrow style. Any value
// of every argument is allowed. Arrows go to the first used entry of table
// (not of the global nodes) whose targetname equals the target; names are
// read within their 32 bytes even where no terminator is found.
void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style,
                      pv_geometry *out);
// The same in a view; pv_fit gives what the function above gives.
void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style, const pv_view &view,
                      pv_geometry *out);

// The circles whose node a client point touches (within 6 pixels of a
// circle's centre), topmost first: the later circle is drawn on top. Fills
// at most max node indices into found; returns how many it filled.
int preview_nodes_at(const pv_geometry &g, int32_t x, int32_t y, int *found, int max);

// --- The level beneath the path ---
//
// How the editor paints a pv_level, before the frame and everything else:
//
//   for each polygon, in order: Polygon(points[first .. first + count - 1])
//                               filled with RGB(grey, grey, grey)
//
// A world point (x, y) of the level goes to the pixel the frame's and the
// arrows' corners use: X = mx + s * (x + tx), Y = my - s * (y + ty), with the
// same centre, offsets and scale, each truncated toward zero; integer world
// points land on exactly the pixels a node at that point would. Each outline
// is clipped to the frame's rectangle before truncation, so every pixel lies
// within it. Left out: everything when the frame is not drawn, outlines
// outside the frame, those whose clipped area is under half a square
// pixel, and those that later (taller) polygons hide completely. Hidden
// means: every pixel the polygon could colour, widened by one pixel on each
// side, is held whole by one single later polygon that is kept (pixels
// covered only by several polygons meeting there count as visible, since a
// browser's anti-aliased edges may let a seam through). The test is made
// for frames of up to 2^24 pixels; larger frames keep every polygon.
// Consecutive equal pixels are written once; a polygon has three pixels at
// least.

struct pv_level_polygon {
    size_t first;    // index of its first pixel in pv_level::points
    uint32_t count;  // number of pixels, 3 or more
    unsigned char grey;
};

struct pv_level {
    std::vector<pv_point> points;
    std::vector<pv_level_polygon> polygons;  // in the top view's order: lowest first
    size_t hidden = 0;                       // polygons left out as hidden by taller ones
};

// The level's outlines as pixel polygons for the same settings, table and
// client size that preview_geometry is given. Any value of every argument is
// allowed; view's outlines are drawn in their order (finish it first). With
// leave_out_hidden false, hidden polygons stay (the picture is the same).
void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const lv_top_view &view, pv_level *out, bool leave_out_hidden = true);

// --- The whole level, in a view ---
//
// The level is drawn wherever it lies in the preview area, in two layers,
// both empty where the frame is not drawn:
//   - inside: the polygons above, clipped to the frame's rectangle and, in
//     any view but the fit, to the preview area too; at the fit exactly what
//     preview_level gives.
//   - outside: every outline clipped to the preview area, in the paler grey
//     of pv_pale_grey, to be drawn everywhere but on the frame's rectangle
//     (columns left to right, rows top to bottom, all included: the inside
//     layer's pixels), under the inside layer. Outlines whose pixels all lie
//     on that rectangle are left out of it.
// Each layer leaves out its hidden polygons as above, the outside one over
// the preview area (up to 2^24 pixels of it).

// A grey halfway to the background (240), truncated: 224 gives 232 and 96
// gives 168. Outside the frame the level is drawn in these.
unsigned char pv_pale_grey(unsigned char grey);

void preview_level(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES], int32_t client_width,
                   int32_t client_height, const pv_view &view, const lv_top_view &top, pv_level *inside,
                   pv_level *outside, bool leave_out_hidden = true);

// Both layers for transform t over any area (pixel rectangle, right and
// bottom exclusive), the inside one clipped to it too: for a picture larger
// than the preview area, drawn once and moved by whole pixels as the view
// pans. With t's pan moved so that every pixel of area is at least 0, each
// pixel is the one preview_level gives, moved by that much.
void preview_level_layers(const pv_transform &t, const hp_settings &settings, const pv_rect &area,
                          const lv_top_view &top, pv_level *inside, pv_level *outside);

// --- The level's current path ---
//
// The path the level holds now (current_path: the graph from the five
// roles, generated or placed by hand), drawn beneath the new path in a
// quieter style. How the editor paints a pv_current, after the level and
// the frame, before the new path's circles:
//
//   for each link:   MoveToEx(a); LineTo(b);
//   for each circle: Ellipse(centre.x - 3, centre.y - 3, centre.x + 3, centre.y + 3);
//
// A node is a circle of PV_CURRENT_RADIUS pixels about pv_circle_centre of
// its world x and y (where a new node there would be centred); a link joins
// the pixels of its two nodes (pv_pixel_x, pv_pixel_y), cut by area's
// pixels (right and bottom exclusive) before it is truncated to whole
// pixels, so that a link to a node far outside keeps its direction. Left
// out: nodes without an origin and links to them, circles whose box lies
// wholly outside area, links that miss it.

constexpr int32_t PV_CURRENT_RADIUS = 3;

struct pv_current_circle {
    size_t node;      // index into current_path::nodes
    pv_point centre;
};

struct pv_current_link {
    size_t from, to;  // indices into current_path::nodes
    pv_point a, b;    // the visible part, a toward from
};

struct pv_current {
    std::vector<pv_current_circle> circles;  // in the path's node order
    std::vector<pv_current_link> links;      // in the path's link order
};

void preview_current_path(const pv_transform &t, const pv_rect &area, const current_path &path, pv_current *out);
