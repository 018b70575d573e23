// Placements as transforms: built from a misc_prefab's keys, composed down
// the chain of placements, applied to points.
#include "level/transform.h"

#include <cmath>

// Builds a 3 x 4 matrix from angles, scale and origin, multiplies two of them as if each had a
// fourth row 0 0 0 1, and maps points through the result.
lv_transform lv_placement(const double origin[3], const double angles[3], double scale)
{
    const double to_radians = 3.14159265358979323846 / 180.0;
    double p = angles[0] * to_radians, y = angles[1] * to_radians, r = angles[2] * to_radians;
    double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
           cr = std::cos(r);
    // Positive pitch tips forward down: pitch 90 with yaw 0 gives (0, 0, -1), while yaw 90 with
    // pitch 0 gives (0, 1, 0).
    const double forward[3] = {cp * cy, cp * sy, -sp};
    const double left[3] = {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp};
    const double up[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    lv_transform t;
    for (int i = 0; i < 3; i++) {
        t.m[i][0] = forward[i] * scale;
        t.m[i][1] = left[i] * scale;
        t.m[i][2] = up[i] * scale;
        t.m[i][3] = origin[i];
    }
    return t;
}

lv_transform lv_compose(const lv_transform &outer, const lv_transform &inner)
{
    lv_transform t;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            t.m[i][j] = outer.m[i][0] * inner.m[0][j] + outer.m[i][1] * inner.m[1][j] + outer.m[i][2] * inner.m[2][j];
        // The inner origin goes through outer's axes before outer's origin is added: unrotated,
        // outer scale 2 at x 10 puts inner x 5 at 20.
        t.m[i][3] = outer.m[i][0] * inner.m[0][3] + outer.m[i][1] * inner.m[1][3] + outer.m[i][2] * inner.m[2][3] +
                    outer.m[i][3];
    }
    return t;
}

void lv_apply(const lv_transform &t, const double p[3], double out[3])
{
    // Copied first, so out may be the same array as p.
    double x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; i++)
        out[i] = t.m[i][0] * x + t.m[i][1] * y + t.m[i][2] * z + t.m[i][3];
}
