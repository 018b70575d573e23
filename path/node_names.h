// The names the game's helicopter script knows a path's nodes by, spelled
// here only: the generator writes them, map_edit recognises our path in a
// map by them and the path check names the roles with them. Plain literals,
// so that messages can be built around them.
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
