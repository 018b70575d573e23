// Settings read back from a path's nodes (see recover.h). The generator's
// formulas turned round give a few candidates per axis; the generator
// itself, run on each, decides. Where the nodes were clamped to the 32-bit
// range and tell a radius only as a bound, a search over the radius expand
// takes the place of the formulas.
#include "path/recover.h"

#include "path/generator.h"
#include "path/node_names.h"
#include "path/nodes.h"
#include "path/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The node table's used entries as the caller left them; of a free entry
// only the flag, since nothing reads its other fields. One reading at a
// time: the table is the process's one.
hp_node kept_nodes[HP_MAX_NODES];

// hp and the node table as the caller left them, put back on every return.
struct kept_table {
    hp_settings settings;
    kept_table() : settings(hp)
    {
        for (int i = 0; i < HP_MAX_NODES; i++) {
            kept_nodes[i].used = nodes[i].used;
            if (nodes[i].used == 1)
                kept_nodes[i] = nodes[i];
        }
    }
    ~kept_table()
    {
        hp = settings;
        for (int i = 0; i < HP_MAX_NODES; i++) {
            if (kept_nodes[i].used == 1)
                nodes[i] = kept_nodes[i];
            else
                nodes[i].used = kept_nodes[i].used;
        }
    }
    kept_table(const kept_table &) = delete;
    kept_table &operator=(const kept_table &) = delete;
};

// A node as read, with its position in whole units.
struct seen {
    const hp_read_node *read;
    std::string name, target;
    bool has_target;
    int64_t at[3];
};

const std::string *key_value(const hp_read_node &n, const char *key)
{
    for (const auto &k : n.keys)
        if (k.first == key)
            return &k.second;
    return nullptr;
}

// A value as messages quote it.
std::string quoted(const std::string &s)
{
    return "\"" + shown_value(s) + "\"";
}

std::string named(const seen &n)
{
    return quoted(n.name) + " (" + n.read->where + ")";
}

// Whether a coordinate is surely not a clamped one: the generator clamps to
// the ends of the 32-bit range, so a node there tells only a bound.
bool inside(int64_t v)
{
    return v > INT32_MIN && v < INT32_MAX;
}

bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The number after prefix in name ("heli_path_circle12" gives 12), or 0
// when name is not prefix and a number without a leading zero.
int64_t number_after(const std::string &name, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (name.size() <= n || name.size() > n + 9 || name.compare(0, n, prefix) != 0 || name[n] == '0')
        return 0;
    int64_t v = 0;
    for (size_t i = n; i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        v = v * 10 + (name[i] - '0');
    }
    return v;
}

// The leave nodes in the order the generator writes them.
const char *const leave_order[4] = {"north east ", "north west ", "south west ", "south east "};

// --- The path's parts ---

struct path_parts {
    // Numbered from 1; entry 0 is unused.
    std::vector<const seen *> circle, north, south, west;
    const seen *loop = nullptr, *centre = nullptr, *dest = nullptr, *crash_start = nullptr, *crash_end = nullptr;
    const seen *start[3] = {nullptr, nullptr, nullptr};  // leading to north 1, south 1, west 1
    std::vector<const seen *> leaves;
    int64_t circles() const { return (int64_t)circle.size() - 1; }
    int64_t numbered() const { return (int64_t)north.size() - 1; }
};

int one_of(const seen *&slot, const seen &n, std::string *why)
{
    if (slot) {
        *why = "there are two nodes named " + quoted(n.name) + ": " + slot->read->where + " and " + n.read->where;
        return 0;
    }
    slot = &n;
    return 1;
}

