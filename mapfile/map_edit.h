// What the map reader's entities mean to us: the two minimap corners, and
// the path that an earlier save put into a map (found again even after the
// level editor saved the map once more), as byte ranges to take out.
#pragma once

#include "map_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Whether name is one the path generator gives a node ("heli_start",
// "heli_path_circle12", ...). Exact: "heli_startle" is not.
bool is_path_node_name(std::string_view name);

// Whether the entity is a node of a path: a "script_origin" whose
// "targetname" is one is_path_node_name accepts.
bool map_is_path_node(const map_entity &e);

// Whether text begins as every map the level editor writes does, with its
// "iwmap" line: anything else (a text, a program, an empty file) is no map
// to read a level from or to write a path into.
bool map_has_header(std::string_view text);

// Reads count numbers from a key's value ("origin", "angles", "modelscale")
// in the forms a level editor writes numbers: an optional sign, decimal
// digits with an optional point ("-1849.5", "136", "3.", ".5"), and an
// optional exponent ("1.2e-05", "2.50448e-006"), separated by spaces or
// tabs, with nothing else before, between or after them. Hexadecimal,
// "inf", "nan", a comma and a number too large for a double are refused.
// Returns 1 with out[0, count) set, else 0.
int map_numbers(std::string_view text, double *out, int count);

// Whether the entity places another map in the level: a "misc_prefab".
bool map_places_map(const map_entity &e);

// Whether the entity is a minimap corner: a "script_origin" whose
// "targetname" is "minimap_corner".
bool map_is_minimap_corner(const map_entity &e);

// The minimap corners: "script_origin" entities whose "targetname" is
// "minimap_corner", in file order. Returns how many there are; when there
// are exactly two, corners holds x1, y1, x2, y2 (origin x and y cut toward
// zero). An origin that is not three numbers (map_numbers), or whose x or y
// leaves the 32-bit range, or an entity with more than one "origin" key,
// makes the result -1 with a message in error.
int map_corners(const std::vector<map_entity> &entities, int32_t corners[4], std::string *error);

// --- Whether a map holds a path: the one rule ---
//
// A map holds a path when it holds a point entity (one without a brush or
// patch) whose "targetname" is a name the generator gives a node, or,
// failing that, when "heli_loop_start" appears anywhere in its text (a path
// whose nodes were renamed still names its loop start in a "target"). A map
// alone and a map in a level are judged by it, by every command and the
// editor; a placed map's worldspawn keys are not the level's and do not count.

// The rule's first part: the entity is a point entity named as a node.
bool map_is_path_point(const map_entity &e);

// The rule's second part: the line of the first "heli_loop_start" in text,
// 0 when there is none.
size_t map_loop_start_line(std::string_view text);

// The whole rule over a map's entities and the text they came from: the
// line of the first such entity, else of the loop start's name; 0 when the
// map holds no path. placed: the map is placed in a level (its worldspawn's
// keys left out).
size_t map_path_line(const std::vector<map_entity> &entities, std::string_view text, bool placed);

// The same, fed one entity at a time (by map_scan), keeping nothing else.
struct map_corner_finder : map_visitor {
    void entity(const map_entity &e) override;
    bool wants_blocks() const override { return false; }
    // What map_corners returns, with corners and error filled alike.
    int result(int32_t corners[4], std::string *error) const;
    std::vector<size_t> lines;  // every corner's line, in file order

private:
    int found_ = 0;
    int32_t corners_[4] = {0, 0, 0, 0};
    std::string error_;
};

struct path_removal {
    size_t entities;                     // path entities found
    std::vector<std::pair<size_t, size_t>> ranges;  // [begin, end) byte ranges, ascending
};

// Finds the path in the map text and the bytes to take out with it: each
// path entity with the "//" line above it and, once, the line break that
// the append wrote before the first of them. Every entity whose "targetname"
// is a node's name counts; together they must have the shape of a path the
// generator writes, whatever settings it was built from:
// - "heli_path_circle1".."heli_path_circleN" (N >= 2), each leading to the
//   next and the last to the first; "heli_loop_start" leading to the last;
// - "heli_path_approach_center" leading nowhere, "heli_dest" leading to it;
// - three "heli_start", leading to "heli_path_approach_north1", "..._south1"
//   and "..._west1", each chain numbered 1..K (one K >= 1 for the three),
//   leading on to the next and from K to the centre;
// - "heli_crash_start" leading to "heli_path_crash1", which leads nowhere;
// - four "heli_leave" leading nowhere;
// each a "script_origin" without a brush or patch, linked to no entity of
// another name. Keys may stand in any order, lines end in CR LF or LF.
// Anything else (a node missing, one too many, a link changed, a brush) was
// placed by hand and is left alone: 0, with a message naming a node in error.
int map_find_path(const char *text, size_t size, const std::vector<map_entity> &entities, path_removal *removal,
                  std::string *error);

// The same, fed one entity at a time (by map_scan, or map_scan_stream whose
// text is gone by the end). Keeps a copy of each entity's name and of the
// path's own entities, never the whole list.
struct map_path_finder : map_visitor {
    void entity(const map_entity &e) override;
    bool wants_blocks() const override { return false; }
    // The keys entity reads: a long value of any other is passed over.
    bool wants_value(std::string_view key) const override
    {
        return key == "classname" || key == "targetname" || key == "target";
    }
    // text is the map's whole text, size bytes.
    int finish(const char *text, size_t size, path_removal *removal, std::string *error);
    // The same without the text: read_bytes(from, length, out) fills out
    // with the map's bytes [from, from + length), at most six of them, just
    // before the path; 0 when it cannot (then so does finish, with a message).
    int finish(size_t size, const std::function<int(size_t, size_t, char *)> &read_bytes, path_removal *removal,
               std::string *error);
    size_t placements = 0;  // "misc_prefab" entities seen: the map is a level's top map

private:
    struct link {
        std::string_view name, target;
        size_t line;
        bool in_path;
    };
    // An entity named as a node, in file order.
    struct node {
        std::string_view name, target;
        bool has_target, script_origin, holds_block;
        size_t line, begin, end, comment_begin;
    };
    int check_shape(std::string *error) const;
    std::string_view keep(std::string_view s);  // a copy that lives as long as the finder

    std::vector<std::unique_ptr<char[]>> store_;  // the copies, in pieces that never move
    char *store_at_ = nullptr;
    size_t store_left_ = 0;

    std::vector<std::string_view> path_names_, other_names_;
    std::vector<link> links_;  // path nodes with a target, others whose target may be a node
    std::vector<node> nodes_;
};

inline int map_find_path(const std::string &text, const std::vector<map_entity> &entities, path_removal *removal,
                         std::string *error)
{
    return map_find_path(text.data(), text.size(), entities, removal, error);
}

// The text without the removal's ranges.
std::string map_without(const std::string &text, const path_removal &removal);
