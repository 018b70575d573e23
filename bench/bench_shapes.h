// The brushes and patches of the made-up level of drawable shapes, written
// as map text: bench_top_view times its top view and bench_make_level
// writes it for bench_check. Both draw them from one random sequence, so
// that both time the same level; only the text is made here.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace bench_shapes {

inline const char *const materials[] = {"caulk", "concrete_wall_02", "brick_red", "metal_plate", "wood_floor",
                                        "clip",  "sky_mp_village",   "asphalt"};

inline std::string number(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

inline void face(std::string &s, const double (&p)[3][3], const char *material)
{
    for (const auto &q : p)
        s += "( " + number(q[0]) + " " + number(q[1]) + " " + number(q[2]) + " ) ";
    s += material;
    s += " 128 128 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n";
}

// A prism of k sides (k = 4 is a box) turned about z, some faces tool,
// under the comment "// brush index".
inline void add_brush(std::string &s, size_t index, std::mt19937 &random)
{
    std::uniform_real_distribution<double> u(0, 1);
    static const int sides[] = {4, 4, 4, 4, 5, 6, 8, 12};
    int k = sides[random() % 8];
    double cx = std::round(u(random) * 8000 - 4000), cy = std::round(u(random) * 8000 - 4000);
    double r = 16 + std::round(u(random) * 240), z0 = std::round(u(random) * 512 - 128),
           z1 = z0 + 8 + std::round(u(random) * 600);
    double a = random() % 3 == 0 ? u(random) * 6.283 : 0.785398163397;
    const char *material = materials[random() % 8];
    s += "// brush " + std::to_string(index) + "\n{\n";
    if (random() % 5 == 0)
        s += "contents detail;\n";
    double top[3][3] = {{0, 0, z1}, {0, 64, z1}, {64, 0, z1}};
    double bottom[3][3] = {{0, 0, z0}, {64, 0, z0}, {0, 64, z0}};
    face(s, top, material);
    face(s, bottom, random() % 12 == 0 ? material : "caulk");
    for (int i = 0; i < k; i++) {
        double a0 = a + 6.283185307179586 * i / k, a1 = a + 6.283185307179586 * (i + 1) / k;
        double ax = cx + r * std::cos(a0), ay = cy + r * std::sin(a0);
        double bx = cx + r * std::cos(a1), by = cy + r * std::sin(a1);
        double side[3][3] = {{ax, ay, 0}, {ax, ay, 64}, {bx, by, 0}};
        face(s, side, material);
    }
    s += "}\n";
}

// A terrain-like patch of 3..5 rows by 3..7 columns, as a mesh or a curve.
inline void add_patch(std::string &s, size_t index, std::mt19937 &random)
{
    std::uniform_real_distribution<double> u(0, 1);
    int rows = 3 + (int)(random() % 3), columns = 3 + (int)(random() % 5);
    double x0 = std::round(u(random) * 8000 - 4000), y0 = std::round(u(random) * 8000 - 4000);
    s += "// brush " + std::to_string(index) + "\n{\n" + (random() % 2 ? "mesh" : "curve") +
         "\n{\ntoolFlags splitGeo;\nground_dirt\nlightmap_gray\n" + std::to_string(rows) + " " +
         std::to_string(columns) + " 16 8\n";
    for (int r = 0; r < rows; r++) {
        s += "(\n";
        for (int c = 0; c < columns; c++)
            s += "v " + number(x0 + 64 * c) + " " + number(y0 + 64 * r) + " " + number(u(random) * 40) + " t " +
                 number(c * 256.0) + " " + number(r * 256.0) + " " + number(c * 2.0) + " " + number(r * 2.0) + "\n";
        s += ")\n";
    }
    s += "}\n}\n";
}

} // namespace bench_shapes