// chain[1..] from the numbered nodes found, which must be numbered 1 to
// their count.
int numbered_chain(const std::map<int64_t, const seen *> &found, const char *prefix, int64_t least,
                   std::vector<const seen *> *chain, std::string *why)
{
    chain->assign(1, nullptr);
    for (const auto &f : found) {
        if (f.first != (int64_t)chain->size()) {
            *why = "the path has " + named(*f.second) + " but no " + quoted(prefix + std::to_string(chain->size()));
            return 0;
        }
        chain->push_back(f.second);
    }
    if ((int64_t)found.size() < least) {
        *why = "the path has " + std::to_string(found.size()) + " " + quoted(std::string(prefix) + "N") +
               " nodes, where this tool writes at least " + std::to_string(least);
        return 0;
    }
    return 1;
}

int sort_parts(const std::vector<seen> &all, path_parts *p, std::string *why)
{
    std::map<int64_t, const seen *> chains[4];
    const char *const prefixes[4] = {HP_NODE_CIRCLE, HP_NODE_APPROACH_NORTH, HP_NODE_APPROACH_SOUTH,
                                     HP_NODE_APPROACH_WEST};
    const std::string firsts[3] = {HP_NODE_APPROACH_NORTH "1", HP_NODE_APPROACH_SOUTH "1", HP_NODE_APPROACH_WEST "1"};
    for (const seen &n : all) {
        int chain = -1;
        int64_t number = 0;
        for (int c = 0; c < 4 && chain < 0; c++)
            if ((number = number_after(n.name, prefixes[c])) > 0)
                chain = c;
        int ok = 1;
        if (chain >= 0) {
            if (!chains[chain].emplace(number, &n).second) {
                *why = "there are two nodes named " + quoted(n.name) + ": " + chains[chain][number]->read->where +
                       " and " + n.read->where;
                return 0;
            }
        } else if (n.name == HP_NODE_LOOP_START) {
            ok = one_of(p->loop, n, why);
        } else if (n.name == HP_NODE_APPROACH_CENTER) {
            ok = one_of(p->centre, n, why);
        } else if (n.name == HP_NODE_DEST) {
            ok = one_of(p->dest, n, why);
        } else if (n.name == HP_NODE_CRASH_START) {
            ok = one_of(p->crash_start, n, why);
        } else if (n.name == HP_NODE_CRASH_1) {
            ok = one_of(p->crash_end, n, why);
        } else if (n.name == HP_NODE_LEAVE) {
            p->leaves.push_back(&n);
        } else if (n.name == HP_NODE_START) {
            int side = -1;
            for (int s = 0; s < 3; s++)
                if (n.has_target && n.target == firsts[s])
                    side = s;
            if (side < 0) {
                *why = named(n) + " leads " + (n.has_target ? "to " + quoted(n.target) : std::string("nowhere")) +
                       ", where this tool leads its three " + quoted(HP_NODE_START) + " nodes to " +
                       quoted(firsts[0]) + ", " + quoted(firsts[1]) + " and " + quoted(firsts[2]);
                return 0;
            }
            ok = one_of(p->start[side], n, why);
        } else {
            *why = named(n) + " is not a node this tool writes";
            return 0;
        }
        if (!ok)
            return 0;
    }
    if (!numbered_chain(chains[0], prefixes[0], 2, &p->circle, why))
        return 0;
    std::vector<const seen *> *approach[3] = {&p->north, &p->south, &p->west};
    for (int c = 1; c < 4; c++)
        if (!numbered_chain(chains[c], prefixes[c], 1, approach[c - 1], why))
            return 0;
    if (p->south.size() != p->north.size() || p->west.size() != p->north.size()) {
        *why = "the approach chains differ in length (north " + std::to_string(p->numbered()) + ", south " +
               std::to_string(p->south.size() - 1) + ", west " + std::to_string(p->west.size() - 1) +
               "), where this tool writes three of one length";
        return 0;
    }
    const struct { const seen *node; const char *name; } single[] = {
        {p->loop, HP_NODE_LOOP_START}, {p->centre, HP_NODE_APPROACH_CENTER}, {p->dest, HP_NODE_DEST},
        {p->crash_start, HP_NODE_CRASH_START}, {p->crash_end, HP_NODE_CRASH_1}, {p->start[0], HP_NODE_START},
        {p->start[1], HP_NODE_START}, {p->start[2], HP_NODE_START},
    };
    for (const auto &s : single)
        if (!s.node) {
            *why = std::string("the path has no ") + quoted(s.name) + " node" +
                   (std::strcmp(s.name, HP_NODE_START) == 0 ? " for each approach chain" : "");
            return 0;
        }
    if (p->leaves.size() != 4) {
        *why = "the path has " + std::to_string(p->leaves.size()) + " " + quoted(HP_NODE_LEAVE) +
               " nodes, where this tool writes 4";
        return 0;
    }
    // The table holds what a build adds: the loop, 3 nodes at its centre,
    // 3 chains with their starts, 2 crash and 4 leave nodes.
    const int64_t count = p->circles() + 3 * (p->numbered() + 1) + 9;
    if (count > HP_MAX_NODES) {
        *why = "the path has " + std::to_string(count) + " nodes, more than the " + std::to_string(HP_MAX_NODES) +
               " this tool's table holds";
        return 0;
    }
    return 1;
}

