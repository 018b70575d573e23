#include "map_edit.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

bool is_path_node_name(const std::string &name)
{
    static const char *const exact[] = {
        "heli_loop_start", "heli_path_approach_center", "heli_dest", "heli_start",
        "heli_crash_start", "heli_path_crash1", "heli_leave",
    };
    for (const char *e : exact)
        if (name == e)
            return true;
    static const char *const numbered[] = {
        "heli_path_circle", "heli_path_approach_north", "heli_path_approach_south", "heli_path_approach_west",
    };
    for (const char *prefix : numbered) {
        size_t n = std::strlen(prefix);
        if (name.size() <= n || name.compare(0, n, prefix) != 0 || name[n] == '0')
            continue;
        bool digits = true;
        for (size_t i = n; i < name.size(); i++)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits)
            return true;
    }
    return false;
}

static bool is_script_origin(const map_entity &e)
{
    const std::string *c = map_value(e, "classname");
    return c && *c == "script_origin";
}

static bool is_path_entity(const map_entity &e)
{
    const std::string *name = map_value(e, "targetname");
    return is_script_origin(e) && name && is_path_node_name(*name);
}

// A brush or a patch opens with a "{" line inside the entity's own.
static bool has_brush(const char *text, const map_entity &e)
{
    size_t at = e.begin;
    while (at < e.end && text[at] != '\n')
        at++;  // past the entity's own "{" line
    bool line_start = true;
    for (; at < e.end; at++) {
        char c = text[at];
        if (c == '\n') {
            line_start = true;
        } else if (line_start && c != ' ' && c != '\t' && c != '\r') {
            if (c == '{')
                return true;
            line_start = false;
        }
    }
    return false;
}

bool map_holds_path_node(const char *text, const std::vector<map_entity> &entities)
{
    for (const map_entity &e : entities) {
        auto name = map_value(e, "targetname");
        if (name && is_path_node_name(std::string(name->data(), name->size())) && !has_brush(text, e))
            return true;
    }
    return false;
}

// One origin coordinate as the level editor writes it: a decimal number
// ("-1416.5", "136", "3."), cut toward zero; false for anything else
// ("0x10", "1e3", "inf") or out of the 32-bit range.
static bool cut_coordinate(const char *&p, int32_t *value)
{
    while (*p == ' ')
        p++;
    const char *start = p;
    if (*p == '-' || *p == '+')
        p++;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        p++;
    bool whole = p > digits;
    if (*p == '.') {
        p++;
        const char *fraction = p;
        while (*p >= '0' && *p <= '9')
            p++;
        whole = whole || p > fraction;
    }
    if (!whole || (*p != ' ' && *p != '\0'))
        return false;
    double v = std::strtod(std::string(start, p).c_str(), nullptr);
    v = std::trunc(v);
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0)
        return false;
    *value = (int32_t)v;
    return true;
}

static bool is_corner(const map_entity &e)
{
    auto name = map_value(e, "targetname");
    return is_script_origin(e) && name && std::string(name->data(), name->size()) == "minimap_corner";
}

std::vector<size_t> map_corner_lines(const std::vector<map_entity> &entities)
{
    std::vector<size_t> lines;
    for (const map_entity &e : entities)
        if (is_corner(e))
            lines.push_back(e.line);
    return lines;
}

int map_corners(const std::vector<map_entity> &entities, int32_t corners[4], std::string *error)
{
    int found = 0;
    for (const map_entity &e : entities) {
        if (!is_corner(e))
            continue;
        if (found < 2) {
            int origins = 0;
            for (const auto &pair : e.pairs)
                origins += std::string(pair.key.data(), pair.key.size()) == "origin";
            auto origin = map_value(e, "origin");
            std::string text = origin ? std::string(origin->data(), origin->size()) : std::string();
            const char *p = text.c_str();
            int32_t z;
            if (origins != 1 || !cut_coordinate(p, &corners[2 * found]) ||
                !cut_coordinate(p, &corners[2 * found + 1]) || !cut_coordinate(p, &z)) {
                *error = "the minimap corner on line " + std::to_string(e.line) + " has no usable origin (\"" + text +
                         "\")" + (origins > 1 ? ", and more than one" : "");
                return -1;
            }
            while (*p == ' ')
                p++;
            if (*p != '\0') {
                *error = "the minimap corner on line " + std::to_string(e.line) + " has no usable origin (\"" + text +
                         "\")";
                return -1;
            }
        }
        found++;
    }
    return found;
}

static bool is_line_break_before(const char *text, size_t at, size_t *length)
{
    if (at >= 2 && text[at - 2] == '\r' && text[at - 1] == '\n')
        *length = 2;
    else if (at >= 1 && text[at - 1] == '\n')
        *length = 1;
    else
        return false;
    return true;
}

int map_find_path(const char *text, size_t size, const std::vector<map_entity> &entities, path_removal *removal,
                  std::string *error)
{
    removal->entities = 0;
    removal->ranges.clear();

    // Names of every entity outside the path, to spot links across its edge.
    std::set<std::string> path_names, other_names;
    for (const map_entity &e : entities) {
        const std::string *name = map_value(e, "targetname");
        if (name)
            (is_path_entity(e) ? path_names : other_names).insert(*name);
    }
    for (const map_entity &e : entities) {
        const std::string *name = map_value(e, "targetname");
        const std::string *target = map_value(e, "target");
        if (!target)
            continue;
        bool in_path = is_path_entity(e);
        if (in_path && other_names.count(*target)) {
            *error = "the path node \"" + *name + "\" on line " + std::to_string(e.line) + " leads to \"" + *target +
                     "\", which is not a node of this tool's path";
            return 0;
        }
        if (!in_path && path_names.count(*target)) {
            *error = "the path node \"" + *target + "\" is led to from \"" + (name ? *name : std::string("?")) +
                     "\" on line " + std::to_string(e.line) + ", which is not a node of this tool's path";
            return 0;
        }
    }

    for (const map_entity &e : entities) {
        if (!is_path_entity(e))
            continue;
        removal->entities++;
        if (!removal->ranges.empty() && removal->ranges.back().second == e.comment_begin)
            removal->ranges.back().second = e.end;
        else
            removal->ranges.push_back({e.comment_begin, e.end});
    }
    if (removal->ranges.empty())
        return 1;

    // The append put one line break before the path. It goes too where it
    // leaves an empty line behind, or where the path ran to the end of the
    // map (then it ended the map's last line, which had none of its own).
    size_t first = removal->ranges.front().first, length;
    if (is_line_break_before(text, first, &length)) {
        size_t dummy;
        bool empty_line = is_line_break_before(text, first - length, &dummy) || first == length;
        if (empty_line || removal->ranges.back().second == size)
            removal->ranges.front().first -= length;
    }
    return 1;
}

std::string map_without(const std::string &text, const path_removal &removal)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (const auto &r : removal.ranges) {
        out.append(text, pos, r.first - pos);
        pos = r.second;
    }
    out.append(text, pos, std::string::npos);
    return out;
}
