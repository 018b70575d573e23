// The helicopter path check over a flat list of level entities. Chains are
// followed with a loop and a per-walk stamp on each entity, never by
// recursion, so a chain of any length and any cycle (a node naming itself
// included) ends after at most one visit per node.
#include "check.h"

#include "level.h"
#include "level_view.h"

#include "path/node_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

const char *const ROLE_LOOP_START = HP_NODE_LOOP_START;
const char *const ROLE_START = HP_NODE_START;
const char *const ROLE_DEST = HP_NODE_DEST;
const char *const ROLE_CRASH_START = HP_NODE_CRASH_START;
const char *const ROLE_LEAVE = HP_NODE_LEAVE;

struct chain {
    std::vector<size_t> nodes;  // in walking order, each once
    bool loops = false;         // the last node leads back into the chain
    size_t loop_entry = 0;      // where: index into nodes
    bool broken = false;        // the last node's target names no entity
    bool left_nodes = false;    // the last node's target names an entity that is no path node
};

struct checker {
    const std::vector<check_entity> &entities;
    const check_options &options;
    std::vector<check_finding> findings;
    std::unordered_map<std::string_view, std::vector<size_t>> by_name;  // targetname -> entities, level order
    std::vector<size_t> walk_stamp;    // last walk that visited each entity (0: none)
    std::vector<size_t> walk_position;  // its index in that walk's chain
    std::vector<bool> target_checked;  // a broken or ambiguous target was looked at already
    std::unordered_map<std::string_view, bool> ambiguity_reported;
    size_t walks = 0;

    checker(const std::vector<check_entity> &e, const check_options &o)
        : entities(e), options(o), walk_stamp(e.size(), 0), walk_position(e.size(), 0), target_checked(e.size(), false)
    {
        for (size_t i = 0; i < entities.size(); i++)
            if (!entities[i].targetname.empty())
                by_name[entities[i].targetname].push_back(i);
    }

    bool is_node(size_t i) const { return entities[i].classname == "script_origin"; }

    std::string where(size_t i) const { return entities[i].file + ":" + std::to_string(entities[i].line); }

    // A node inside a prefab also says where that prefab is placed.
    void add(size_t i, bool error, const std::string &text)
    {
        const check_entity &e = entities[i];
        findings.push_back({e.file, e.line, error, e.placement.empty() ? text : text + " (placed " + e.placement + ")"});
    }

    // Role nodes in level order.
    std::vector<size_t> role(const char *name) const
    {
        std::vector<size_t> found;
        auto it = by_name.find(name);
        if (it != by_name.end())
            for (size_t i : it->second)
                if (is_node(i))
                    found.push_back(i);
        return found;
    }

    // The entity a target leads to: the first path node of that name in
    // level order, else the first entity of that name; SIZE_MAX where no
    // entity has the name. Reports a broken or ambiguous target once per
    // node that holds it.
    size_t follow(size_t from)
    {
        const std::string &target = entities[from].target;
        auto it = by_name.find(target);
        bool first_look = !target_checked[from];
        target_checked[from] = true;
        if (it == by_name.end()) {
            if (first_look)
                add(from, true, "\"target\" \"" + target + "\" names no entity of the level");
            return SIZE_MAX;
        }
        std::vector<size_t> nodes;
        for (size_t i : it->second)
            if (is_node(i))
                nodes.push_back(i);
        if (nodes.empty())
            return it->second.front();
        if (nodes.size() > 1 && !ambiguity_reported[it->first]) {
            ambiguity_reported[it->first] = true;
            std::string ignored;
            for (size_t k = 1; k < nodes.size(); k++)
                ignored += (k > 1 ? ", " : "") + where(nodes[k]);
            add(from, false,
                "\"target\" \"" + target + "\" names " + std::to_string(nodes.size()) +
                    " nodes: the path follows the one at " + where(nodes[0]) + "; ignored: " + ignored);
        }
        return nodes[0];
    }