// --- The built table beside the nodes read ---

// Which node read stands for each entry of the table, once the counts are
// right. The leave nodes, alike in name and links, are told apart by their
// order: the map's first is the table's first (north east), and so on.
struct pairing {
    std::vector<int> built;          // table entries, the leave nodes aside
    std::vector<const seen *> read;  // the node read for each
    std::vector<bool> steady;        // its place moves one way only as a radius expand grows
    std::vector<int> built_leaves;
    std::vector<const seen *> read_leaves;
};

std::string link_key(const std::string &name, bool has_target, const std::string &target)
{
    return name + "\n" + (has_target ? target : std::string("\x01"));
}

int pair_up(const std::vector<seen> &all, pairing *pr, std::string *why)
{
    std::map<std::string, const seen *> by_link;
    for (const seen &n : all)
        if (n.name == HP_NODE_LEAVE)
            pr->read_leaves.push_back(&n);
        else
            by_link.emplace(link_key(n.name, n.has_target, n.target), &n);
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &b = nodes[i];
        if (b.used != 1)
            continue;
        if (std::strcmp(b.targetname, HP_NODE_LEAVE) == 0) {
            pr->built_leaves.push_back(i);
            continue;
        }
        auto found = by_link.find(link_key(b.targetname, b.target[0] != '\0', b.target));
        if (found == by_link.end()) {
            const seen *same = nullptr;
            for (const seen &n : all)
                if (n.name == b.targetname)
                    same = &n;
            const std::string leads = b.target[0] ? "leads to " + quoted(b.target) : std::string("leads nowhere");
            *why = same ? named(*same) + " leads " +
                              (same->has_target ? "to " + quoted(same->target) : std::string("nowhere")) +
                              ", where this tool's path " + leads
                        : "the path has no " + quoted(b.targetname) + " that " + leads;
            return 0;
        }
        pr->built.push_back(i);
        pr->read.push_back(found->second);
        // Along an approach chain, the spacing is truncated before it is
        // multiplied: nodes past the first step back and forth as it grows.
        const char *name = b.targetname;
        bool chained = false;
        for (const char *prefix : {HP_NODE_APPROACH_NORTH, HP_NODE_APPROACH_SOUTH, HP_NODE_APPROACH_WEST})
            chained = chained || number_after(name, prefix) >= 2;
        pr->steady.push_back(!chained);
    }
    return 1;
}

// One coordinate (0 x, 1 y) of every node: the built table's, or the nodes
// read, in the pairing's order, the leave nodes' at the end.
std::vector<int64_t> built_axis(const pairing &pr, int axis)
{
    std::vector<int64_t> v;
    v.reserve(pr.built.size() + pr.built_leaves.size());
    for (int i : pr.built)
        v.push_back(axis == 0 ? nodes[i].x : nodes[i].y);
    for (int i : pr.built_leaves)
        v.push_back(axis == 0 ? nodes[i].x : nodes[i].y);
    return v;
}

