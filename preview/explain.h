// What the preview tells about itself beyond the path's picture: the text of
// a node under the mouse (the editor's tooltip, the SVG's titles), the scale
// bar, and the ring around a node chosen from the findings. Pure functions
// of their inputs, shared by the editor's painting and the SVG writer so
// that both say and place the same; nothing here draws or reports.
#pragma once

#include "preview/geometry.h"

#include <cstddef>
#include <cstdint>

// --- A node's text ---

// Room for the longest text: two names of 31 characters and eight numbers.
constexpr size_t PV_NODE_TEXT_SIZE = 256;

// The node's name, position, target and speeds, one fact per line ("\n"
// between lines, none after the last):
//
//   heli_path_circle1
//   x 636, y 636, z 1000
//   target heli_path_circle2          ("no target" where it has none)
//   airspeed 40, accel 15, delay 3
//
// Names are read within their 32 bytes. Returns the text's length (cut to
// size - 1 where size is smaller than PV_NODE_TEXT_SIZE).
size_t preview_node_text(const hp_node &node, char *out, size_t size);

// --- The scale bar ---

// A bar in the lower left corner of the preview area whose length stands
// for a round number of world units (1, 2 or 5 times a power of ten, the
// longest that stays within PV_SCALE_BAR_MAX pixels), with its text above.
constexpr int32_t PV_SCALE_BAR_MAX = 120;

struct pv_scale_bar {
    bool shown;          // false where the scale is not positive or the area too small
    double units;        // world units the bar stands for
    pv_point from, to;   // the bar, left to right, on one pixel row
    pv_point text_at;    // top left of the text, above the bar's left end
    char text[32];       // "500 units", "1 unit", "0.5 units"
};

pv_scale_bar preview_scale_bar(const pv_transform &t, const pv_rect &area);

// --- The ring ---

// The box of a ring PV_RING_SIZE pixels across around world (x, y), centred
// where a node's circle at that point is centred: around the circle itself
// for a node of the path.
constexpr int32_t PV_RING_SIZE = 22;

pv_rect preview_ring(const pv_transform &t, double x, double y);