    chain walk(size_t start)
    {
        chain c;
        size_t stamp = ++walks;
        size_t current = start;
        for (;;) {
            walk_stamp[current] = stamp;
            walk_position[current] = c.nodes.size();
            c.nodes.push_back(current);
            if (entities[current].target.empty())
                return c;
            size_t next = follow(current);
            if (next == SIZE_MAX) {
                c.broken = true;
                return c;
            }
            if (!is_node(next)) {
                c.left_nodes = true;
                return c;
            }
            if (walk_stamp[next] == stamp) {
                c.loops = true;
                c.loop_entry = walk_position[next];
                return c;
            }
            current = next;
        }
    }

    std::string node_name(size_t i) const { return "\"" + entities[i].targetname + "\" (" + where(i) + ")"; }

    // More than one of a role that must be unique: each extra one names the first.
    void extras(const std::vector<size_t> &found, const char *name, bool error)
    {
        for (size_t k = 1; k < found.size(); k++)
            add(found[k], error,
                std::string("more than one \"") + name + "\" in the level (the first is at " + where(found[0]) + ")");
    }

    // A finding about the level as a whole sits on the first node of the
    // path, where a designer starts looking.
    void missing(size_t anchor, const char *name, bool error)
    {
        std::string text = std::string("no \"") + name + "\" in the level";
        if (anchor == SIZE_MAX)
            findings.push_back({options.top_file, 1, error, text});
        else
            add(anchor, error, text);
    }

    static std::string number(double v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", v);
        return text;
    }

    void run();
};