std::vector<int64_t> read_axis(const pairing &pr, int axis)
{
    std::vector<int64_t> v;
    for (const seen *n : pr.read)
        v.push_back(n->at[axis]);
    for (const seen *n : pr.read_leaves)
        v.push_back(n->at[axis]);
    return v;
}

void build(const hp_settings &s)
{
    hp = s;
    hp_create();
}

// --- One axis: its corners and radius expand ---

void set_axis(hp_settings *s, int axis, int64_t low, int64_t high, int64_t expand)
{
    // The larger coordinate first, as the defaults have it.
    (axis == 0 ? s->x1 : s->y1) = (int32_t)high;
    (axis == 0 ? s->x2 : s->y2) = (int32_t)low;
    (axis == 0 ? s->xradius_expand : s->yradius_expand) = (int32_t)expand;
}

// An approach chain seen along one axis: its start and its numbered nodes
// lie at centre + sign * (half + 400), centre + sign * (half + 350 - spacing * (k - 1)).
struct approach_side {
    int sign;
    const seen *start, *first, *last;
};

struct axis_search {
    int axis;
    const path_parts &parts;
    const pairing &pr;
    hp_settings *s;
    std::vector<int64_t> want;
    // The first candidate tried and where it went wrong, for the message.
    bool tried = false;
    hp_settings first_try;
    size_t first_miss = 0;
    int64_t first_built = 0;

    axis_search(int a, const path_parts &p, const pairing &q, hp_settings *settings)
        : axis(a), parts(p), pr(q), s(settings), want(read_axis(q, a))
    {
    }

    std::vector<int64_t> values(int64_t low, int64_t high, int64_t expand)
    {
        set_axis(s, axis, low, high, expand);
        build(*s);
        return built_axis(pr, axis);
    }

    bool matches(int64_t low, int64_t high, int64_t expand)
    {
        if (!fits32(expand))
            return false;
        return note(values(low, high, expand));
    }

    bool note(const std::vector<int64_t> &got)
    {
        if (got == want)
            return true;
        if (!tried) {
            tried = true;
            first_try = *s;
            while (got[first_miss] == want[first_miss])
                first_miss++;
            first_built = got[first_miss];
        }
        return false;
    }

    // The radius expand in [lowest, highest] that writes this axis, where
    // no node tells it exactly: the least that meets every node moving one
    // way only as the expand grows (found by halving), then the few after
    // it, for the approach chains that step back and forth.
    bool search(int64_t low, int64_t high, int64_t lowest, int64_t highest)
    {
        const std::vector<int64_t> at_lowest = values(low, high, lowest);
        const std::vector<int64_t> at_highest = values(low, high, highest);
        if (note(at_highest))
            return true;
        auto short_of = [&](const std::vector<int64_t> &got) {
            for (size_t j = 0; j < pr.steady.size(); j++) {
                if (!pr.steady[j])
                    continue;
                if (at_highest[j] > at_lowest[j] && got[j] < want[j])
                    return true;
                if (at_highest[j] < at_lowest[j] && got[j] > want[j])
                    return true;
            }
            return false;
        };
        int64_t a = lowest, b = highest;
        if (!short_of(at_lowest)) {
            b = lowest;
        } else {
            if (short_of(at_highest))
                return false;
            while (b - a > 1) {  // short_of(a), not short_of(b)
                const int64_t middle = a + (b - a) / 2;
                if (short_of(values(low, high, middle)))
                    a = middle;
                else
                    b = middle;
            }
        }
        const int64_t window = 2 * parts.numbered() + 8;
        for (int64_t e = b; e <= highest && e <= b + window; e++)
            if (matches(low, high, e))
                return true;
        return false;
    }

