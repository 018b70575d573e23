// The one placement type of a level: where a placed map's points land in
// the world. The level reader composes placements with it, the top view and
// the path check move points with it. Pure arithmetic.
#pragma once

// world = m * (x, y, z, 1). The left 3 x 3 part is R * scale (the placed
// map's axes forward, left and up as columns), the last column the origin.
// Being linear, it takes a brush's vertices to the vertices of the placed
// brush.
struct lv_transform {
    double m[3][4];
};

const lv_transform lv_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// The transform of one placement: origin, then angles (pitch, yaw, roll in
// degrees) and scale applied to the placed map about its own origin.
lv_transform lv_placement(const double origin[3], const double angles[3], double scale);

// outer after inner: a point of a map placed (inner) inside a placed map (outer).
lv_transform lv_compose(const lv_transform &outer, const lv_transform &inner);

void lv_apply(const lv_transform &t, const double p[3], double out[3]);
