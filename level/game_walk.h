// The path as the game's helicopter script finds and flies it: the lookup
// of the one entity that a "target" names, and the walks from the five role
// names (the loop, each start chain to the dest's node, the crash paths).
// The check judges what the walks met; check_roles only says who plays
// what; both call game_walk_run. Walks are loops with a mark per entity,
// never recursion, and each entity's lookup and each node's chain end are
// found once: time and memory are linear in the entities and their links.
#pragma once

#include "check.h"
#include "transform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr size_t NO_ENTITY = SIZE_MAX;

// The entities a check walks, in level order. Each is a source (an entity
// as written in its file) as one placement puts it: a prefab's entities
// are written down once however often it is placed, and a level entity
// costs two numbers.
struct walk_entities {
    // Keys, file and line as written; x, y, z in the axes of the map that
    // holds it (the world's where transforms is empty).
    std::vector<check_entity> sources;
    std::vector<uint32_t> source;        // per entity: its index into sources
    std::vector<uint32_t> placement;     // per entity: the placement that puts it (0: the top map)
    std::vector<lv_transform> transforms;  // per placement: its map -> world; empty: sources lie as written
    // "by CHAIN" for a placement above 0, how a prefab brought its entities
    // in; empty: each source's own "placement" says.
    std::function<std::string(uint32_t placement)> placed_by;

    size_t size() const { return source.size(); }
    const check_entity &operator[](size_t i) const { return sources[source[i]]; }
    // The world position of entity i; false where it has no origin.
    bool position(size_t i, double *x, double *y, double *z) const;
    // How entity i came into the level: "" in the top map, else "by CHAIN".
    std::string placed(size_t i) const;
    // Entity i whole: its source, placed in the world.
    check_entity whole(size_t i) const;
};

// A flat list of entities, each placed as written.
walk_entities walk_entities_of(const std::vector<check_entity> &entities);

// A class no entity of the running game has: the map compiler drops it, or
// turns it into something the game's entity lookup cannot find.
struct dropped_class {
    const char *name;     // the class, or the start of the classes (prefix)
    bool prefix;
    const char *article;  // "a" or "an", before the class
    const char *fate;     // what becomes of it: "which the compiled level drops"
};

// The table's entry for classname, or null for a class that runs.
const dropped_class *dropped_class_of(const std::string &classname);

// How the lookup of one entity's "target" went.
enum walk_lookup : unsigned char {
    LOOKUP_NOT_YET,    // nobody asked
    LOOKUP_NO_TARGET,  // the entity has no "target"
    LOOKUP_FOUND,      // exactly one running entity has the name
    LOOKUP_NONE,       // no running entity has it (dropped ones may)
    LOOKUP_SEVERAL,    // two or more running entities have it
};

// Where the chain from a node leads, as a start chain or a crash path.
enum walk_end : unsigned char {
    CHAIN_NOT_YET,
    CHAIN_ON_WALK,  // on the walk under way; only while game_walk_run runs
    CHAIN_REACHES,  // reaches the dest's node (start chains only)
    CHAIN_ENDS,     // a node without "target"
    CHAIN_LOOPS,    // comes back to a node it passed
    CHAIN_BROKEN,   // a lookup fails on the way
};

// What the first heli_loop_start leads into.
enum loop_outcome : unsigned char {
    LOOP_NO_START,       // there is no heli_loop_start
    LOOP_NO_FIRST_NODE,  // it has no "target", or the lookup of it fails
    LOOP_CLOSES,         // the chain comes back to its first node
    LOOP_ELSEWHERE,      // the chain comes back to another of its nodes
    LOOP_ENDS,           // a node without "target"
    LOOP_BROKEN,         // a lookup fails on the way
};

// A name's entities are told by their count and the first few of each
// kind, which is all a message lists.
constexpr size_t WALK_LISTED = 5;

