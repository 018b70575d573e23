// The names the game's helicopter script knows a path's nodes by, spelled
// here only: the generator writes them, map_edit recognises our path in a
// map by them, has-path looks for their beginnings in a map's bytes, and the
// path check names the roles with them. Plain literals, so that messages
// can be built around them; every list of names reads hp_node_names.
#pragma once

// One node each.
#define HP_NODE_LOOP_START "heli_loop_start"
#define HP_NODE_APPROACH_CENTER "heli_path_approach_center"
#define HP_NODE_DEST "heli_dest"
#define HP_NODE_START "heli_start"
#define HP_NODE_CRASH_START "heli_crash_start"
#define HP_NODE_CRASH_1 "heli_path_crash1"
#define HP_NODE_LEAVE "heli_leave"

// Numbered nodes: the prefix, then 1, 2, ... without leading zeros.
#define HP_NODE_CIRCLE "heli_path_circle"
#define HP_NODE_APPROACH_NORTH "heli_path_approach_north"
#define HP_NODE_APPROACH_SOUTH "heli_path_approach_south"
#define HP_NODE_APPROACH_WEST "heli_path_approach_west"

// Each kind of name, the numbered ones first.
enum hp_node_kind {
    HP_KIND_CIRCLE, HP_KIND_APPROACH_NORTH, HP_KIND_APPROACH_SOUTH, HP_KIND_APPROACH_WEST,
    HP_KIND_LOOP_START, HP_KIND_APPROACH_CENTER, HP_KIND_DEST, HP_KIND_START, HP_KIND_CRASH_START,
    HP_KIND_CRASH_1, HP_KIND_LEAVE,
    HP_KIND_COUNT
};

struct hp_node_name {
    const char *name;  // the name, or a numbered name's prefix
    bool numbered;
    int in_path;       // how many nodes of an unnumbered name the generator writes; 0 for numbered ones
};

// In hp_node_kind order.
inline constexpr hp_node_name hp_node_names[HP_KIND_COUNT] = {
    {HP_NODE_CIRCLE, true, 0},
    {HP_NODE_APPROACH_NORTH, true, 0},
    {HP_NODE_APPROACH_SOUTH, true, 0},
    {HP_NODE_APPROACH_WEST, true, 0},
    {HP_NODE_LOOP_START, false, 1},
    {HP_NODE_APPROACH_CENTER, false, 1},
    {HP_NODE_DEST, false, 1},
    {HP_NODE_START, false, 3},
    {HP_NODE_CRASH_START, false, 1},
    {HP_NODE_CRASH_1, false, 1},
    {HP_NODE_LEAVE, false, 4},
};