void checker::run()
{
    std::vector<size_t> loop_starts = role(ROLE_LOOP_START), starts = role(ROLE_START), dests = role(ROLE_DEST),
                        crashes = role(ROLE_CRASH_START), leaves = role(ROLE_LEAVE);
    size_t anchor = SIZE_MAX;
    for (const auto *list : {&loop_starts, &starts, &dests, &crashes, &leaves})
        if (!list->empty())
            anchor = std::min(anchor, list->front());
    if (anchor == SIZE_MAX) {
        findings.push_back({options.top_file, 1, true,
                            "no helicopter path in this level (no \"" HP_NODE_LOOP_START "\", \"" HP_NODE_START "\", "
                            "\"" HP_NODE_DEST "\", \"" HP_NODE_CRASH_START "\" or \"" HP_NODE_LEAVE "\" node)"});
        return;
    }

    std::vector<size_t> loop_nodes, approach_nodes;

    // The loop: exactly one start, whose chain enters a loop it never leaves.
    if (loop_starts.empty())
        missing(anchor, ROLE_LOOP_START, true);
    extras(loop_starts, ROLE_LOOP_START, true);
    if (!loop_starts.empty()) {
        chain c = walk(loop_starts[0]);
        if (c.loops)
            loop_nodes.assign(c.nodes.begin() + (long)c.loop_entry, c.nodes.end());
        else if (!c.broken)
            add(loop_starts[0], true,
                "the chain from \"" HP_NODE_LOOP_START "\" ends at " + node_name(c.nodes.back()) + " instead of looping");
    }

    // The approaches: each chain ends, all at the node that heli_dest leads to.
    if (starts.empty())
        missing(anchor, ROLE_START, true);
    size_t first_end = SIZE_MAX;
    for (size_t s : starts) {
        chain c = walk(s);
        approach_nodes.insert(approach_nodes.end(), c.nodes.begin(), c.nodes.end());
        if (c.loops) {
            add(s, true, "the approach chain from this \"" HP_NODE_START "\" never ends: it loops back to " +
                             node_name(c.nodes[c.loop_entry]));
            continue;
        }
        if (c.broken)
            continue;
        size_t end = c.nodes.back();
        if (first_end == SIZE_MAX)
            first_end = end;
        else if (end != first_end)
            add(s, false,
                "the approach chain from this \"" HP_NODE_START "\" ends at " + node_name(end) +
                    ", the first one at " + node_name(first_end));
    }

    if (dests.empty())
        missing(anchor, ROLE_DEST, false);
    extras(dests, ROLE_DEST, false);
    std::vector<size_t> leads;
    for (size_t d : dests)
        leads.push_back(entities[d].target.empty() ? SIZE_MAX : follow(d));
    if (!dests.empty() && first_end != SIZE_MAX) {
        size_t dest = dests[0];
        if (entities[dest].target.empty())
            add(dest, false, "\"" HP_NODE_DEST "\" leads nowhere, but the approach chains end at " + node_name(first_end));
        else if (leads[0] != SIZE_MAX && leads[0] != first_end)
            add(dest, false, "\"" HP_NODE_DEST "\" leads to " + node_name(leads[0]) +
                                 ", but the approach chains end at " + node_name(first_end));
    }

    // The crash path ends; the leave nodes only need links that hold.
    if (crashes.empty())
        missing(anchor, ROLE_CRASH_START, true);
    for (size_t s : crashes) {
        chain c = walk(s);
        if (c.loops)
            add(s, true, "the crash chain from this \"" HP_NODE_CRASH_START "\" never ends: it loops back to " +
                             node_name(c.nodes[c.loop_entry]));
    }
    if (leaves.empty())
        missing(anchor, ROLE_LEAVE, true);
    for (size_t s : leaves)
        walk(s);

    // Where the loop flies: inside the minimap, and clear of the geometry.
    if (options.has_corners) {
        double xmin = std::min(options.corner_x1, options.corner_x2), xmax = std::max(options.corner_x1, options.corner_x2);
        double ymin = std::min(options.corner_y1, options.corner_y2), ymax = std::max(options.corner_y1, options.corner_y2);
        for (size_t i : loop_nodes) {
            const check_entity &e = entities[i];
            if (e.has_origin && (e.x < xmin || e.x > xmax || e.y < ymin || e.y > ymax))
                add(i, false,
                    "loop node \"" + e.targetname + "\" at " + number(e.x) + " " + number(e.y) +
                        " lies outside the minimap corners (" + number(options.corner_x1) + " " +
                        number(options.corner_y1) + ", " + number(options.corner_x2) + " " + number(options.corner_y2) +
                        ")");
        }
    }
    if (options.height_beneath) {
        std::vector<bool> seen(entities.size(), false);
        for (const auto *list : {&loop_nodes, &approach_nodes})
            for (size_t i : *list) {
                const check_entity &e = entities[i];
                double top;
                if (seen[i] || !e.has_origin || !options.height_beneath(e.x, e.y, &top))
                    continue;
                seen[i] = true;
                double height = e.z - top;
                if (height < options.clearance)
                    add(i, false,
                        "node \"" + e.targetname + "\" is " + number(height) +
                            " units above the level geometry beneath it (top at " + number(top) +
                            "), less than the clearance of " + number(options.clearance));
            }
    }
}

} // namespace

std::vector<check_finding> check_path(const std::vector<check_entity> &entities, const check_options &options)
{
    checker c(entities, options);
    c.run();
    std::stable_sort(c.findings.begin(), c.findings.end(), [](const check_finding &a, const check_finding &b) {
        if (a.file != b.file)
            return a.file < b.file;
        return a.line < b.line;
    });
    return c.findings;
}

std::string check_format(const check_finding &finding)
{
    return finding.file + ":" + std::to_string(finding.line) + (finding.error ? ": error: " : ": warning: ") +
           finding.text;
}

size_t check_error_count(const std::vector<check_finding> &findings)
{
    size_t n = 0;
    for (const check_finding &f : findings)
        n += f.error ? 1 : 0;
    return n;
}

// --- From a level ---

std::vector<check_entity> check_entities_of(const level &lv)
{
    std::vector<check_entity> out;
    size_t count = lv.files.empty() ? 0 : lv.files[0]->entities.size();
    for (const level_placement &p : lv.placements)
        count += p.file->entities.size();
    out.reserve(count);
    level_for_each_entity(lv, [&](const level_entity &le) {
        if (!le.own_keys)
            return true;
        check_entity e;
        auto text = [&](const char *key) {
            const auto *v = map_value(*le.entity, key);
            return v ? std::string(*v) : std::string();
        };
        e.classname = text("classname");
        e.targetname = text("targetname");
        e.target = text("target");
        double world[3];
        if (level_entity_origin(le, world)) {
            e.has_origin = true;
            e.x = world[0], e.y = world[1], e.z = world[2];
        }
        e.file = le.file->path;
        e.line = le.entity->line;
        if (le.placement >= 0)
            e.placement = "by " + level_chain(lv, le.placement);
        out.push_back(std::move(e));
        return true;
    });
    return out;
}

