// The path placed by hand, judged and planned for the replace; see
// hand_made.h. The graph and its lookups are the check's own (level/
// game_walk), so what goes is what the game would fly and look up.
#include "ops/hand_made.h"

#include "level/check.h"
#include "level/game_walk.h"
#include "path/report.h"
#include "path/settings.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

namespace {

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

// A map's value as a message quotes it.
std::string told(const std::string &s)
{
    return "\"" + shown_value(s) + "\"";
}

// Where an entity lies, as the refusals name it: its line in the top map,
// else its file and line and how it was placed.
std::string place_of(const level &lv, const level_entity &le)
{
    if (le.placement == 0)
        return "on line " + std::to_string(le.entity->line);
    return "in " + le.file->path + " line " + std::to_string(le.entity->line) + level_placed_by(lv, le.placement);
}

// "\"auto460\" (script_origin)", or "the \"light\"" for an entity without a name.
std::string called(const check_entity &e)
{
    const std::string cls = e.classname.empty() ? std::string("entity without a class") : e.classname;
    return e.targetname.empty() ? "the " + told(cls) : told(e.targetname) + " (" + shown_value(cls) + ")";
}

} // namespace

int op_hand_made_removal(const level &lv, path_removal *removal, std::vector<std::string> *names, std::string *why)
{
    removal->entities = 0;
    removal->ranges.clear();
    names->clear();
    std::vector<level_entity> sources;
    const walk_entities entities = check_entities_of(lv, nullptr, &sources);
    game_walk walk;
    game_walk_run(entities, &walk);
    const std::vector<size_t> graph = game_path_graph(&walk);
    std::vector<bool> in_graph(entities.size(), false);
    // Per name, how many of the graph's nodes hold it, and the first of them.
    struct named_in_graph {
        size_t count = 0, first = NO_ENTITY;
    };
    std::unordered_map<const walk_name *, named_in_graph> graph_names;
    for (size_t i : graph) {
        in_graph[i] = true;
        if (const walk_name *name = game_name(walk, entities[i].targetname)) {
            named_in_graph &n = graph_names[name];
            if (n.count++ == 0)
                n.first = i;
        }
    }

    auto node = [&](size_t i) { return "the path node " + told(entities[i].targetname) + " " + place_of(lv, sources[i]); };
    for (size_t i : graph) {
        const level_entity &le = sources[i];
        if (le.placement != 0) {
            *why = node(i) + ": only the map's own entities are taken out";
            return 0;
        }
        if (entities[i].classname != "script_origin") {
            *why = node(i) + " is " + (entities[i].classname.empty() ? std::string("an entity without a class")
                                                                     : "a " + told(entities[i].classname)) +
                   ", and only \"script_origin\" point entities are taken out";
            return 0;
        }
        if (le.entity->block_count > 0 || !le.entity->blocks.empty()) {
            *why = node(i) + " holds a brush or patch, and only \"script_origin\" point entities are taken out";
            return 0;
        }
    }

    for (size_t i = 0; i < entities.size(); i++) {
        if (in_graph[i])
            continue;
        const check_entity &e = entities[i];
        if (is_path_node_name(e.targetname)) {
            *why = "the entity " + called(e) + " " + place_of(lv, sources[i]) +
                   " is named as a path node but is not part of the path that the five roles lead to; the new "
                   "path would share its name";
            return 0;
        }
        const walk_name *name = e.target.empty() ? nullptr : game_name(walk, e.target);
        if (!name)
            continue;
        auto in = graph_names.find(name);
        if (in == graph_names.end())
            continue;
        const size_t target = in->second.first;
        // Graph nodes run, so a running entity of the name beyond those
        // the graph holds lies outside it.
        bool held_outside = name->running_count > in->second.count;
        // The game finds a script_origin's target among the running
        // entities; any other entity's target may name a dropped one, as a
        // light aims at an info_null, and that link stays whole.
        const bool looked_up = !walk.dropped(i) && e.classname == "script_origin";
        if (!looked_up)
            held_outside = held_outside || name->dropped_count > 0;
        if (!held_outside) {
            *why = node(target) + " is the target of " + called(e) + " " + place_of(lv, sources[i]) +
                   ", which is not part of the path";
            return 0;
        }
    }
    if (graph.empty()) {
        *why = "no entity that the game runs is named \"heli_loop_start\", \"heli_start\", \"heli_dest\", "
               "\"heli_crash_start\" or \"heli_leave\"";
        return 0;
    }

    // In the top map, level order is file order.
    for (size_t i : graph) {
        const map_entity &e = *sources[i].entity;
        removal->entities++;
        names->push_back(entities[i].targetname);
        if (!removal->ranges.empty() && removal->ranges.back().second == e.comment_begin)
            removal->ranges.back().second = e.end;
        else
            removal->ranges.push_back({e.comment_begin, e.end});
    }
    return 1;
}

std::string op_names_text(const std::vector<std::string> &names, size_t shown)
{
    std::string text;
    for (size_t i = 0; i < names.size() && i < shown; i++)
        text += (i ? ", " : "") + shown_value(names[i]);
    if (names.size() > shown)
        text += ", and " + std::to_string(names.size() - shown) + " more";
    return text;
}

// A word of a command as a shell and the Windows console both take it.
static std::string argument(const std::string &word)
{
    bool plain = !word.empty();
    for (char c : word)
        plain = plain && (std::isalnum((unsigned char)c) || std::strchr("_-./\\:+=,@%", c));
    return plain ? word : quoted(word);
}

std::string op_replace_command(const std::string &file, bool hand_made, const char *prefabs_root)
{
    std::string command = "tessaline replace " + argument(file);
    if (hand_made)
        command += " --hand-made";
    if (prefabs_root)
        command += " --prefabs " + argument(prefabs_root);
    for (const hp_field_info &f : hp_fields)
        if (hp.*f.member != f.default_value)
            command += " --" + std::string(f.option) + " " + std::to_string(hp.*f.member);
    return command;
}
