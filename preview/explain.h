// What the preview tells about itself beyond the path's picture: each
// node's role and its colour with a legend, the text of a node under the
// mouse (the editor's tooltip, the SVG's titles), the scale bar, and the
// ring around a node chosen from the findings. Pure functions
// of their inputs, shared by the editor's painting and the SVG writer so
// that both say and place the same; nothing here draws or reports.
#pragma once

#include "level/check.h"
#include "preview/geometry.h"

#include <cstddef>
#include <cstdint>

// --- Roles ---

// The role of every used node of table as the game flies the path, from
// the check's own walk over the nodes as level entities (each a
// "script_origin" at its x y z); ROLE_NONE for free entries.
void preview_roles(const hp_node (&table)[HP_MAX_NODES], check_role (&roles)[HP_MAX_NODES]);

// How a role is shown: the fill of its nodes' circles, its SVG class (after
// "node ") and its legend text. Colours from the Okabe and Ito palette:
// saturated, told apart with most kinds of colour blindness and, by their
// lightness, in a grey print, and outlined in black on every grey of the
// level (224 light to 96 dark). ROLE_NONE keeps the plain white fill.
struct pv_role_style {
    unsigned char red, green, blue;
    const char *cls;    // "loop", "approach", "dest", "crash", "start", "leave", "none"
    const char *label;  // the legend's text
};

constexpr int PV_ROLE_COUNT = 7;
// The style of role (ROLE_NONE's for a value outside the enumeration).
const pv_role_style &pv_role_style_of(check_role role);

// The legend: a box in a corner of the preview area with an entry per role
// that some used node plays, in the order loop, approach, dest, crash,
// start, leave, none, in two columns filled top down (wide and low, so it
// stays clear of the frame's corners, where leave nodes lie); each entry a
// circle filled as the role's nodes (the size of a node's) and its text to
// the right of it. The corner is the
// first of top left, top right and bottom right (the scale bar has the
// bottom left) where the box covers no circle of g; top left where each
// would, or without g.
constexpr int32_t PV_LEGEND_COLUMN = 80, PV_LEGEND_WIDTH = 2 * PV_LEGEND_COLUMN + 8, PV_LEGEND_ROW = 16;

struct pv_legend_row {
    check_role role;
    pv_rect swatch;    // the circle's Ellipse box, 10 x 10 pixels
    pv_point text_at;  // top left of the text
};

struct pv_legend {
    pv_rect box;  // white, outlined in black
    int count;    // rows; 0 draws no legend
    pv_legend_row rows[PV_ROLE_COUNT];
};

pv_legend preview_legend(const pv_rect &area, const hp_node (&table)[HP_MAX_NODES],
                         const check_role (&roles)[HP_MAX_NODES], const pv_geometry *g = nullptr);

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
