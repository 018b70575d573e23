// The preview's geometry: where the editor draws the red corner frame, the
// node circles, the arrows and the level beneath them for a client area of
// a given size. Pure functions of their inputs; the editor paints the result with GDI and the
// command line writes it as SVG, so both show the same pixels. Reads no
// global, draws nothing, reports nothing.
#pragma once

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

// Computes the preview of the settings and node table for a client area of
// client_width x client_height pixels, with the given arrow style. Any value
// of every argument is allowed. Arrows go to the first used entry of table
// (not of the global nodes) whose targetname equals the target; names are
// read within their 32 bytes even where no terminator is found.
void preview_geometry(const hp_settings &settings, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, const arrow_style &style,
                      pv_geometry *out);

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
