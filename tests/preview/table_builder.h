// Hand-made node tables and settings for the preview tests, independent of
// the global node table the generator fills.
#pragma once

#include "path/nodes.h"
#include "path/settings.h"

#include <cstdint>
#include <cstdio>
#include <memory>

struct node_table {
    hp_node entries[HP_MAX_NODES];
};

// On the heap: a table is too large for a test's stack on every platform.
struct table_builder {
    std::unique_ptr<node_table> storage = std::make_unique<node_table>();  // zeroed: every entry free
    hp_node (&table)[HP_MAX_NODES] = storage->entries;
    int count = 0;

    // Adds into the next entry; returns its index.
    int add(const char *name, int32_t x, int32_t y, const char *target = "", int32_t used = 1)
    {
        hp_node &n = table[count];
        n.used = used;
        n.x = x;
        n.y = y;
        std::snprintf(n.targetname, sizeof n.targetname, "%s", name);
        std::snprintf(n.target, sizeof n.target, "%s", target);
        return count++;
    }
};

// The defaults with other corners.
inline hp_settings corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    init_hp();
    hp_settings s = hp;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    return s;
}
