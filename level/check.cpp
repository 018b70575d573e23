// The helicopter path check over a flat list of level entities: what the
// game's script will trip over when it looks up and flies the path, as
// game_walk finds it. Every rule runs whatever another found, so one fault
// never hides the next. Linear in the entities and their links.
#include "check.h"

#include "game_walk.h"
#include "level.h"
#include "level_view.h"

#include "io/file_ops.h"
#include "mapfile/map_edit.h"
#include "path/node_names.h"
#include "path/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// The helicopter flies this far above each node's origin.
constexpr double FLIGHT_ABOVE_NODE = 30;

// Whether text is a number of seconds of at least 0: decimal digits with an
// optional point and exponent, nothing else around them.
bool seconds(const std::string &text)
{
    if (text.empty() || text.size() > 64 || text.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        !(std::isdigit((unsigned char)text[0]) || text[0] == '.' || text[0] == '+'))
        return false;
    char *end;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno != ERANGE && std::isfinite(v) && v >= 0;
}

struct checker {
    const walk_entities &entities;
    const check_options &options;
    game_walk &walk;  // run on entities
    std::vector<check_finding> findings;
    std::vector<size_t> about;  // the entity of each finding that has one

    checker(game_walk &w, const check_options &o) : entities(*w.entities), options(o), walk(w) {}

    std::string where(size_t i) const { return entities[i].file + ":" + std::to_string(entities[i].line); }

    std::string node_name(size_t i) const
    {
        return "\"" + escape_controls(entities[i].targetname) + "\" (" + where(i) + ")";
    }

    // A node inside a prefab also says where that prefab is placed.
    void add(size_t i, bool error, const std::string &text)
    {
        const check_entity &e = entities[i];
        const std::string placed = entities.placed(i);
        findings.push_back({e.file, e.line, error, placed.empty() ? text : text + " (placed " + placed + ")"});
        about.push_back(i);
    }

    static std::string number(double v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", v);
        return text;
    }

    // The first entities of one name's list (as many as it keeps), each as
    // item gives it, then how many more.
    template <class Item>
    std::string listed(const size_t (&first)[WALK_LISTED], size_t count, const char *between, Item item) const
    {
        std::string text;
        size_t shown = 0;
        for (; shown < count && shown < WALK_LISTED; shown++)
            text += (shown ? between : "") + item(first[shown]);
        if (count > shown)
            text += ", and " + std::to_string(count - shown) + " more";
        return text;
    }

    void lookups();
    void loop();
    void dest();
    void starts();
    void crashes();
    void speeds(const std::vector<size_t> &flown);
    void corners();
    void clearance(const std::vector<size_t> &flown);
    void run();
};

// A "target" of the path whose lookup finds no entity, or several: the game
// stops with a script error there.
void checker::lookups()
{
    // Nodes the walks did not reach (a role missing, a chain cut before
    // them) are still path nodes: their links are judged the same way.
    std::vector<bool> judged(entities.sources.size());
    for (size_t s = 0; s < entities.sources.size(); s++)
        judged[s] = !walk.source_dropped[s] && entities.sources[s].classname == "script_origin";
    for (size_t i = 0; i < entities.size(); i++)
        if (judged[entities.source[i]])
            game_lookup(&walk, i);
    // The text depends on the name alone, and many links may share one:
    // it is written once per name.
    std::unordered_map<const walk_name *, std::string> texts;
    for (size_t i = 0; i < entities.size(); i++) {
        if (walk.lookup[i] != LOOKUP_NONE && walk.lookup[i] != LOOKUP_SEVERAL)
            continue;
        const walk_name *name = game_name(walk, entities[i].target);
        if (!name) {
            add(i, true, "\"target\" \"" + escape_controls(entities[i].target) + "\" names no entity of the level");
            continue;
        }
        auto known = texts.find(name);
        if (known == texts.end()) {
            const std::string target = escape_controls(entities[i].target);
            const walk_name &n = *name;
            std::string text;
            if (walk.lookup[i] == LOOKUP_SEVERAL)
                text = "\"target\" \"" + target + "\" names " + std::to_string(n.running_count) +
                       " entities, and the game's lookup needs exactly one: " +
                       listed(n.running, n.running_count, ", ",
                              [&](size_t e) { return escape_controls(entities[e].classname) + " at " + where(e); });
            else
                text = "\"target\" \"" + target + "\" finds no entity in the game: " + target + " is " +
                       listed(n.dropped, n.dropped_count, "; ", [&](size_t e) {
                           const dropped_class *d = dropped_class_of(entities[e].classname);
                           return std::string(d->article) + " " + escape_controls(entities[e].classname) + ", " +
                                  d->fate + " (" + where(e) + ")";
                       });
            known = texts.emplace(name, std::move(text)).first;
        }
        add(i, true, known->second);
    }
}

