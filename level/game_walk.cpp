// The entities walked (each a source as one placement puts it), the game's
// lookup and walks over them, and the roles they give; see game_walk.h.
#include "game_walk.h"

#include "path/node_names.h"

#include <cstring>

// --- Entities that do not exist when the game runs ---

static const dropped_class dropped_classes[] = {
    {"info_null", false, "an", "which the compiled level drops"},
    {"script_struct", false, "a", "which the game keeps as script data, not as an entity"},
    {"node_", true, "a", "an AI path node, which the compiled level turns into its navigation graph"},
};

// The first matching row of the table wins. A prefix row compares only the first n characters, so
// with "node_" a classname "node_x" matches, while the shorter "node" does not. The returned
// pointer refers to the static table and stays valid; null means the entity exists when the game
// runs.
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
    // Slots hold an index into names plus one, so 0 can mean free. Probing steps to the next slot
    // until it meets the name or a free slot, which needs a power-of-two table for the mask and at
    // least one free slot for the loop to end.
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
    // An empty table has no slot to probe, so it is answered here as "no such name" before
    // name_slot computes its mask.
    size_t entry = walk.name_slots.empty() ? 0 : walk.name_slots[name_slot(walk, name)];
    return entry ? &walk.names[entry - 1] : nullptr;
}

// --- The lookup ---

size_t game_lookup(game_walk *walk, size_t from)
{
    // The target was resolved once per source, so a lookup costs no hashing. Only running entities
    // count: a name shared by one running and one dropped entity is found, while two running ones
    // give LOOKUP_SEVERAL and no entity.
    const size_t source = walk->entities->source[from];
    const size_t target = walk->source_target[source];
    walk_lookup outcome;
    // Tested on the text because source_target is NO_ENTITY both for a missing target and for one
    // that names nothing, and callers tell a chain's plain end from a broken link by this outcome.
    if ((*walk->entities)[from].target.empty())
        outcome = LOOKUP_NO_TARGET;
    else if (target == NO_ENTITY || walk->names[target].running_count == 0)
        outcome = LOOKUP_NONE;
    else
        outcome = walk->names[target].running_count == 1 ? LOOKUP_FOUND : LOOKUP_SEVERAL;
    // The outcome is kept per entity for callers that need to know why NO_ENTITY came back. Names
    // do not change after indexing, so repeating a lookup writes the same value.
    walk->lookup[from] = outcome;
    return outcome == LOOKUP_FOUND ? walk->names[target].first_running() : NO_ENTITY;
}

bool game_at_dest(const game_walk &walk, size_t node)
{
    if (walk.dest_node == NO_ENTITY)
        return false;
    if (node == walk.dest_node)
        return true;
    // Another entity at exactly the same world position counts as the dest's node too. The
    // comparison has no tolerance, and if either has no origin only the same entity matches.
    double a[3], b[3];
    return walk.entities->position(node, &a[0], &a[1], &a[2]) &&
           walk.entities->position(walk.dest_node, &b[0], &b[1], &b[2]) && a[0] == b[0] && a[1] == b[1] &&
           a[2] == b[2];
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
        // A node already in chains is not walked again, so all chains together cost one visit per
        // node even when many starts join the same path.
        auto known = chains->at.find(current);
        if (known != chains->at.end()) {
            size_t k = known->second;
            // CHAIN_ON_WALK can only come from this call, since every walk overwrites it before
            // returning. For A to B to C to B, the walk meets B again, and A, B and C all end as
            // CHAIN_LOOPS with B as witness.
            if (chains->ends[k] == CHAIN_ON_WALK)
                end = CHAIN_LOOPS, witness = current;
            else
                end = chains->ends[k], witness = chains->witnesses[k];
            break;
        }
        chains->at.emplace(current, chains->nodes.size());
        stack->push_back(chains->nodes.size());
        chains->nodes.push_back(current);
        chains->ends.push_back(CHAIN_ON_WALK);
        chains->witnesses.push_back(NO_ENTITY);
        // Checked before the lookup, so a chain stops at the dest's node even when that node has a
        // target of its own.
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
    // The stack is shared between calls and must be empty on entry. It holds indices into chains,
    // not entities, so only this walk's nodes receive the end.
    for (size_t k : *stack)
        chains->ends[k] = end, chains->witnesses[k] = witness;
    stack->clear();
}