// Running entities sharing one "targetname", and dropped ones: how many of
// each, and the first WALK_LISTED of each in level order.
struct walk_name {
    std::string_view name;
    size_t running_count = 0, dropped_count = 0;
    size_t running[WALK_LISTED], dropped[WALK_LISTED];
    // The first running one: the entity a lookup finds when it is the only one.
    size_t first_running() const { return running_count ? running[0] : NO_ENTITY; }
};

// A chain end for each node walked from, and the node that shows it: the
// node reached, the node without "target", the node a loop comes back to,
// or the node whose lookup fails. Kept for the nodes walked only, so a
// level of millions of entities costs what its chains cost.
struct walk_chains {
    std::vector<size_t> nodes;       // every node walked, in the order first reached
    std::vector<walk_end> ends;      // index for index with nodes
    std::vector<size_t> witnesses;   // index for index with nodes
    std::unordered_map<size_t, size_t> at;  // node -> its index in nodes

    walk_end end(size_t node) const
    {
        auto it = at.find(node);
        return it == at.end() ? CHAIN_NOT_YET : ends[it->second];
    }
    size_t witness(size_t node) const
    {
        auto it = at.find(node);
        return it == at.end() ? NO_ENTITY : witnesses[it->second];
    }
};

struct game_walk {
    const walk_entities *entities = nullptr;
    std::vector<walk_name> names;    // one per "targetname", in the order first met
    std::vector<size_t> name_slots;  // open addressing into names: index + 1, 0 free; a power of two long
    // Per source (an entity as written, however often placed): the index
    // into names of its "targetname" and of its "target", NO_ENTITY where
    // it has none or none has that name; and whether its class runs. A
    // lookup depends on the source alone, so it is found once per source.
    std::vector<size_t> source_name, source_target;
    std::vector<bool> source_dropped;

    std::vector<walk_lookup> lookup;  // per entity: how its lookup went, once asked (game_lookup)

    // Whether entity i's class does not run.
    bool dropped(size_t i) const { return source_dropped[entities->source[i]]; }

    // Running entities of the role names, in level order.
    std::vector<size_t> loop_starts, starts, dests, crash_starts, leaves;

    // The loop flown: the chain from the node the first heli_loop_start
    // finds, each node once in flying order.
    loop_outcome loop = LOOP_NO_START;
    std::vector<size_t> loop_nodes;
    size_t loop_back = NO_ENTITY;  // the node the chain comes back to (LOOP_CLOSES, LOOP_ELSEWHERE)

    // The node the first heli_dest finds, where the start chains must arrive.
    size_t dest_node = NO_ENTITY;

    // Each heli_start's first node (where the helicopter appears), index
    // for index with starts, and the chains from them toward dest_node.
    std::vector<size_t> start_first;
    walk_chains approach;

    // Each heli_crash_start's first node, index for index, and the chains
    // from them; the first crash start's path is crash.nodes[0, crash_flown).
    std::vector<size_t> crash_first;
    walk_chains crash;
    size_t crash_flown = 0;
};

// Indexes entities by name and walks the path as the game does.
// entities must outlive walk.
void game_walk_run(const walk_entities &entities, game_walk *walk);

// The entities named name, or null where none is.
const walk_name *game_name(const game_walk &walk, std::string_view name);

// The role of each entity the walk met, as check_roles gives it.
std::vector<check_role> game_roles(const game_walk &walk);

// The one running entity that entity from's "target" names, or NO_ENTITY;
// its outcome kept in walk->lookup.
size_t game_lookup(game_walk *walk, size_t from);

// Whether node lies where the start chains must arrive: it is the dest's
// node, or stands at the same origin.
bool game_at_dest(const game_walk &walk, size_t node);

// --- The path's graph ---

// What the level's path is made of, whoever placed it: every running entity
// named by one of the five roles (all of them, not only the ones flown), and
// every entity reached from them through "target" by the game's lookup.
// Entities the compiled level drops are never reached, even where they
// share a node's name. Each entity once, in level order; the lookups made
// stay in walk (walk->found of a node is the node it leads to, or NO_ENTITY).
// Linear in the entities and their links, never recursive.
std::vector<size_t> game_path_graph(game_walk *walk);