void checker::loop()
{
    const std::vector<size_t> &found = walk.loop_starts;
    for (size_t k = 1; k < found.size(); k++)
        add(found[k], true,
            "more than one \"" HP_NODE_LOOP_START "\" in the level: the game flies only the first, at " +
                where(found[0]));
    if (found.empty())
        return;
    size_t start = found[0];
    switch (walk.loop) {
    case LOOP_NO_FIRST_NODE:
        if (walk.lookup[start] == LOOKUP_NO_TARGET)
            add(start, true, "\"" HP_NODE_LOOP_START "\" leads nowhere: the loop has no first node");
        break;
    case LOOP_ENDS:
        add(start, true, "the chain from \"" HP_NODE_LOOP_START "\" ends at " + node_name(walk.loop_nodes.back()) +
                             " instead of looping");
        break;
    case LOOP_ELSEWHERE:
        add(start, true,
            "the loop never comes back to its first node " + node_name(walk.loop_nodes.front()) + ": " +
                node_name(walk.loop_nodes.back()) + " leads back to " + node_name(walk.loop_back) +
                ", so the game never counts a lap");
        break;
    default: break;  // closes; or a lookup on the way failed, which is its own finding
    }
}

void checker::dest()
{
    const std::vector<size_t> &found = walk.dests;
    for (size_t k = 1; k < found.size(); k++) {
        add(found[k], false,
            "more than one \"" HP_NODE_DEST "\" in the level: the game flies only the first, at " + where(found[0]));
        game_lookup(&walk, found[k]);
    }
    if (!found.empty() && walk.lookup[found[0]] == LOOKUP_NO_TARGET)
        add(found[0], true, "\"" HP_NODE_DEST "\" leads nowhere: calling in the helicopter fails");
}

// Each start chain is walked to the dest's node; one that loops on the way
// hangs the level while it loads, one that ends is left out.
void checker::starts()
{
    bool any_reaches = false, any_walked = false;
    for (size_t k = 0; k < walk.starts.size(); k++) {
        size_t first = walk.start_first[k];
        any_walked |= first != NO_ENTITY;
        any_reaches |= first != NO_ENTITY && walk.approach.end(first) == CHAIN_REACHES;
    }
    const bool toward = walk.dest_node != NO_ENTITY;
    const std::string dest = toward ? node_name(walk.dest_node) + ", where \"" HP_NODE_DEST "\" leads" : "";
    for (size_t k = 0; k < walk.starts.size(); k++) {
        size_t s = walk.starts[k], first = walk.start_first[k];
        if (first == NO_ENTITY) {
            if (walk.lookup[s] == LOOKUP_NO_TARGET)
                add(s, true, "this \"" HP_NODE_START "\" leads nowhere: the helicopter has no node to appear at");
            continue;
        }
        size_t witness = walk.approach.witness(first);
        switch (walk.approach.end(first)) {
        case CHAIN_LOOPS:
            add(s, true,
                toward ? "the chain from this \"" HP_NODE_START "\" loops back to " + node_name(witness) +
                             " without reaching " + dest + ": the level hangs while loading"
                       : "the approach chain from this \"" HP_NODE_START "\" never ends: it loops back to " +
                             node_name(witness));
            break;
        case CHAIN_ENDS:
            if (toward && any_reaches)
                add(s, false,
                    "the chain from this \"" HP_NODE_START "\" ends at " + node_name(witness) + " without reaching " +
                        dest + ": the game leaves this start out");
            break;
        default: break;
        }
    }
    if (toward && any_walked && !any_reaches)
        add(walk.dests[0], true,
            "no \"" HP_NODE_START "\" chain reaches " + dest + ": calling in the helicopter fails");
}

