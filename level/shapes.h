// Brushes and patches of map text: one block at a time, turned into the
// points that the top view and the path check need. Called by the level
// reader's consumers with the byte range of one block; reads only that
// range, allocates only the result, reports nothing (a rejected block comes
// back with its cause, line and reason, and the caller counts the rejects
// into one warning).
//
// Block forms (lines; blanks, "\r" and "//" comment lines are ignored):
//
//   brush                            patch ("mesh" or "curve")
//   {                                {
//   contents detail;                 guid "{...}"
//   layer "a/b c"                    mesh
//   guid "{...}"                     {
//   ( x y z ) ( x y z ) ( x y z ) M  toolFlags splitGeo;
//   ...                              MATERIAL
//   }                                LIGHTMAP
//                                    smoothing smoothing_hard
//   (M: the material, then numbers   contents detail;
//   and a lightmap, which are not    ROWS COLUMNS N N
//   read)                            (
//                                    v X Y Z [c R G B A] t S T U V [f N]
//                                    )    (COLUMNS vertex lines in each of
//                                    }     ROWS such groups)
//                                    }
//
// Only the lines a shape needs are read: a brush's face lines (those that
// start with "("), a patch's kind, material, size line and rows. Every other
// line ("contents ...;", "layer ...", "guid ...", "smoothing ...",
// "toolFlags ...;" and any line not known here) is stepped over wherever it
// stands, and is never a reason to reject a block; so is a nested
// "{ ... }" inside a brush. Before its size line, a patch's first line of
// one token (not ending in ";") is its material and the second its
// lightmap; its size line is the first whose first token is a number.
//
// A face's plane runs through its three points; with n = (p3 - p1) x (p2 - p1)
// the solid lies where n . (x - p1) <= 0. The brush's vertices are the points
// where three planes meet that lie inside every other plane (within 0.01
// units); they are found by cutting a large square on each face's plane by
// every other plane, which stays robust with slanted and near-duplicate
// faces. A brush all of whose faces carry a tool material, and a patch with
// one, is parsed but marked as not drawn.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct lv_vec3 {
    double x, y, z;
};

enum lv_shape_kind { LV_BRUSH, LV_PATCH };

struct lv_shape {
    lv_shape_kind kind = LV_BRUSH;
    bool drawn = true;            // false: tool materials only
    size_t line = 0;              // line of the block's opening "{"
    int rows = 0, columns = 0;    // a patch's grid; 0 for a brush
    std::vector<lv_vec3> points;  // brush: its vertices, no two within 0.01
                                  // patch: the grid, row by row (rows x columns)
};

// Coordinates in a block beyond this magnitude reject it: no level reaches
// that far, and every product computed from them then stays finite.
const double LV_MAX_COORD = 1000000.0;

// Faces beyond this many reject a brush (the clipping is quadratic in them).
const int LV_MAX_FACES = 1024;

// Why a block is no shape: its geometry, never a line it does not need.
enum lv_cause {
    LV_NO_VOLUME,       // a brush enclosing no volume; a patch grid of one row or one column
    LV_GRID,            // a patch whose rows do not match its size line, or that has none
    LV_NOT_A_NUMBER,    // a face's point or a vertex not three numbers; a size that is no number
    LV_OUT_OF_RANGE,    // a coordinate beyond LV_MAX_COORD
    LV_TOO_MANY_FACES,  // a brush of more than LV_MAX_FACES faces
    LV_CUT_SHORT,       // the range holds no whole block (it ends before the block does)
    LV_CAUSE_COUNT
};

struct lv_reject {
    lv_shape_kind kind = LV_BRUSH;  // what the block was read as
    lv_cause cause = LV_NO_VOLUME;
    size_t line = 0;                // the line the fault was found on
    std::string reason;             // "line 14: a brush with fewer than four faces"
};

// Parses the block in text[begin, end), whose first byte lies on line
// first_line (from 1). The range starts at or before the block's opening
// "{" and ends at or after its closing "}"; only blank and comment lines
// may come before the "{", and nothing after the "}" is read. Returns 1 and
// fills *shape, or 0 and fills *reject (shape is then unspecified). Any
// bytes give one or the other: never a crash, a hang, a NaN or an infinity.
int lv_parse_block(const char *text, size_t begin, size_t end, size_t first_line, lv_shape *shape,
                   lv_reject *reject);

// Whether a material is a tool material: it begins, case ignored, with
// clip, portal, hint, sky, trigger, mantle, lightgrid or nodraw.
bool lv_tool_material(const char *material, size_t length);