    bool solve()
    {
        const int64_t c = parts.loop->at[axis];
        const int64_t k = parts.numbered();
        std::vector<approach_side> sides;
        if (axis == 0)
            sides.push_back({-1, parts.start[2], parts.west[1], parts.west[(size_t)k]});
        else
            sides = {{1, parts.start[0], parts.north[1], parts.north[(size_t)k]},
                     {-1, parts.start[1], parts.south[1], parts.south[(size_t)k]}};

        // The loop's radius: the last loop node lies a full turn round, at
        // centre + radius in x; the crash's end at centre + radius + 200.
        bool radius_known = false;
        int64_t radius = 0;
        const int64_t last_loop = parts.circle.back()->at[0], crash = parts.crash_end->at[axis];
        if (axis == 0 && inside(last_loop)) {
            radius = last_loop - c;
            radius_known = true;
        } else if (inside(crash)) {
            radius = crash - c - 200;
            radius_known = true;
        }

        // The approach chains' half size, from a start or a first node, or
        // where both are clamped from the last node: centre + sign * (q + r)
        // for the spacing q and the remainder r of (half + 350) / k.
        std::vector<int64_t> halves;
        for (const approach_side &side : sides) {
            if (inside(side.start->at[axis]))
                halves = {side.sign * (side.start->at[axis] - c) - 400};
            else if (inside(side.first->at[axis]))
                halves = {side.sign * (side.first->at[axis] - c) - 350};
            if (!halves.empty())
                break;
        }
        for (size_t i = 0; i < sides.size() && halves.empty() && k >= 2; i++) {
            const approach_side &side = sides[i];
            if (!inside(side.last->at[axis]))
                continue;
            const int64_t sum = side.sign * (side.last->at[axis] - c);
            for (int64_t r = 0; r < k; r++)
                if (sum - r >= 0)
                    halves.push_back((sum - r) * k + r - 350);
        }

        // The larger corner, from the leave nodes at centre - larger (never
        // clamped) and centre + larger.
        std::vector<int64_t> larger;
        for (const seen *leaf : parts.leaves)
            for (int64_t f : {c - leaf->at[axis], leaf->at[axis] - c})
                if (f >= c && f <= INT32_MAX && std::find(larger.begin(), larger.end(), f) == larger.end())
                    larger.push_back(f);

        for (int64_t high : larger) {
            const int64_t d = high - c;
            // Even width 2d, half d; or odd width 2d - 1, half d - 1.
            for (int64_t odd = 0; odd <= (d > 0 ? 1 : 0); odd++) {
                const int64_t half = d - odd, low = c - half;
                if (low < INT32_MIN)
                    continue;
                std::vector<int64_t> expands;
                bool below = false, above = false;
                if (radius_known) {
                    expands.push_back(radius - half);
                } else if (!halves.empty()) {
                    // A contraction leaves the chains at the plain half size.
                    for (int64_t h : halves) {
                        if (h == half) {
                            expands.push_back(0);
                            below = true;
                        } else if (h > half) {
                            expands.push_back(h - half);
                        }
                    }
                } else {
                    below = above = true;
                }
                for (int64_t e : expands)
                    if (matches(low, high, e))
                        return true;
                if (below && search(low, high, INT32_MIN, -1))
                    return true;
                if (above && search(low, high, 0, INT32_MAX))
                    return true;
            }
        }
        return false;
    }