// Follows the first loop start alone and records each node once, in flight order. With no loop
// start, walk->loop keeps its initial value.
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
        // Any repeated node stops the walk, so it ends on every input. With first node A and the
        // path A, B, C, a link from C to A gives LOOP_CLOSES, while one from C to B gives
        // LOOP_ELSEWHERE with loop_back at B.
        if (on_loop[next]) {
            walk->loop = next == first ? LOOP_CLOSES : LOOP_ELSEWHERE;
            walk->loop_back = next;
            return;
        }
        current = next;
    }
}

void index_names(const walk_entities &entities, game_walk *walk)
{
    const size_t sources = entities.sources.size();
    // Names, classes and targets are a source's: each is hashed or
    // compared once however often its source is placed.
    size_t named = 0;
    for (const check_entity &e : entities.sources)
        named += !e.targetname.empty();
    // At most half the slots in use keeps every probe short.
    size_t slots = 16;
    // Sized by named sources, duplicates included, so distinct names can only be fewer: 8 need 16
    // slots, 9 need 32. Doubling from 16 keeps the power of two that name_slot's mask relies on.
    while (slots < 2 * named)
        slots *= 2;
    walk->name_slots.assign(slots, 0);
    walk->names.reserve(named);
    walk->source_name.assign(sources, NO_ENTITY);
    walk->source_target.assign(sources, NO_ENTITY);
    walk->source_dropped.assign(sources, false);
    for (size_t s = 0; s < sources; s++) {
        const check_entity &e = entities.sources[s];
        walk->source_dropped[s] = dropped_class_of(e.classname) != nullptr;
        if (e.targetname.empty())
            continue;
        size_t slot = name_slot(*walk, e.targetname);
        // Sources that share a targetname land on the same slot and so share one names entry,
        // which is what lets the counts below reveal duplicates.
        if (!walk->name_slots[slot]) {
            walk->names.push_back(walk_name());
            walk->names.back().name = e.targetname;
            walk->name_slots[slot] = walk->names.size();
        }
        walk->source_name[s] = walk->name_slots[slot] - 1;
    }
    // A separate pass, because a target may name a source that comes later in the list; all names
    // must be in the table first.
    for (size_t s = 0; s < sources; s++) {
        const std::string &target = entities.sources[s].target;
        if (target.empty())
            continue;
        size_t entry = walk->name_slots[name_slot(*walk, target)];
        walk->source_target[s] = entry ? entry - 1 : NO_ENTITY;
    }
    // Each name's entities counted, the first few of each kind kept.
    for (size_t i = 0; i < entities.size(); i++) {
        const size_t s = entities.source[i];
        if (walk->source_name[s] == NO_ENTITY)
            continue;
        walk_name &name = walk->names[walk->source_name[s]];
        size_t &count = walk->source_dropped[s] ? name.dropped_count : name.running_count;
        // The count goes on past WALK_LISTED although the list stops there, so it stays exact.
        // Entities are visited in level order, so the ones kept are the earliest.
        if (count < WALK_LISTED)
            (walk->source_dropped[s] ? name.dropped : name.running)[count] = i;
        count++;
    }
}

// The running entities of each role name, in level order: one pass, the
// names compared once per source.
void find_roles(const walk_entities &entities, game_walk *walk)
{
    const struct {
        const char *name;
        std::vector<size_t> game_walk::*list;
    } roles[] = {{HP_NODE_LOOP_START, &game_walk::loop_starts}, {HP_NODE_START, &game_walk::starts},
                 {HP_NODE_DEST, &game_walk::dests},             {HP_NODE_CRASH_START, &game_walk::crash_starts},
                 {HP_NODE_LEAVE, &game_walk::leaves}};
    // Maps a name's index to the role list it fills, null for all other names, so the pass over
    // the entities compares no strings.
    std::vector<std::vector<size_t> *> role_of(walk->names.size(), nullptr);
    bool any = false;
    for (const auto &role : roles)
        if (const walk_name *n = game_name(*walk, role.name))
            if (n->running_count) {
                role_of[(size_t)(n - walk->names.data())] = &(walk->*role.list);
                any = true;
            }
    if (!any)
        return;
    for (size_t i = 0; i < entities.size(); i++) {
        const size_t s = entities.source[i];
        const size_t name = walk->source_name[s];
        if (name != NO_ENTITY && role_of[name] && !walk->source_dropped[s])
            role_of[name]->push_back(i);
    }
}

} // namespace

