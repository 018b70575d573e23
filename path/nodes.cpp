/*
 * Keeps the path's nodes in one global table and renders each node's map entity block at the
 * moment it is added. Adding takes the first free entry, so the table fills in build order. A
 * rebuild must clear the table first, or its nodes land behind those of the previous path.
 */
#include "nodes.h"

#include "report.h"

#include <cstdio>
#include <cstring>

hp_node nodes[HP_MAX_NODES];

void hp_clear_nodes()
{
    for (int i = 0; i < HP_MAX_NODES; i++)
        nodes[i].used = 0;
}

static void copy_name(char (&dest)[HP_NAME_SIZE], const char *name)
{
    // Zero-fills the rest, so a shorter name leaves nothing of an older one.
    std::memset(dest, 0, sizeof dest);
    std::snprintf(dest, sizeof dest, "%s", name);
}

int hp_add_node(const char *comment, int32_t x, int32_t y, int32_t z,
                const char *targetname, const char *target,
                int32_t airspeed, int32_t accel, int32_t delay, int32_t color)
{
    int i = 0;
    while (i < HP_MAX_NODES && nodes[i].used == 1)
        i++;
    if (i == HP_MAX_NODES) {
        char message[128];
        std::snprintf(message, sizeof message,
                      "Exceeded maximum number of nodes: %d\nSettings will be reset!", HP_MAX_NODES);
        hp_report(message);
        return 0;
    }

    hp_node &n = nodes[i];
    n.used = 1;
    n.x = x;
    n.y = y;
    n.z = z;
    n.airspeed = airspeed;
    n.accel = accel;
    n.delay = delay;
    n.color = color;
    copy_name(n.targetname, targetname);

    // Stays empty for a node without a target, which drops the whole line from the block. The
    // longest line has 12 fixed characters, a 31-character name and the terminator, 44 of the 48
    // bytes.
    char target_line[HP_NAME_SIZE + 16] = "";
    if (target) {
        copy_name(n.target, target);
        std::snprintf(target_line, sizeof target_line, "\"target\" \"%s\"\n", n.target);
    } else {
        copy_name(n.target, "");
    }

    char name[HP_NAME_SIZE];  // a copy: the block may not be rendered from its own entry
    std::memcpy(name, n.targetname, sizeof name);
    const char *colour = color == 0 ? "0 1 0" : color == 1 ? "0 0 1" : "1 0 0";
    int length = std::snprintf(
        n.text, sizeof n.text,
        "%s\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"%s\"\n\"origin\" \"%.1f %.1f %.1f\"\n"
        "%s\"script_airspeed\" \"%d\"\n\"script_accel\" \"%d\"\n\"script_delay\" \"%d\"\n\"_color\" \"%s\"\n}\n",
        comment, name, (double)x, (double)y, (double)z, target_line,
        (int)airspeed, (int)accel, (int)delay, colour);
    // A comment too long for the block is cut with it; report what was stored.
    if (length >= (int)sizeof n.text)
        length = (int)sizeof n.text - 1;
    // Never 0, as the block's fixed text alone has length, so callers can take 0 to mean a full
    // table.
    return length;
}

const hp_node *hp_get_node(const char *name)
{
    // Names may repeat: the generator adds three "heli_start" nodes, and a lookup gives the north
    // one, added first.
    for (int i = 0; i < HP_MAX_NODES; i++)
        if (nodes[i].used == 1 && std::strcmp(nodes[i].targetname, name) == 0)
            return &nodes[i];
    return nullptr;
}
