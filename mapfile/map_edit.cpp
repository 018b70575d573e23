// The minimap corners and the path in a map's entities. Called by the
// replace, the corners readers and the level reader; reads only what the map
// reader gives, never the file.
#include "map_edit.h"

#include "path/node_names.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

bool is_path_node_name(std::string_view name)
{
    static const char *const exact[] = {
        HP_NODE_LOOP_START, HP_NODE_APPROACH_CENTER, HP_NODE_DEST, HP_NODE_START,
        HP_NODE_CRASH_START, HP_NODE_CRASH_1, HP_NODE_LEAVE,
    };
    for (const char *e : exact)
        if (name == e)
            return true;
    static const char *const numbered[] = {
        HP_NODE_CIRCLE, HP_NODE_APPROACH_NORTH, HP_NODE_APPROACH_SOUTH, HP_NODE_APPROACH_WEST,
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

std::vector<size_t> map_corner_lines(const std::vector<map_entity> &entities)
{
    std::vector<size_t> lines;
    for (const map_entity &e : entities)
        if (map_is_minimap_corner(e))
            lines.push_back(e.line);
    return lines;
}

void map_corner_finder::entity(const map_entity &e)
{
    if (!map_is_minimap_corner(e))
        return;
    lines.push_back(e.line);
    if (found_ < 0)
        return;
    if (found_ < 2) {
        int origins = 0;
        for (const map_pair &pair : e.pairs)
            origins += pair.key == "origin";
        const std::string_view *origin = map_value(e, "origin");
        std::string text = origin ? std::string(*origin) : std::string();  // strtod needs the terminator
        const char *p = text.c_str();
        int32_t z;
        bool usable = origins == 1 && cut_coordinate(p, &corners_[2 * found_]) &&
                      cut_coordinate(p, &corners_[2 * found_ + 1]) && cut_coordinate(p, &z);
        while (usable && *p == ' ')
            p++;
        if (!usable || *p != '\0') {
            error_ = "the minimap corner on line " + std::to_string(e.line) + " has no usable origin (\"" + text +
                     "\")" + (origins > 1 ? ", and more than one" : "");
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

bool map_places_map(const map_entity &e)
{
    const std::string_view *c = map_value(e, "classname");
    return c && *c == "misc_prefab";
}

void map_path_finder::entity(const map_entity &e)
{
    placements += map_places_map(e);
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