void checker::crashes()
{
    const std::vector<size_t> &found = walk.crash_starts;
    for (size_t k = 0; k < found.size(); k++) {
        const std::string flown = k ? " (the game flies only the first, at " + where(found[0]) + ")" : "";
        if (k)
            add(found[k], false,
                "more than one \"" HP_NODE_CRASH_START "\" in the level: the game flies only the first, at " +
                    where(found[0]));
        size_t first = walk.crash_first[k];
        if (first == NO_ENTITY) {
            if (k == 0 && walk.lookup[found[k]] == LOOKUP_NO_TARGET)
                add(found[k], true, "\"" HP_NODE_CRASH_START "\" leads nowhere: the helicopter has no crash path");
            continue;
        }
        if (walk.crash.end(first) == CHAIN_LOOPS)
            add(found[k], true,
                "the crash chain from this \"" HP_NODE_CRASH_START "\" never ends: it loops back to " +
                    node_name(walk.crash.witness(first)) + flown);
    }
}

// Speeds set on a node the helicopter flies from: the game takes both keys
// or neither, and waits only a number of seconds.
void checker::speeds(const std::vector<size_t> &flown)
{
    for (size_t i : flown) {
        const check_entity &e = entities[i];
        const std::string name = "node \"" + escape_controls(e.targetname) + "\"";
        if (e.airspeed.empty() != e.accel.empty())
            add(i, false,
                name + (e.accel.empty() ? " has \"script_airspeed\" without \"script_accel\""
                                        : " has \"script_accel\" without \"script_airspeed\"") +
                    ": the game ignores it and flies the next leg at a random speed");
        if (!e.delay.empty() && !seconds(e.delay))
            add(i, false,
                name + " has \"script_delay\" \"" + escape_controls(e.delay) +
                    "\", not a number of seconds of at least 0");
    }
}

void checker::corners()
{
    if (!options.has_corners)
        return;
    double xmin = std::min(options.corner_x1, options.corner_x2), xmax = std::max(options.corner_x1, options.corner_x2);
    double ymin = std::min(options.corner_y1, options.corner_y2), ymax = std::max(options.corner_y1, options.corner_y2);
    for (size_t i : walk.loop_nodes) {
        const check_entity &e = entities[i];
        double x, y, z;
        if (entities.position(i, &x, &y, &z) && (x < xmin || x > xmax || y < ymin || y > ymax))
            add(i, false,
                "loop node \"" + escape_controls(e.targetname) + "\" at " + number(x) + " " + number(y) +
                    " lies outside the minimap corners (" + number(options.corner_x1) + " " +
                    number(options.corner_y1) + ", " + number(options.corner_x2) + " " + number(options.corner_y2) +
                    ")");
    }
}

// Where the helicopter flies, FLIGHT_ABOVE_NODE over each node, it must
// clear the geometry beneath by the clearance.
void checker::clearance(const std::vector<size_t> &flown)
{
    if (!options.height_beneath)
        return;
    for (size_t i : flown) {
        const check_entity &e = entities[i];
        double x, y, z, top;
        if (!entities.position(i, &x, &y, &z) || !options.height_beneath(x, y, &top))
            continue;
        double height = z + FLIGHT_ABOVE_NODE - top;
        if (!(height < options.clearance))
            continue;
        add(i, false,
            "node \"" + escape_controls(e.targetname) + "\": the helicopter flies " + number(std::fabs(height)) +
                (height < 0 ? " units below" : " units above") + " the top of the geometry beneath it (it flies " +
                number(FLIGHT_ABOVE_NODE) + " units above the node; the top is at " + number(top) + ")" +
                (options.clearance != 0 ? ", less than the clearance of " + number(options.clearance) : ""));
    }
}

