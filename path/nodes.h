// The node table: every node of the path as the generator built it, in the
// order it was added, with the finished map entity text of each. The only
// definition of the entity block format. Written by the generator; the map
// writers and the preview only read it.
#pragma once

#include <cstdint>

constexpr int HP_MAX_NODES = 256;
constexpr int HP_NAME_SIZE = 32;    // names: at most 31 characters and the terminator
constexpr int HP_TEXT_SIZE = 1000;  // entity block: at most 999 characters

struct hp_node {
    int32_t used;  // 1 holds a node, 0 free; a free entry's other fields are stale
    int32_t x, y, z;
    char text[HP_TEXT_SIZE];
    char target[HP_NAME_SIZE];      // "" when the node leads nowhere
    char targetname[HP_NAME_SIZE];
    int32_t airspeed, accel, delay;
    int32_t color;  // 0 green, 1 blue, anything else red
};

// Used entries come first, in the order they were added; readers walk all
// HP_MAX_NODES entries and take only those whose used is 1.
extern hp_node nodes[HP_MAX_NODES];

// Frees every entry (only used is reset).
void hp_clear_nodes();

// Adds a node into the first free entry and renders its entity block.
// target may be null (leads nowhere); longer names are cut to 31 characters.
// Returns the length of the block, or 0 when the table is full, after the
// capacity message has been reported.
int hp_add_node(const char *comment, int32_t x, int32_t y, int32_t z,
                const char *targetname, const char *target,
                int32_t airspeed, int32_t accel, int32_t delay, int32_t color);

// The first used entry named name (exact, case-sensitive), or null.
const hp_node *hp_get_node(const char *name);
