// Block text for the level tests: brush faces from their three points and
// the hand-checked fixtures (an off-centre box, a column, a patch) in the
// layout a level editor writes.
#pragma once

#include "level/shapes.h"
#include "level/top_view.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

struct face3 {
    double p[3][3];
    const char *material;
};

// A coordinate as a map writes it: integers bare, fractions with that many
// significant digits (level editors write six).
inline std::string map_number(double v, int digits = 17)
{
    char buffer[40];
    if (v == (long long)v)
        std::snprintf(buffer, sizeof buffer, "%lld", (long long)v);
    else
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    return buffer;
}

inline std::string face_line(const face3 &f, int digits = 17)
{
    std::string s;
    for (const auto &p : f.p)
        s += "( " + map_number(p[0], digits) + " " + map_number(p[1], digits) + " " + map_number(p[2], digits) + " ) ";
    return s + f.material + " 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n";
}

inline std::string brush_text(const std::vector<face3> &faces, const char *flags = "", int digits = 17)
{
    std::string s = "{\n";
    s += flags;
    for (const face3 &f : faces)
        s += face_line(f, digits);
    return s + "}\n";
}

// The box x -32..96, y 16..48, z 0..128: each face's points ordered so that
// (p3 - p1) x (p2 - p1) points out of the box.
inline std::vector<face3> box_faces(const char *material = "caulk")
{
    return {
        {{{0, 0, 128}, {0, 64, 128}, {64, 0, 128}}, material},  // top, +z
        {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, material},        // bottom, -z
        {{{96, 0, 0}, {96, 0, 64}, {96, 64, 0}}, material},     // +x
        {{{-32, 0, 0}, {-32, 64, 0}, {-32, 0, 64}}, material},  // -x
        {{{0, 48, 0}, {64, 48, 0}, {0, 48, 64}}, material},     // +y
        {{{0, 16, 0}, {0, 16, 64}, {64, 16, 0}}, material},     // -y
    };
}

// A vertical face along the edge a -> b of an outline walked counter-
// clockwise seen from above: (a, 0), (a, 64), (b, 0).
inline face3 side_face(double ax, double ay, double bx, double by, const char *material = "brick")
{
    return {{{ax, ay, 0}, {ax, ay, 64}, {bx, by, 0}}, material};
}

// A shape parsed from a whole text; fails the test with the reason.
inline lv_shape parse_text(const std::string &text, int expected = 1, std::string *reason_out = nullptr)
{
    lv_shape shape;
    lv_reject reject;
    int ok = lv_parse_block(text.data(), 0, text.size(), 1, &shape, &reject);
    if (ok != expected)
        ADD_FAILURE() << "parse gave " << ok << " (" << reject.reason << ") for\n" << text;
    if (reason_out)
        *reason_out = reject.reason;
    return shape;
}

// Writes each (relative path, text) into dir, folders included.
inline void write_tree(const temp_dir &dir, const std::map<std::string, std::string> &files)
{
    for (const auto &f : files) {
        // Names are UTF-8, whatever the platform's narrow strings are.
        std::filesystem::path path = std::filesystem::u8path(dir.path + "/" + f.first);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << f.second;
    }
}

// The points of the view's outline index.
inline std::vector<lv_point2> outline_points(const lv_top_view &view, size_t index)
{
    const lv_outline &o = view.outlines.at(index);
    return std::vector<lv_point2>(view.points.begin() + (long)o.first, view.points.begin() + (long)(o.first + o.count));
}
