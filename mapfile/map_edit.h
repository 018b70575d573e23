// What the map reader's entities mean to us: the two minimap corners, and
// the path that an earlier save put into a map (found again even after the
// level editor saved the map once more), as byte ranges to take out.
#pragma once

#include "map_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether name is one the path generator gives a node ("heli_start",
// "heli_path_circle12", ...). Exact: "heli_startle" is not.
bool is_path_node_name(const std::string &name);

// The minimap corners: "script_origin" entities whose "targetname" is
// "minimap_corner", in file order. Returns how many there are; when there
// are exactly two, corners holds x1, y1, x2, y2 (origin x and y cut toward
// zero). An origin that is not three numbers, or whose x or y leaves the
// 32-bit range, makes the result -1 with a message in error.
// An origin is three decimal numbers, as the level editor writes them, and
// the entity has one "origin" key.
int map_corners(const std::vector<map_entity> &entities, int32_t corners[4], std::string *error);

// The lines of every minimap corner, in file order (for a message when there
// are not exactly two).
std::vector<size_t> map_corner_lines(const std::vector<map_entity> &entities);

// Whether the map holds a point entity (one without a brush or patch) whose
// "targetname" is a name the generator gives a node: what is left of a path
// even when its loop start is gone. text is the text the entities came from.
bool map_holds_path_node(const char *text, const std::vector<map_entity> &entities);

struct path_removal {
    size_t entities;                     // path entities found
    std::vector<std::pair<size_t, size_t>> ranges;  // [begin, end) byte ranges, ascending
};

// Finds the path in the map text and the bytes to take out with it: each
// path entity with the "//" line above it and, once, the line break that
// the append wrote before the first of them. Returns 0 with a message naming
// a node in error when a path node leads to, or is led to from, an entity
// with another name: such a path was placed by hand and is left alone.
int map_find_path(const char *text, size_t size, const std::vector<map_entity> &entities, path_removal *removal,
                  std::string *error);

inline int map_find_path(const std::string &text, const std::vector<map_entity> &entities, path_removal *removal,
                         std::string *error)
{
    return map_find_path(text.data(), text.size(), entities, removal, error);
}

// The text without the removal's ranges.
std::string map_without(const std::string &text, const path_removal &removal);