    std::string failure() const
    {
        const char *axis_name = axis == 0 ? "x" : "y";
        if (!tried)
            return std::string("the four \"heli_leave\" nodes do not lie as this tool places them in ") + axis_name;
        const size_t leaves = pr.read.size();
        const std::string who = first_miss >= leaves
                                    ? std::string("the ") + leave_order[first_miss - leaves] + "leave node " +
                                          named(*pr.read_leaves[first_miss - leaves])
                                    : named(*pr.read[first_miss]);
        char settings[160];
        if (axis == 0)
            std::snprintf(settings, sizeof settings, "x1 %d, x2 %d, x radius expand %d", (int)first_try.x1,
                          (int)first_try.x2, (int)first_try.xradius_expand);
        else
            std::snprintf(settings, sizeof settings, "y1 %d, y2 %d, y radius expand %d", (int)first_try.y1,
                          (int)first_try.y2, (int)first_try.yradius_expand);
        return std::string("no corners and radius expand write every node where it lies in ") + axis_name +
               ": the likeliest (" + settings + ") put " + who + " at " + axis_name + " " +
               std::to_string(first_built) + ", where it lies at " + std::to_string(want[first_miss]);
    }
};

// --- The whole nodes compared ---

// The block the generator writes for a node read (its comment line aside),
// or "" with the reason when the node holds a key the generator does not
// write, lacks one, or holds one twice.
std::string block_of(const seen &n, std::string *problem)
{
    static const char *const written[] = {"classname", "targetname", "origin", "target",
                                          "script_airspeed", "script_accel", "script_delay", "_color"};
    const std::string *value[8] = {};
    for (const auto &k : n.read->keys) {
        int at = -1;
        for (int i = 0; i < 8; i++)
            if (k.first == written[i])
                at = i;
        if (at < 0) {
            *problem = named(n) + " holds the key " + quoted(k.first) + ", which this tool does not write";
            return "";
        }
        if (value[at]) {
            *problem = named(n) + " holds the key " + quoted(k.first) + " twice";
            return "";
        }
        value[at] = &k.second;
    }
    for (int i = 0; i < 8; i++)
        if (!value[i] && i != 3) {
            *problem = named(n) + " has no " + quoted(written[i]) + ", which this tool writes";
            return "";
        }
    char origin[100];
    std::snprintf(origin, sizeof origin, "%.1f %.1f %.1f", (double)n.at[0], (double)n.at[1], (double)n.at[2]);
    std::string text = "{\n";
    for (int i = 0; i < 8; i++)
        if (value[i])
            text += "\"" + std::string(written[i]) + "\" \"" + (i == 2 ? std::string(origin) : *value[i]) + "\"\n";
    return text + "}\n";
}

// The line of a block where two blocks first differ.
std::string line_at_difference(const std::string &a, const std::string &b, std::string *other)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        at++;
    const size_t from_a = a.rfind('\n', at == 0 ? 0 : at - 1), from_b = b.rfind('\n', at == 0 ? 0 : at - 1);
    auto line = [](const std::string &s, size_t from) {
        size_t begin = from == std::string::npos ? 0 : from + 1;
        return s.substr(begin, s.find('\n', begin) - begin);
    };
    *other = line(b, from_b);
    return line(a, from_a);
}

// Each node read against its entry of the table, the leave nodes in order.
int compare_blocks(const pairing &pr, std::string *why)
{
    const size_t count = pr.read.size() + pr.read_leaves.size();
    for (size_t j = 0; j < count; j++) {
        const bool leaf = j >= pr.read.size();
        const seen &n = leaf ? *pr.read_leaves[j - pr.read.size()] : *pr.read[j];
        std::string problem;
        const std::string read = block_of(n, &problem);
        if (read.empty()) {
            *why = problem;
            return 0;
        }
        const char *built = std::strchr(nodes[leaf ? pr.built_leaves[j - pr.read.size()] : pr.built[j]].text, '\n') + 1;
        if (read != built) {
            std::string wanted;
            const std::string line = line_at_difference(read, built, &wanted);
            *why = (leaf ? std::string("the ") + leave_order[j - pr.read.size()] + "leave node " : std::string()) +
                   named(n) + " has " + shown_value(line) + ", where the settings that write the other nodes give " +
                   wanted;
            return 0;
        }
    }
    return 1;
}

} // namespace

