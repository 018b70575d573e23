// The preview as an SVG document: the frame, circles and arrows of a
// pv_geometry, each with the integers the window draws, styled so that a
// browser shows what the window shows. Written through a sink so it can be
// built in memory; the command writes it into a file through the writers'
// whole-file write (a new file moved over the old one when complete).
//
// Document order: one <rect class="frame"> (x, y, width, height = left, top,
// right - left, bottom - top; absent where frame_drawn is false), one
// <circle class="node"> per circle (cx, cy the centre of its box, r 5, a
// <title> with the node's targetname), then per arrow a <line class="shaft">
// (x1 y1 x2 y2 = from, to) and a <polygon class="head"> (points to, corner1,
// corner2). The svg's width and height are the client size (a negative size
// is written as 0). Names are read within their 32 bytes and written as
// ASCII: markup characters and bytes of 128 or more (taken as Latin-1) as
// character references, control characters XML cannot carry as U+FFFD.
// With a level, its polygons come first, before the frame, each as
// <polygon points="x,y x,y ..."/> with the pixels of a pv_level polygon, in
// the level's order; each run of polygons of one grey sits in one
// <g class="level" fill="#gggggg"> (the grey in hex). Without a level (a
// null one) the document is as it always was.
//
// The level outside the frame (pv_svg_extras::outside, the outside layer of
// preview_level in a view), where it has polygons and the frame is drawn,
// comes before all that: a <clipPath id="outside"> holding the preview area
// less the frame's rectangle (even-odd), then runs of its polygons as
// above in groups <g class="level outside" fill="#gggggg"
// clip-path="url(#outside)">.
//
// With the level's current path (pv_svg_extras::current) holding anything:
// a <style> after the first (after the roles' one) gives its quieter look,
// grey and dashed; after the frame and before the new path's circles come
// one <line class="current"> per link (x1 y1 x2 y2 = a, b), then one
// <circle class="current"> per node (cx, cy its centre, r 3, a <title> with
// the node's "targetname").
//
// With roles (pv_svg_extras::roles): a second <style> after the first gives
// each role's fill as a rule ".node.ROLE" and the legend's look; every
// circle's class is "node ROLE" (ROLE the role's class of explain.h:
// loop, approach, dest, crash, start, leave, none) and its <title> the
// node's whole text (preview_node_text; line breaks kept); last, on top, the
// legend as <g class="legend"> holding its <rect>, then per row a
// <circle class="node ROLE"> and a <text>.
#pragma once

#include "level/check.h"
#include "preview/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a document may carry beyond the path and the level inside the frame.
struct pv_svg_extras {
    const pv_level *outside = nullptr;  // the level outside the frame, in its paler greys
    // Each node's role (preview_roles), index for index with the table; null
    // for the plain picture.
    const check_role (*roles)[HP_MAX_NODES] = nullptr;
    // The level's current path (preview_current_path) and the path it was
    // made from, for the names; both or neither.
    const pv_current *current = nullptr;
    const current_path *current_nodes = nullptr;
};

// Takes size bytes of the document; returns non-zero when all were taken.
typedef int (*pv_sink_fn)(void *context, const char *data, size_t size);

// Writes the document of g, with the node names of table, to sink. Returns 1,
// or 0 as soon as the sink fails (nothing more is written then).
int preview_svg_write(const pv_geometry &g, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, pv_sink_fn sink, void *context,
                      const pv_level *level = nullptr, const pv_svg_extras &extras = pv_svg_extras());

// The document as a string.
std::string preview_svg_string(const pv_geometry &g, const hp_node (&table)[HP_MAX_NODES],
                               int32_t client_width, int32_t client_height, const pv_level *level = nullptr,
                               const pv_svg_extras &extras = pv_svg_extras());
