// The game's lookup and walks over a flat list of level entities, and the
// roles they give; see game_walk.h.
#include "game_walk.h"

#include "path/node_names.h"

#include <cstring>

// --- Entities that do not exist when the game runs ---

static const dropped_class dropped_classes[] = {
    {"info_null", false, "an", "which the compiled level drops"},
    {"script_struct", false, "a", "which the game keeps as script data, not as an entity"},
    {"node_", true, "a", "an AI path node, which the compiled level turns into its navigation graph"},
};

const dropped_class *dropped_class_of(const std::string &classname)
{
    for (const dropped_class &d : dropped_classes) {
        size_t n = std::strlen(d.name);
        if (d.prefix ? classname.compare(0, n, d.name) == 0 : classname == d.name)
            return &d;
    }
    return nullptr;
}

// --- Names ---

// Where name's slot is, or the free slot where it would go.
static size_t name_slot(const game_walk &walk, std::string_view name)
{
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name)
        hash = (hash ^ (unsigned char)c) * 1099511628211ull;
    size_t mask = walk.name_slots.size() - 1, slot = (size_t)hash & mask;
    while (walk.name_slots[slot] && walk.names[walk.name_slots[slot] - 1].name != name)
        slot = (slot + 1) & mask;
    return slot;
}

const walk_name *game_name(const game_walk &walk, std::string_view name)
{
    size_t entry = walk.name_slots.empty() ? 0 : walk.name_slots[name_slot(walk, name)];
    return entry ? &walk.names[entry - 1] : nullptr;
}

// --- The lookup ---

size_t game_lookup(game_walk *walk, size_t from)
{
    if (walk->lookup[from] != LOOKUP_NOT_YET)
        return walk->found[from];
    const std::string &target = (*walk->entities)[from].target;
    if (target.empty()) {
        walk->lookup[from] = LOOKUP_NO_TARGET;
        return NO_ENTITY;
    }
    const walk_name *name = game_name(*walk, target);
    size_t count = name ? name->running_count : 0;
    walk->lookup[from] = count == 1 ? LOOKUP_FOUND : count == 0 ? LOOKUP_NONE : LOOKUP_SEVERAL;
    if (count == 1)
        walk->found[from] = name->running;
    return walk->found[from];
}

bool game_at_dest(const game_walk &walk, size_t node)
{
    if (walk.dest_node == NO_ENTITY)
        return false;
    if (node == walk.dest_node)
        return true;
    const check_entity &a = (*walk.entities)[node], &b = (*walk.entities)[walk.dest_node];
    return a.has_origin && b.has_origin && a.x == b.x && a.y == b.y && a.z == b.z;
}

// --- The walks ---

namespace {

// Follows the chain from `from` until a node whose end is known, a node of
// this walk again, the dest's node (toward_dest), a node without "target" or
// a failed lookup; every node of this walk then gets that end.
void follow_chain(game_walk *walk, walk_chains *chains, size_t from, bool toward_dest, std::vector<size_t> *stack)
{
    walk_end end;
    size_t witness, current = from;
    for (;;) {
        if (chains->end[current] == CHAIN_ON_WALK) {
            end = CHAIN_LOOPS, witness = current;
            break;
        }
        if (chains->end[current] != CHAIN_NOT_YET) {
            end = chains->end[current], witness = chains->witness[current];
            break;
        }
        chains->end[current] = CHAIN_ON_WALK;
        stack->push_back(current);
        chains->nodes.push_back(current);
        if (toward_dest && game_at_dest(*walk, current)) {
            end = CHAIN_REACHES, witness = current;
            break;
        }
        size_t next = game_lookup(walk, current);
        if (next == NO_ENTITY) {
            end = walk->lookup[current] == LOOKUP_NO_TARGET ? CHAIN_ENDS : CHAIN_BROKEN, witness = current;
            break;
        }
        current = next;
    }
    for (size_t n : *stack)
        chains->end[n] = end, chains->witness[n] = witness;
    stack->clear();
}

void walk_loop(game_walk *walk)
{
    if (walk->loop_starts.empty())
        return;
    size_t first = game_lookup(walk, walk->loop_starts[0]);
    if (first == NO_ENTITY) {
        walk->loop = LOOP_NO_FIRST_NODE;
        return;
    }
    std::vector<bool> on_loop(walk->entities->size(), false);
    for (size_t current = first;;) {
        on_loop[current] = true;
        walk->loop_nodes.push_back(current);
        size_t next = game_lookup(walk, current);
        if (next == NO_ENTITY) {
            walk->loop = walk->lookup[current] == LOOKUP_NO_TARGET ? LOOP_ENDS : LOOP_BROKEN;
            return;
        }
        if (on_loop[next]) {
            walk->loop = next == first ? LOOP_CLOSES : LOOP_ELSEWHERE;
            walk->loop_back = next;
            return;
        }
        current = next;
    }
}

void index_names(const std::vector<check_entity> &entities, game_walk *walk)
{
    walk->dropped.assign(entities.size(), false);
    walk->next_same.assign(entities.size(), NO_ENTITY);
    size_t named = 0;
    for (const check_entity &e : entities)
        named += !e.targetname.empty();
    // At most half the slots in use keeps every probe short.
    size_t slots = 16;
    while (slots < 2 * named)
        slots *= 2;
    walk->name_slots.assign(slots, 0);
    for (size_t i = 0; i < entities.size(); i++) {
        const check_entity &e = entities[i];
        walk->dropped[i] = dropped_class_of(e.classname) != nullptr;
        if (e.targetname.empty())
            continue;
        size_t slot = name_slot(*walk, e.targetname);
        if (!walk->name_slots[slot]) {
            walk->names.push_back(walk_name());
            walk->names.back().name = e.targetname;
            walk->name_slots[slot] = walk->names.size();
        }
        walk_name &name = walk->names[walk->name_slots[slot] - 1];
        size_t &head = walk->dropped[i] ? name.dropped : name.running;
        size_t &last = walk->dropped[i] ? name.dropped_last : name.running_last;
        if (head == NO_ENTITY)
            head = i;
        else
            walk->next_same[last] = i;
        last = i;
        (walk->dropped[i] ? name.dropped_count : name.running_count)++;
    }
}

std::vector<size_t> running_named(const game_walk &walk, const char *name)
{
    std::vector<size_t> found;
    if (const walk_name *n = game_name(walk, name))
        for (size_t i = n->running; i != NO_ENTITY; i = walk.next_same[i])
            found.push_back(i);
    return found;
}

} // namespace

