// The minimap corners and the path in a map's entities. Called by the
// replace, the corners readers and the level reader; reads only what the map
// reader gives, never the file.
#include "map_edit.h"

#include "path/node_names.h"
#include "path/report.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>

bool is_path_node_name(std::string_view name)
{
    for (const hp_node_name &n : hp_node_names) {
        if (!n.numbered) {
            if (name == n.name)
                return true;
            continue;
        }
        size_t length = std::strlen(n.name);
        if (name.size() <= length || name.compare(0, length, n.name) != 0 || name[length] == '0')
            continue;
        bool digits = true;
        for (size_t i = length; i < name.size(); i++)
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

bool map_is_path_point(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    return name && is_path_node_name(*name) && e.block_count == 0;
}

size_t map_loop_start_line(std::string_view text)
{
    size_t at = text.find(HP_NODE_LOOP_START);
    if (at == std::string_view::npos)
        return 0;
    size_t line = 1;
    for (size_t i = 0; i < at; i++)
        line += text[i] == '\n';
    return line;
}

size_t map_path_line(const std::vector<map_entity> &entities, std::string_view text, bool placed)
{
    for (const map_entity &e : entities) {
        const std::string_view *c = map_value(e, "classname");
        if (placed && c && *c == "worldspawn")
            continue;
        if (map_is_path_point(e))
            return e.line;
    }
    return map_loop_start_line(text);
}

bool map_has_header(std::string_view text)
{
    static const char header[] = "iwmap ";
    return text.compare(0, sizeof header - 1, header) == 0;
}

// One number of map_numbers' form at p, skipping the blanks before it;
// false when there is none. p is left after it.
static bool number_at(const char *&p, const char *end, double *value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    const char *start = p;
    if (p < end && (*p == '-' || *p == '+'))
        p++;
    const char *digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        p++;
    bool any = p > digits;
    if (p < end && *p == '.') {
        p++;
        const char *fraction = p;
        while (p < end && *p >= '0' && *p <= '9')
            p++;
        any = any || p > fraction;
    }
    if (!any)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *exponent = p + 1;
        if (exponent < end && (*exponent == '-' || *exponent == '+'))
            exponent++;
        const char *exponent_digits = exponent;
        while (exponent < end && *exponent >= '0' && *exponent <= '9')
            exponent++;
        if (exponent == exponent_digits)
            return false;
        p = exponent;
    }
    if (p < end && *p != ' ' && *p != '\t')
        return false;
    // The form is checked; strtod only converts it, and needs a terminator.
    char buffer[64];
    size_t length = (size_t)(p - start);
    if (length >= sizeof buffer) {
        std::string copy(start, length);
        *value = std::strtod(copy.c_str(), nullptr);
    } else {
        std::memcpy(buffer, start, length);
        buffer[length] = '\0';
        *value = std::strtod(buffer, nullptr);
    }
    return std::isfinite(*value);
}

int map_numbers(std::string_view text, double *out, int count)
{
    const char *p = text.data(), *end = text.data() + text.size();
    for (int i = 0; i < count; i++)
        if (!number_at(p, end, &out[i]))
            return 0;
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    return p == end;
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
        double xyz[3];
        bool usable = origins == 1 && map_numbers(*origin, xyz, 3);
        for (int i = 0; i < 2 && usable; i++) {
            double v = std::trunc(xyz[i]);
            usable = v >= -2147483648.0 && v <= 2147483647.0;
            if (usable)
                corners_[2 * found_ + i] = (int32_t)v;
        }
        if (!usable) {
            error_ = "the minimap corner on line " + std::to_string(e.line) + " has no usable origin (\"" +
                     (origin ? shown_value(*origin) : std::string()) + "\")" + (origins > 1 ? ", and more than one" : "");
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

// Whether a line break ends just before offset at, its length then in
// *length; before[0, 4) holds the four bytes of the map that end at at
// (fewer near the start: those before it are never looked at).
static bool is_line_break_before(const char *before, size_t at, size_t *length)
{
    if (at >= 2 && before[2] == '\r' && before[3] == '\n')
        *length = 2;
    else if (at >= 1 && (before[3] == '\n' || before[3] == '\r'))  // LF, or CR alone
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
    bool in_path = name && is_path_node_name(*name);
    // The entity's views may not outlive this call (a map read in pieces):
    // what is kept is copied.
    std::string_view kept_name = name ? keep(*name) : std::string_view();
    if (name)
        (in_path ? path_names_ : other_names_).push_back(kept_name);
    // Only a path node's name can be a path node's target: other links
    // cannot cross the path's edge and are not kept.
    std::string_view kept_target;
    if (target && (in_path || is_path_node_name(*target))) {
        kept_target = keep(*target);
        links_.push_back(link{kept_name, kept_target, e.line, in_path});
    }
    if (in_path)
        nodes_.push_back(node{kept_name, kept_target, target != nullptr, is_script_origin(e),
                              e.block_count > 0 || !e.blocks.empty(), e.line, e.begin, e.end, e.comment_begin});
}

std::string_view map_path_finder::keep(std::string_view s)
{
    if (s.size() > store_left_) {
        size_t size = s.size() > 65536 ? s.size() : 65536;
        store_.emplace_back(new char[size]);
        store_at_ = store_.back().get();
        store_left_ = size;
    }
    if (!s.empty())
        std::memcpy(store_at_, s.data(), s.size());
    std::string_view kept(store_at_, s.size());
    store_at_ += s.size();
    store_left_ -= s.size();
    return kept;
}

static bool holds(const std::vector<std::string_view> &sorted, std::string_view name)
{
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

// --- The generated path's shape ---

namespace {

// What a node's name says of its place in the path: its kind in
// hp_node_names, the numbered chains first.
enum shape_kind {
    CIRCLE = HP_KIND_CIRCLE, NORTH = HP_KIND_APPROACH_NORTH, SOUTH = HP_KIND_APPROACH_SOUTH,
    WEST = HP_KIND_APPROACH_WEST, LOOP_START = HP_KIND_LOOP_START, CENTER = HP_KIND_APPROACH_CENTER,
    DEST = HP_KIND_DEST, START = HP_KIND_START, CRASH_START = HP_KIND_CRASH_START, CRASH1 = HP_KIND_CRASH_1,
    LEAVE = HP_KIND_LEAVE, KINDS = HP_KIND_COUNT
};

const char *kind_name(int kind)
{
    return hp_node_names[kind].name;
}

// Numbers stop growing here: no chain comes near, and the name of a gap
// below is always small.
const uint64_t number_cap = 1000000000000ull;

// The kind of a name is_path_node_name accepts, and its number (0 when
// unnumbered).
shape_kind kind_of(std::string_view name, uint64_t *number)
{
    *number = 0;
    for (int k = CIRCLE; k <= WEST; k++) {
        size_t n = std::strlen(kind_name(k));
        if (name.size() > n && name.compare(0, n, kind_name(k)) == 0) {
            for (size_t i = n; i < name.size(); i++)
                *number = *number >= number_cap ? number_cap : *number * 10 + (uint64_t)(name[i] - '0');
            return (shape_kind)k;
        }
    }
    for (int k = LOOP_START; k < KINDS; k++)
        if (name == kind_name(k))
            return (shape_kind)k;
    return KINDS;
}

std::string node_name(int kind, uint64_t number)
{
    return kind_name(kind) + (number ? std::to_string(number) : std::string());
}

std::string quoted(std::string_view s)
{
    return "\"" + shown_value(s) + "\"";
}

} // namespace

int map_path_finder::check_shape(std::string *error) const
{
    struct entry {
        uint64_t number;
        std::string_view name;  // told apart from others whose number was capped
        size_t index;           // into nodes_
        bool operator<(const entry &o) const
        {
            if (number != o.number)
                return number < o.number;
            return name != o.name ? name < o.name : index < o.index;
        }
    };
    std::vector<entry> of_kind[KINDS];
    std::vector<shape_kind> kinds;
    std::vector<uint64_t> numbers;
    for (size_t i = 0; i < nodes_.size(); i++) {
        uint64_t number;
        shape_kind kind = kind_of(nodes_[i].name, &number);
        kinds.push_back(kind);
        numbers.push_back(number);
        if (kind != KINDS)
            of_kind[kind].push_back(entry{number, nodes_[i].name, i});
    }
    auto at = [&](size_t index) {
        return quoted(nodes_[index].name) + " on line " + std::to_string(nodes_[index].line);
    };
    auto has_but_no = [&](size_t index, const std::string &missing) {
        *error = "the path has " + at(index) + " but no " + quoted(missing);
        return 0;
    };
    auto too_many_or_few = [&](const std::string &name, size_t count, size_t first, size_t total) {
        *error = "there are " + std::to_string(count) + " " + quoted(name) + " nodes (the first on line " +
                 std::to_string(nodes_[first].line) + "); this tool's path has " + std::to_string(total);
        return 0;
    };

    for (int k = LOOP_START; k < KINDS; k++) {
        if (of_kind[k].empty())
            return has_but_no(0, kind_name(k));
        if (of_kind[k].size() != (size_t)hp_node_names[k].in_path)
            return too_many_or_few(kind_name(k), of_kind[k].size(), of_kind[k][0].index, (size_t)hp_node_names[k].in_path);
    }

    // Each numbered name once, the circle 1..N with N >= 2, the three
    // approach chains 1..K with one K >= 1.
    uint64_t need[4];
    for (int k = CIRCLE; k <= WEST; k++) {
        std::vector<entry> &chain = of_kind[k];
        std::sort(chain.begin(), chain.end());
        for (size_t i = 0; i < chain.size();) {
            size_t j = i;
            while (j < chain.size() && chain[j].name == chain[i].name)
                j++;
            if (j - i > 1)
                return too_many_or_few(std::string(chain[i].name), j - i, chain[i].index, 1);
            i = j;
        }
        need[k] = chain.empty() ? 0 : chain.back().number;
    }
    need[CIRCLE] = std::max<uint64_t>(need[CIRCLE], 2);
    // The longest approach chain sets the length of all three.
    int longest = NORTH;
    for (int k = SOUTH; k <= WEST; k++)
        if (need[k] > need[longest])
            longest = k;
    for (int k = NORTH; k <= WEST; k++)
        need[k] = std::max<uint64_t>(need[longest], 1);
    for (int k = CIRCLE; k <= WEST; k++) {
        uint64_t gap = 1;
        for (const entry &e : of_kind[k]) {
            if (e.number != gap)
                break;
            gap++;
        }
        if (gap <= need[k]) {
            // Name the node that shows the chain reaches the gap's number:
            // the chain's own last node past it, or the longest approach
            // chain's last; else the path's first node.
            size_t index = 0;
            if (!of_kind[k].empty() && of_kind[k].back().number > gap)
                index = of_kind[k].back().index;
            else if (k != CIRCLE && !of_kind[longest].empty() && of_kind[longest].back().number >= gap)
                index = of_kind[longest].back().index;
            return has_but_no(index, node_name(k, gap));
        }
    }

    // Every link, in file order.
    const uint64_t circles = of_kind[CIRCLE].size(), approach = of_kind[NORTH].size();
    bool start_used[3] = {false, false, false};
    for (size_t i = 0; i < nodes_.size(); i++) {
        const node &n = nodes_[i];
        const uint64_t number = numbers[i];
        std::string expected;  // empty: the node leads nowhere
        switch (kinds[i]) {
        case CIRCLE: expected = node_name(CIRCLE, number == circles ? 1 : number + 1); break;
        case NORTH: case SOUTH: case WEST:
            expected = number == approach ? kind_name(CENTER) : node_name(kinds[i], number + 1);
            break;
        case LOOP_START: expected = node_name(CIRCLE, circles); break;
        case DEST: expected = kind_name(CENTER); break;
        case CRASH_START: expected = kind_name(CRASH1); break;
        case START: {
            // The three starts lead to the three chains, one each, in any order.
            int chain = -1;
            for (int k = NORTH; k <= WEST; k++)
                if (n.has_target && !start_used[k - NORTH] && n.target == node_name(k, 1))
                    chain = k;
            if (chain >= 0) {
                start_used[chain - NORTH] = true;
                continue;
            }
            *error = "the path node " + at(i) + " leads " +
                     (n.has_target ? "to " + quoted(n.target) : std::string("nowhere")) +
                     ", where this tool's path leads its three \"" HP_NODE_START "\" nodes to " +
                     quoted(node_name(NORTH, 1)) + ", " + quoted(node_name(SOUTH, 1)) + " and " +
                     quoted(node_name(WEST, 1)) + ", one each";
            return 0;
        }
        default: break;  // the centre, the crash's end and the leave nodes
        }
        if (n.has_target && !expected.empty() && n.target == expected)
            continue;
        if (!n.has_target && expected.empty())
            continue;
        *error = "the path node " + at(i) + " leads " +
                 (n.has_target ? "to " + quoted(n.target) : std::string("nowhere")) + ", where this tool's path " +
                 (expected.empty() ? std::string("ends") : "leads to " + quoted(expected));
        return 0;
    }
    return 1;
}

int map_path_finder::finish(const char *text, size_t size, path_removal *removal, std::string *error)
{
    return finish(size, [text](size_t from, size_t length, char *out) {
        std::memcpy(out, text + from, length);
        return 1;
    }, removal, error);
}

int map_path_finder::finish(size_t size, const std::function<int(size_t, size_t, char *)> &read_bytes,
                            path_removal *removal, std::string *error)
{
    removal->entities = 0;
    removal->ranges.clear();

    // Links across the path's edge, reported for the first in file order.
    std::sort(path_names_.begin(), path_names_.end());
    std::sort(other_names_.begin(), other_names_.end());
    for (const link &l : links_) {
        if (l.in_path && holds(other_names_, l.target)) {
            *error = "the path node " + quoted(l.name) + " on line " + std::to_string(l.line) + " leads to " +
                     quoted(l.target) + ", which is not a node of this tool's path";
            return 0;
        }
        if (!l.in_path && holds(path_names_, l.target)) {
            *error = "the path node " + quoted(l.target) + " is led to from " +
                     quoted(l.name.data() ? l.name : std::string_view("?")) + " on line " +
                     std::to_string(l.line) + ", which is not a node of this tool's path";
            return 0;
        }
    }
    if (nodes_.empty())
        return 1;

    for (const node &n : nodes_) {
        if (!n.script_origin || n.holds_block) {
            *error = "the path node " + quoted(n.name) + " on line " + std::to_string(n.line) +
                     (n.script_origin ? " holds a brush or patch" : " is not a \"script_origin\"") +
                     ", where this tool writes a \"script_origin\" point entity";
            return 0;
        }
    }
    if (!check_shape(error))
        return 0;

    for (const node &n : nodes_) {
        removal->entities++;
        if (!removal->ranges.empty() && removal->ranges.back().second == n.comment_begin)
            removal->ranges.back().second = n.end;
        else
            removal->ranges.push_back({n.comment_begin, n.end});
    }

    // The append put one line break before the path. It goes too where it
    // leaves an empty line behind, or where the path ran to the end of the
    // map (then it ended the map's last line, which had none of its own).
    size_t first = removal->ranges.front().first, length;
    char before[6] = {0, 0, 0, 0, 0, 0};  // the bytes ending at first, right-aligned
    size_t near = first < 6 ? first : 6;
    if (near && !read_bytes(first - near, near, before + 6 - near)) {
        *error = "the map could not be read again";
        return 0;
    }
    if (is_line_break_before(before + 2, first, &length)) {
        size_t dummy;
        bool empty_line = is_line_break_before(before + 2 - length, first - length, &dummy) || first == length;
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