// The order matters: lookups need the name index and a sized lookup array, the walks need the role
// lists, and the start chains need dest_node to know where to stop. The walk keeps a pointer to
// entities, which must outlive it.
void game_walk_run(const walk_entities &entities, game_walk *walk)
{
    *walk = game_walk();
    walk->entities = &entities;
    index_names(entities, walk);
    walk->lookup.assign(entities.size(), LOOKUP_NOT_YET);
    find_roles(entities, walk);

    walk_loop(walk);
    if (!walk->dests.empty())
        walk->dest_node = game_lookup(walk, walk->dests[0]);

    std::vector<size_t> stack;
    for (size_t s : walk->starts) {
        size_t first = game_lookup(walk, s);
        // Pushed even when the lookup failed, so start_first stays index for index with starts.
        walk->start_first.push_back(first);
        if (first != NO_ENTITY)
            follow_chain(walk, &walk->approach, first, true, &stack);
    }

    for (size_t s : walk->crash_starts) {
        size_t first = game_lookup(walk, s);
        walk->crash_first.push_back(first);
        if (first != NO_ENTITY)
            follow_chain(walk, &walk->crash, first, false, &stack);
        // Chains append their nodes, so those of the first crash start form a prefix. If it leads
        // through 4 nodes and a second start adds 2, crash.nodes holds 6 and crash_flown stays 4.
        if (s == walk->crash_starts[0])
            walk->crash_flown = walk->crash.nodes.size();
    }
}

// --- The path's graph ---

std::vector<size_t> game_path_graph(game_walk *walk)
{
    // Needs a walk that game_walk_run has filled. Unlike the start chains, it does not stop at the
    // dest's node but follows targets until a lookup fails or a node is already marked, whose
    // onward path was marked earlier.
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

current_path current_path_of(const walk_entities &entities)
{
    game_walk walk;
    game_walk_run(entities, &walk);
    const std::vector<size_t> graph = game_path_graph(&walk);
    current_path path;
    std::unordered_map<size_t, size_t> index;  // entity -> its index in path.nodes
    for (size_t k = 0; k < graph.size(); k++) {
        index[graph[k]] = k;
        path.nodes.push_back(entities.whole(graph[k]));
    }
    // Every entity a node's lookup finds is in the graph too.
    for (size_t k = 0; k < graph.size(); k++) {
        const size_t found = game_lookup(&walk, graph[k]);
        if (found != NO_ENTITY)
            path.links.push_back({k, index.at(found)});
    }
    return path;
}

// --- Roles ---

// --- The entities walked ---

walk_entities walk_entities_of(const std::vector<check_entity> &entities)
{
    // Each entity becomes its own source. Leaving transforms empty makes position return the
    // coordinates as given, since they are world positions already.
    walk_entities flat;
    flat.sources = entities;
    flat.source.resize(entities.size());
    for (size_t i = 0; i < entities.size(); i++)
        flat.source[i] = (uint32_t)i;
    flat.placement.assign(entities.size(), 0);
    return flat;
}

// When it returns false, the outputs are left untouched.
bool walk_entities::position(size_t i, double *x, double *y, double *z) const
{
    const check_entity &e = (*this)[i];
    if (!e.has_origin)
        return false;
    if (transforms.empty()) {
        *x = e.x, *y = e.y, *z = e.z;
        return true;
    }
    const double local[3] = {e.x, e.y, e.z};
    double world[3];
    lv_apply(transforms[placement[i]], local, world);
    *x = world[0], *y = world[1], *z = world[2];
    return true;
}

std::string walk_entities::placed(size_t i) const
{
    const check_entity &e = (*this)[i];
    // A source's own placement text comes first. Placement 0 has nothing to ask placed_by for, so
    // the source's text is returned even when empty.
    if (!e.placement.empty() || !placed_by || placement[i] == 0)
        return e.placement;
    return placed_by(placement[i]);
}

check_entity walk_entities::whole(size_t i) const
{
    // Works on a copy, so the shared source keeps its local coordinates for its other placements.
    check_entity e = (*this)[i];
    e.has_origin = position(i, &e.x, &e.y, &e.z);
    e.placement = placed(i);
    return e;
}

std::vector<check_role> check_roles(const std::vector<check_entity> &entities)
{
    walk_entities flat = walk_entities_of(entities);
    game_walk walk;
    game_walk_run(flat, &walk);
    return game_roles(walk);
}

// The order of the calls below is the precedence. A node that both the loop and a start chain pass
// through becomes ROLE_LOOP, and one shared by a start chain and the crash path becomes
// ROLE_APPROACH.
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
    // Stops at crash_flown, so nodes reached only from later crash starts get no crash role.
    for (size_t k = 0; k < walk.crash_flown; k++)
        give(walk.crash.nodes[k], ROLE_CRASH);
    return roles;
}
