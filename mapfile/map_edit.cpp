// The minimap corners and the path in a map's entities. Called by the
// replace, the corners readers and the level reader; reads only what the map
// reader gives, never the file.
#include "map_edit.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

bool is_path_node_name(std::string_view name)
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
    const std::string_view *c = map_value(e, "classname");
    return c && *c == "script_origin";
}

bool map_is_path_node(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    return name && is_path_node_name(*name) && is_script_origin(e);
}

bool map_is_minimap_corner(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    return name && *name == "minimap_corner" && is_script_origin(e);
}

// One origin coordinate cut toward zero; false when not a number or out of range.
static bool cut_coordinate(const char *&p, int32_t *value)
{
    char *end;
    errno = 0;
    double v = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(v))
        return false;
    v = std::trunc(v);
    if (v < -2147483648.0 || v > 2147483647.0)
        return false;
    *value = (int32_t)v;
    p = end;
    return true;
}

void map_corner_finder::entity(const map_entity &e)
{
    if (found_ < 0 || !map_is_minimap_corner(e))
        return;
    if (found_ < 2) {
        const std::string_view *origin = map_value(e, "origin");
        std::string text = origin ? std::string(*origin) : std::string();  // strtod needs the terminator
        const char *p = text.c_str();
        int32_t z;
        if (!cut_coordinate(p, &corners_[2 * found_]) || !cut_coordinate(p, &corners_[2 * found_ + 1]) ||
            !cut_coordinate(p, &z)) {
            error_ = "the minimap corner on line " + std::to_string(e.line) + " has no usable origin (\"" + text +
                     "\")";
            found_ = -1;
            return;
        }
    }
    found_++;
}

int map_corner_finder::result(int32_t corners[4], std::string *error) const
{
    if (found_ < 0) {
        *error = error_;
        return -1;
    }
    for (int i = 0; i < 2 * (found_ < 2 ? found_ : 2); i++)
        corners[i] = corners_[i];
    return found_;
}

int map_corners(const std::vector<map_entity> &entities, int32_t corners[4], std::string *error)
{
    map_corner_finder finder;
    for (const map_entity &e : entities)
        finder.entity(e);
    return finder.result(corners, error);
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

void map_path_finder::entity(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    const std::string_view *target = map_value(e, "target");
    bool in_path = map_is_path_node(e);
    if (name)
        (in_path ? path_names_ : other_names_).push_back(*name);
    // Only a path node's name can be a path node's target: other links
    // cannot cross the path's edge and are not kept.
    if (target && (in_path || is_path_node_name(*target)))
        links_.push_back(link{name ? *name : std::string_view(), target ? *target : std::string_view(), e.line,
                              in_path});
    if (in_path)
        path_ranges_.push_back({e.comment_begin, e.end});
}

static bool holds(const std::vector<std::string_view> &sorted, std::string_view name)
{
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

int map_path_finder::finish(const char *text, size_t size, path_removal *removal, std::string *error)
{
    removal->entities = 0;
    removal->ranges.clear();

    // Links across the path's edge, reported for the first in file order.
    std::sort(path_names_.begin(), path_names_.end());
    std::sort(other_names_.begin(), other_names_.end());
    for (const link &l : links_) {
        if (l.in_path && holds(other_names_, l.target)) {
            *error = "the path node \"" + std::string(l.name) + "\" on line " + std::to_string(l.line) +
                     " leads to \"" + std::string(l.target) + "\", which is not a node of this tool's path";
            return 0;
        }
        if (!l.in_path && holds(path_names_, l.target)) {
            *error = "the path node \"" + std::string(l.target) + "\" is led to from \"" +
                     (l.name.data() ? std::string(l.name) : std::string("?")) + "\" on line " +
                     std::to_string(l.line) + ", which is not a node of this tool's path";
            return 0;
        }
    }

    for (const auto &r : path_ranges_) {
        removal->entities++;
        if (!removal->ranges.empty() && removal->ranges.back().second == r.first)
            removal->ranges.back().second = r.second;
        else
            removal->ranges.push_back(r);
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

int map_find_path(const char *text, size_t size, const std::vector<map_entity> &entities, path_removal *removal,
                  std::string *error)
{
    map_path_finder finder;
    for (const map_entity &e : entities)
        finder.entity(e);
    return finder.finish(text, size, removal, error);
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
