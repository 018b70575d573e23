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
    auto it = walk->names.find(target);
    size_t count = it == walk->names.end() ? 0 : it->second.running_count;
    walk->lookup[from] = count == 1 ? LOOKUP_FOUND : count == 0 ? LOOKUP_NONE : LOOKUP_SEVERAL;
    if (count == 1)
        walk->found[from] = it->second.running;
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
    for (size_t i = 0; i < entities.size(); i++) {
        const check_entity &e = entities[i];
        walk->dropped[i] = dropped_class_of(e.classname) != nullptr;
        if (e.targetname.empty())
            continue;
        walk_name &name = walk->names[e.targetname];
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
    auto it = walk.names.find(name);
    if (it != walk.names.end())
        for (size_t i = it->second.running; i != NO_ENTITY; i = walk.next_same[i])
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

// --- Roles ---

std::vector<check_role> check_roles(const std::vector<check_entity> &entities)
{
    game_walk walk;
    game_walk_run(entities, &walk);
    std::vector<check_role> roles(entities.size(), ROLE_NONE);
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