void check_corners_of(const level &lv, check_options *options)
{
    int32_t corners[4];
    std::string error;
    options->has_corners = level_corners(lv, corners, &error) == 2;
    if (options->has_corners) {
        options->corner_x1 = corners[0], options->corner_y1 = corners[1];
        options->corner_x2 = corners[2], options->corner_y2 = corners[3];
    }
}

// --- The whole check of a level ---

namespace {

// The ground beneath one node's XY, where there is any.
struct node_ground {
    double x, y, top;
    static bool before(const node_ground &a, const node_ground &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
};

} // namespace

int check_level(const char *top_map, const char *prefabs_root, check_options options, check_report *report)
{
    *report = check_report();
    level lv;
    if (!level_read(top_map, prefabs_root, &lv, &report->error, nullptr, options.progress)) {
        // level_read always says why; an empty error would read as success.
        if (report->error.empty())
            report->error = std::string(top_map) + ": cannot be read";
        return 0;
    }
    report->warnings = lv.warnings;
    options.top_file = top_map;
    check_corners_of(lv, &options);
    std::vector<check_entity> entities = check_entities_of(lv);
    if (options.height_beneath_of_level) {
        options.height_beneath_of_level(lv, &options);
    } else if (!options.height_beneath) {
        // The drawn shapes of the top view are the geometry a node must
        // clear. Only path nodes are tested, so only the ground beneath the
        // level's "script_origin" entities is found, not the whole view.
        auto ground = std::make_shared<std::vector<node_ground>>();
        std::vector<lv_point2> points;
        for (const check_entity &e : entities)
            if (e.has_origin && e.classname == "script_origin")
                points.push_back({e.x, e.y});
        std::vector<int> found;
        std::vector<double> tops;
        level_tops_beneath(lv, points, &found, &tops, &report->warnings, options.progress);
        if (options.progress && options.progress->cancelled()) {
            report->warnings.clear();
            report->error = level_cancelled;
            return 0;
        }
        for (size_t i = 0; i < points.size(); i++)
            if (found[i])
                ground->push_back({points[i].x, points[i].y, tops[i]});
        std::sort(ground->begin(), ground->end(), node_ground::before);
        if (!ground->empty())
            options.height_beneath = [ground](double x, double y, double *top) {
                node_ground key = {x, y, 0};
                auto it = std::lower_bound(ground->begin(), ground->end(), key, node_ground::before);
                if (it == ground->end() || it->x != x || it->y != y)
                    return false;
                *top = it->top;
                return true;
            };
    }
    report->findings = check_path(entities, options);
    return 1;
}

size_t check_warning_count(const check_report &report)
{
    return report.warnings.size() + report.findings.size() - check_error_count(report.findings);
}

std::string check_summary(const check_report &report)
{
    if (!report.error.empty())
        return "the level cannot be read";
    const size_t errors = check_error_count(report.findings), warnings = check_warning_count(report);
    auto count = [](size_t n, const char *one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    if (errors && warnings)
        return count(errors, "error") + ", " + count(warnings, "warning");
    if (errors)
        return count(errors, "error");
    if (warnings)
        return count(warnings, "warning");
    return "no problem found";
}

std::string check_report_text(const check_report &report)
{
    std::string text;
    if (!report.error.empty())
        text += "error: " + report.error + "\n";
    for (const std::string &warning : report.warnings)
        text += "warning: " + warning + "\n";
    for (const check_finding &f : report.findings)
        text += check_format(f) + "\n";
    if (!text.empty())
        text += "\n";
    return text + check_summary(report) + "\n";
}