void checker::run()
{
    size_t anchor = NO_ENTITY;
    for (const auto *list : {&walk.loop_starts, &walk.starts, &walk.dests, &walk.crash_starts, &walk.leaves})
        if (!list->empty())
            anchor = std::min(anchor, list->front());
    if (anchor == NO_ENTITY) {
        findings.push_back({options.top_file, 1, true,
                            "no helicopter path in this level (no \"" HP_NODE_LOOP_START "\", \"" HP_NODE_START "\", "
                            "\"" HP_NODE_DEST "\", \"" HP_NODE_CRASH_START "\" or \"" HP_NODE_LEAVE "\" node)"});
        return;
    }
    // A missing role sits on the first node of the path, where a designer starts looking.
    auto missing = [&](const std::vector<size_t> &found, const char *name, const char *consequence) {
        if (found.empty())
            add(anchor, true, std::string("no \"") + name + "\" in the level" + consequence);
    };
    missing(walk.loop_starts, HP_NODE_LOOP_START, "");
    missing(walk.starts, HP_NODE_START, "");
    missing(walk.dests, HP_NODE_DEST, ": calling in the helicopter fails");
    missing(walk.crash_starts, HP_NODE_CRASH_START, "");
    missing(walk.leaves, HP_NODE_LEAVE, "");
    loop();
    dest();
    starts();
    crashes();
    lookups();

    // The nodes the helicopter flies to: the loop, the start chains that
    // reach the dest's node, that node; then the crash path (its speeds
    // count, but it ends in the ground) and the leave nodes (flown straight
    // to, so only their height counts). Pointers only point: no walk
    // starts on one.
    std::vector<unsigned char> in(entities.size(), 0);  // bit 1: in legs, bit 2: in above
    std::vector<size_t> legs, above;
    auto take = [&](size_t i, bool leg, bool high) {
        if (i == NO_ENTITY)
            return;
        if (leg && !(in[i] & 1))
            legs.push_back(i), in[i] |= 1;
        if (high && !(in[i] & 2))
            above.push_back(i), in[i] |= 2;
    };
    for (size_t i : walk.loop_nodes)
        take(i, true, true);
    // Until some start chain reaches the dest's node (or while there is
    // none), every node they pass is one they are meant to fly.
    bool reached = false;
    for (size_t i : walk.approach.nodes)
        reached |= walk.approach.end(i) == CHAIN_REACHES;
    for (size_t i : walk.approach.nodes)
        if (!reached || walk.approach.end(i) == CHAIN_REACHES)
            take(i, true, true);
    take(walk.dest_node, true, true);
    for (size_t k = 0; k < walk.crash_flown; k++)
        take(walk.crash.nodes[k], true, false);
    for (size_t i : walk.leaves)
        take(i, false, true);
    speeds(legs);
    corners();
    clearance(above);
}

} // namespace

// The findings on a walk already run, sorted; about, when not null, gets
// the entities they are about, in level order, each once.
static std::vector<check_finding> judge(game_walk *walk, const check_options &options,
                                        std::vector<size_t> *about = nullptr)
{
    checker c(*walk, options);
    c.run();
    std::stable_sort(c.findings.begin(), c.findings.end(), [](const check_finding &a, const check_finding &b) {
        if (a.file != b.file)
            return a.file < b.file;
        return a.line < b.line;
    });
    if (about) {
        *about = std::move(c.about);
        std::sort(about->begin(), about->end());
        about->erase(std::unique(about->begin(), about->end()), about->end());
    }
    return std::move(c.findings);
}

