// A node of the table as a map holds it, read back from its entity text:
// every key and value, and the origin as numbers. Header only, so that the
// fuzz targets, built from a few sources, can read nodes the way the tests do.
#pragma once

#include "path/nodes.h"
#include "path/recover.h"

#include <cstdio>
#include <cstring>
#include <string>

inline hp_read_node node_as_read(const hp_node &n, const std::string &where)
{
    hp_read_node r;
    r.where = where;
    for (const char *p = std::strchr(n.text, '\n') + 1; *p;) {
        const char *end = std::strchr(p, '\n');
        const std::string line(p, end);
        p = end + 1;
        if (line[0] != '"')
            continue;
        const size_t close = line.find('"', 1);
        r.keys.push_back({line.substr(1, close - 1), line.substr(close + 3, line.size() - close - 4)});
        if (r.keys.back().first == "origin")
            r.has_origin = std::sscanf(r.keys.back().second.c_str(), "%lf %lf %lf", &r.origin[0], &r.origin[1],
                                       &r.origin[2]) == 3;
    }
    return r;
}