void game_walk_run(const std::vector<check_entity> &entities, game_walk *walk)
{
    *walk = game_walk();
    walk->entities = &entities;
    index_names(entities, walk);
    walk->lookup.assign(entities.size(), LOOKUP_NOT_YET);
    walk->found.assign(entities.size(), NO_ENTITY);
    walk->loop_starts = running_named(*walk, HP_NODE_LOOP_START);
    walk->starts = running_named(*walk, HP_NODE_START);
    walk->dests = running_named(*walk, HP_NODE_DEST);
    walk->crash_starts = running_named(*walk, HP_NODE_CRASH_START);
    walk->leaves = running_named(*walk, HP_NODE_LEAVE);

    walk_loop(walk);
    if (!walk->dests.empty())
        walk->dest_node = game_lookup(walk, walk->dests[0]);

    std::vector<size_t> stack;
    walk->approach.end.assign(entities.size(), CHAIN_NOT_YET);
    walk->approach.witness.assign(entities.size(), NO_ENTITY);
    for (size_t s : walk->starts) {
        size_t first = game_lookup(walk, s);
        walk->start_first.push_back(first);
        if (first != NO_ENTITY)
            follow_chain(walk, &walk->approach, first, true, &stack);
    }

    walk->crash.end.assign(entities.size(), CHAIN_NOT_YET);
    walk->crash.witness.assign(entities.size(), NO_ENTITY);
    for (size_t s : walk->crash_starts) {
        size_t first = game_lookup(walk, s);
        walk->crash_first.push_back(first);
        if (first != NO_ENTITY)
            follow_chain(walk, &walk->crash, first, false, &stack);
        if (s == walk->crash_starts[0])
            walk->crash_flown = walk->crash.nodes.size();
    }
}

// --- The path's graph ---

std::vector<size_t> game_path_graph(game_walk *walk)
{
    std::vector<bool> in_graph(walk->entities->size(), false);
    for (const std::vector<size_t> *roots :
         {&walk->loop_starts, &walk->starts, &walk->dests, &walk->crash_starts, &walk->leaves})
        for (size_t current : *roots)
            while (current != NO_ENTITY && !in_graph[current]) {
                in_graph[current] = true;
                current = game_lookup(walk, current);
            }
    std::vector<size_t> nodes;
    for (size_t i = 0; i < in_graph.size(); i++)
        if (in_graph[i])
            nodes.push_back(i);
    return nodes;
}

current_path current_path_of(const std::vector<check_entity> &entities)
{
    game_walk walk;
    game_walk_run(entities, &walk);
    const std::vector<size_t> graph = game_path_graph(&walk);
    current_path path;
    std::vector<size_t> index(entities.size(), NO_ENTITY);
    for (size_t k = 0; k < graph.size(); k++) {
        index[graph[k]] = k;
        path.nodes.push_back(entities[graph[k]]);
    }
    // Every entity a node's lookup finds is in the graph too.
    for (size_t k = 0; k < graph.size(); k++)
        if (walk.found[graph[k]] != NO_ENTITY)
            path.links.push_back({k, index[walk.found[graph[k]]]});
    return path;
}

// --- Roles ---

std::vector<check_role> check_roles(const std::vector<check_entity> &entities)
{
    game_walk walk;
    game_walk_run(entities, &walk);
    return game_roles(walk);
}

std::vector<check_role> game_roles(const game_walk &walk)
{
    std::vector<check_role> roles(walk.entities->size(), ROLE_NONE);
    // The first role given wins: a pointer keeps its own, the dest's node
    // stays the dest's although the start chains end on it.
    auto give = [&](size_t i, check_role role) {
        if (i != NO_ENTITY && roles[i] == ROLE_NONE)
            roles[i] = role;
    };
    for (size_t i : walk.starts)
        give(i, ROLE_START);
    for (size_t i : walk.leaves)
        give(i, ROLE_LEAVE);
    if (!walk.loop_starts.empty())
        give(walk.loop_starts[0], ROLE_LOOP);
    if (!walk.dests.empty())
        give(walk.dests[0], ROLE_DEST);
    if (!walk.crash_starts.empty())
        give(walk.crash_starts[0], ROLE_CRASH);
    give(walk.dest_node, ROLE_DEST);
    for (size_t i : walk.loop_nodes)
        give(i, ROLE_LOOP);
    for (size_t i : walk.approach.nodes)
        give(i, ROLE_APPROACH);
    for (size_t k = 0; k < walk.crash_flown; k++)
        give(walk.crash.nodes[k], ROLE_CRASH);
    return roles;
}