int hp_recover_settings(const std::vector<hp_read_node> &found, hp_settings *out, std::string *why)
{
    kept_table kept;

    std::vector<seen> all;
    all.reserve(found.size());
    for (const hp_read_node &r : found) {
        seen n;
        n.read = &r;
        const std::string *name = key_value(r, "targetname");
        const std::string *target = key_value(r, "target");
        n.name = name ? *name : std::string();
        n.has_target = target != nullptr;
        n.target = target ? *target : std::string();
        bool whole = r.has_origin;
        for (int i = 0; i < 3; i++) {
            whole = whole && std::isfinite(r.origin[i]) && std::trunc(r.origin[i]) == r.origin[i] &&
                    r.origin[i] >= INT32_MIN && r.origin[i] <= INT32_MAX;
            n.at[i] = whole ? (int64_t)r.origin[i] : 0;
        }
        all.push_back(n);
        if (!whole) {
            char at[120];
            std::snprintf(at, sizeof at, "%.17g %.17g %.17g", r.origin[0], r.origin[1], r.origin[2]);
            *why = named(all.back()) +
                   (r.has_origin ? " lies at " + std::string(at) + ", where this tool writes whole units"
                                 : std::string(" has no \"origin\" of three numbers"));
            return 0;
        }
    }

    path_parts parts;
    if (!sort_parts(all, &parts, why))
        return 0;

    hp_settings s = hp_defaults();
    s.nodes_circle = (int32_t)parts.circles();
    s.nodes_approach = (int32_t)(parts.numbered() + 2);

    // The approach centre lies at the base height zmax + zoffset.
    const int64_t base = parts.centre->at[2];
    if (base < 0) {
        *why = named(*parts.centre) + " lies at height " + std::to_string(base) +
               ", below any the settings give (z max and z offset are at least 0)";
        return 0;
    }
    s.zoffset = (int32_t)(base >= 1000 ? 1000 : base);
    s.zmax = (int32_t)(base - s.zoffset);

    // Speeds and the delay as the groups' first nodes carry them, judged as
    // texts typed into the form.
    const struct { hp_field field; const seen *node; const char *key; } carried[] = {
        {hp_field::airspeed_approach, parts.centre, "script_airspeed"},
        {hp_field::accel_approach, parts.centre, "script_accel"},
        {hp_field::airspeed_circle, parts.circle[1], "script_airspeed"},
        {hp_field::accel_circle, parts.circle[1], "script_accel"},
        {hp_field::delay_circle, parts.circle[1], "script_delay"},
        {hp_field::airspeed_crash, parts.crash_start, "script_airspeed"},
        {hp_field::accel_crash, parts.crash_start, "script_accel"},
    };
    for (const auto &c : carried) {
        const std::string *text = key_value(*c.node->read, c.key);
        if (!text) {
            *why = named(*c.node) + " has no " + quoted(c.key);
            return 0;
        }
        int32_t value;
        if (hp_judge_field_text(c.field, text->c_str(), &value) != HP_TEXT_OK) {
            const hp_field_info &f = hp_field_describe(c.field);
            *why = named(*c.node) + " has " + quoted(c.key) + " " + quoted(*text) + ", which \"" +
                   std::string(f.label, std::strlen(f.label) - 1) + "\" does not take: it must be " + f.rule +
                   " in at most " + std::to_string(hp_field_text_limit(c.field)) + " characters";
            return 0;
        }
        *hp_field_ref(&s, c.field) = value;
    }

    // The counts are right: the table pairs up with the nodes read.
    build(s);
    pairing pr;
    if (!pair_up(all, &pr, why))
        return 0;
    for (int axis = 0; axis < 2; axis++) {
        axis_search search(axis, parts, pr, &s);
        if (!search.solve()) {
            *why = search.failure();
            return 0;
        }
    }
    build(s);
    if (!compare_blocks(pr, why))
        return 0;
    *out = s;
    return 1;
}