std::vector<check_finding> check_walk(const walk_entities &entities, const check_options &options)
{
    game_walk walk;
    game_walk_run(entities, &walk);
    return judge(&walk, options);
}

std::vector<check_finding> check_path(const std::vector<check_entity> &entities, const check_options &options)
{
    return check_walk(walk_entities_of(entities), options);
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

bool check_takes_part(const map_entity &e)
{
    return map_value(e, "targetname") || map_value(e, "target");
}

walk_entities check_entities_of(const level &lv, const std::function<std::string(const std::string &path)> &file_name,
                                std::vector<level_entity> *placed)
{
    // The keys the check reads, each taken from its first pair.
    static const struct {
        std::string_view key;
        std::string check_entity::*member;
    } keys[] = {{"classname", &check_entity::classname},      {"targetname", &check_entity::targetname},
                {"target", &check_entity::target},            {"script_airspeed", &check_entity::airspeed},
                {"script_accel", &check_entity::accel},       {"script_delay", &check_entity::delay}};
    auto takes_part = check_takes_part;

    walk_entities out;
    // Room for every entity of every file, so the list never moves.
    size_t most = 0;
    for (const auto &file : lv.files)
        most += file->entities.size();
    out.sources.reserve(most);
    std::vector<const map_entity *> written_from;  // index for index with out.sources, for placed
    if (placed)
        written_from.reserve(most);
    // Each file's entities that take part, written down once: the first
    // of them in sources, and how many.
    struct written {
        size_t first, count;
    };
    std::unordered_map<const level_file *, written> files;
    auto sources_of = [&](const level_file *file, bool is_placed) {
        auto it = files.find(file);
        if (it != files.end())
            return it->second;
        const std::string name = file_name ? file_name(file->path) : file->path;
        written w = {out.sources.size(), 0};
        for (const map_entity &me : file->entities) {
            const std::string_view *c = map_value(me, "classname");
            // A placed map's worldspawn keys are not the level's.
            if ((is_placed && c && *c == "worldspawn") || !takes_part(me))
                continue;
            out.sources.emplace_back();
            if (placed)
                written_from.push_back(&me);
            check_entity &e = out.sources.back();
            bool seen[sizeof keys / sizeof keys[0]] = {};
            for (const map_pair &p : me.pairs)
                for (size_t k = 0; k < sizeof keys / sizeof keys[0]; k++)
                    if (!seen[k] && p.key == keys[k].key) {
                        seen[k] = true;
                        e.*keys[k].member = std::string(p.value);
                        break;
                    }
            const std::string_view *o = map_value(me, "origin");
            double local[3];
            if (o && map_numbers(*o, local, 3)) {
                e.has_origin = true;
                e.x = local[0], e.y = local[1], e.z = local[2];
            }
            e.file = name;
            e.line = me.line;
            w.count++;
        }
        if (out.sources.size() > UINT32_MAX)
            throw std::bad_alloc();
        return files.emplace(file, w).first->second;
    };
    size_t room = 0;
    for (size_t k = 0; k < lv.placements.size(); k++)
        room += sources_of(lv.placements[k].file, k > 0).count;
    out.source.reserve(room);
    out.placement.reserve(room);
    out.transforms.reserve(lv.placements.size());
    if (placed) {
        placed->clear();
        placed->reserve(room);
    }
    for (size_t k = 0; k < lv.placements.size(); k++) {
        const level_placement &p = lv.placements[k];
        out.transforms.push_back(p.transform);
        const written w = sources_of(p.file, k > 0);
        for (size_t s = w.first; s < w.first + w.count; s++) {
            out.source.push_back((uint32_t)s);
            out.placement.push_back((uint32_t)k);
            if (placed)
                placed->push_back({p.file, written_from[s], (int)k, true, &p.transform});
        }
    }
    out.placed_by = [&lv, file_name](uint32_t placement) { return "by " + level_chain(lv, (int)placement, file_name); };
    return out;
}

std::string check_file_name(const std::string &path, const std::string &checked_map)
{
    std::string full = full_path(path.c_str()), folder = full_path(checked_map.c_str());
    if (full.empty() || folder.empty())
        return escape_controls(path);
    while (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder.pop_back();
    if (folder.empty() || full.size() <= folder.size() || full.compare(0, folder.size(), folder) != 0)
        return escape_controls(full);
    // Names below the folder are joined by "/" on every platform, as a
    // placement's "model" writes them.
    std::string relative = full.substr(folder.size());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return escape_controls(relative);
}

void check_corners_of(const level &lv, check_options *options)
{
    double corners[4];
    std::string error;
    options->has_corners = level_corner_positions(lv, corners, &error) == 2;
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

static void check_read_level(const char *top_map, const char *prefabs_root, check_options options,
                             check_report *report);

int check_level(const char *top_map, const char *prefabs_root, check_options options, check_report *report)
{
    // Memory that runs out on a large level is a level that cannot be read,
    // never an abort.
    try {
        check_read_level(top_map, prefabs_root, std::move(options), report);
    } catch (const std::bad_alloc &) {
        *report = check_report();
        level_error error;
        error.failure = LEVEL_BROKEN;
        error.text = "out of memory";
        report->error = level_refusal(top_map, error);
    }
    return report->error.empty();
}

static void check_read_level(const char *top_map, const char *prefabs_root, check_options options,
                             check_report *report)
{
    *report = check_report();
    level lv;
    level_error error;
    if (!level_read(top_map, prefabs_root, &lv, &error, nullptr, options.progress)) {
        report->error = level_refusal(top_map, error);
        return;
    }
    report->warnings = lv.warnings;
    // Findings name files as seen from the checked map's folder, so that
    // a line starts with what tells one file from another.
    std::unordered_map<std::string, std::string> names;
    auto file_name = [&](const std::string &path) {
        auto it = names.find(path);
        if (it == names.end())
            it = names.emplace(path, check_file_name(path, top_map)).first;
        return it->second;
    };
    options.top_file = file_name(top_map);
    check_corners_of(lv, &options);
    walk_entities entities = check_entities_of(lv, file_name);
    // The chains a finding names are told once per placement.
    std::unordered_map<uint32_t, std::string> chains;
    entities.placed_by = [&](uint32_t placement) {
        auto it = chains.find(placement);
        if (it == chains.end())
            it = chains.emplace(placement, "by " + level_chain(lv, (int)placement, file_name)).first;
        return it->second;
    };
    game_walk walk;
    game_walk_run(entities, &walk);
    if (options.height_beneath_of_level) {
        options.height_beneath_of_level(lv, &options);
    } else if (!options.height_beneath) {
        // The drawn shapes of the top view are the geometry a node must
        // clear. Only nodes of the path are tested, so only the ground
        // beneath them is found, not the whole view.
        auto ground = std::make_shared<std::vector<node_ground>>();
        std::vector<lv_point2> points;
        std::vector<check_role> roles = game_roles(walk);
        for (size_t i = 0; i < entities.size(); i++) {
            double x, y, z;
            if ((roles[i] == ROLE_LOOP || roles[i] == ROLE_APPROACH || roles[i] == ROLE_DEST || roles[i] == ROLE_LEAVE) &&
                entities.position(i, &x, &y, &z))
                points.push_back({x, y});
        }
        std::vector<int> found;
        std::vector<double> tops;
        level_tops_beneath(lv, points, &found, &tops, &report->warnings, options.progress);
        if (options.progress && options.progress->cancelled()) {
            report->warnings.clear();
            report->error = level_cancelled;
            return;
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
    std::vector<size_t> about;
    report->findings = judge(&walk, options, &about);
    report->entities.reserve(about.size());
    for (size_t i : about)
        report->entities.push_back(entities.whole(i));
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
