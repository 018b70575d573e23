// Reads the text of a map: one pass that yields its top-level entities, each
// with its byte range and its key/value pairs. Brushes and patches inside an
// entity are stepped over by brace depth. Linear in the size of the text; any
// input gives either entities or an error with a line number, never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct map_pair {
    std::string key, value;
};

struct map_entity {
    size_t begin;          // start of the entity's "{" line
    size_t end;            // just past the line break after its closing "}" (or the end of the text)
    size_t comment_begin;  // start of a "//" line directly above "{", else begin
    size_t line;           // line number of the "{" line, from 1
    std::vector<map_pair> pairs;  // the entity's own pairs, in file order
};

// The value of the first pair with that key, or null.
const std::string *map_value(const map_entity &entity, const char *key);

// Reads size bytes of map text. Returns 1 and fills entities, or 0 with a
// message such as "line 12: '}' without an open entity" in error.
int map_read(const char *data, size_t size, std::vector<map_entity> *entities, std::string *error);
