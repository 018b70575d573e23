// Brushes and patches of map text: one block at a time, turned into the
// points that the top view and the path check need. Called by the level
// reader's consumers with the byte range of one block; reads only that
// range, allocates only the result, reports nothing (a rejected block comes
// back with its reason, and the caller counts the rejects into one warning).
//
// Block forms (lines; blanks, "\r" and "//" comment lines are ignored):
//
//   brush                          patch ("mesh" or "curve")
//   {                              {
//   contents detail;               mesh
//   ( x y z ) ( x y z ) ( x y z ) material ...   {
//   ...                            toolFlags splitGeo;   (any "...;" lines)
//   }                              material
//                                  lightmap
//                                  ROWS COLUMNS N N
//                                  (
//                                  v x y z ...     (COLUMNS lines)
//                                  )               (ROWS such groups)
//                                  }
//                                  }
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

// Parses the block in text[begin, end), whose first byte lies on line
// first_line (from 1). The range starts at or before the block's opening
// "{" and ends at or after its closing "}"; only blank and comment lines
// may come before the "{", and nothing after the "}" is read. Returns 1 and
// fills *shape, or 0 with a reason such as "line 14: fewer than four faces"
// in *reason (shape is then unspecified). Any bytes give one or the other:
// never a crash, a hang, a NaN or an infinity.
int lv_parse_block(const char *text, size_t begin, size_t end, size_t first_line, lv_shape *shape,
                   std::string *reason);

// Whether a material is a tool material: it begins, case ignored, with
// clip, portal, hint, sky, trigger, mantle, lightgrid or nodraw.
bool lv_tool_material(const char *material, size_t length);
