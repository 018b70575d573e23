// Reads the text of a map: one pass that yields its top-level entities, each
// with its byte range, its key/value pairs (views into the text, never
// copies) and the byte ranges of its brushes and patches, which later
// consumers parse without reading the text again. Linear in the size of the
// text; any input gives either entities or an error with a line number,
// never a crash. The text must outlive everything read from it, except with
// map_scan_stream, which reads a map piece by piece and keeps none of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct map_pair {
    std::string_view key, value;
};

enum map_block_kind {
    MAP_BRUSH,  // planes, one a line
    MAP_PATCH   // a "mesh" or "curve" block
};

struct map_block {
    map_block_kind kind;
    size_t begin;  // start of the block's "{" line
    size_t end;    // just past the line break after its closing "}"
    size_t line;   // line number of the "{" line, from 1
};

struct map_entity {
    size_t begin;          // start of the entity's "{" line
    size_t end;            // just past the line break after its closing "}" (or the end of the text)
    size_t comment_begin;  // start of a "//" line directly above "{", else begin
    size_t line;           // line number of the "{" line, from 1
    std::vector<map_pair> pairs;    // the entity's own pairs, in file order
    std::vector<map_block> blocks;  // its brushes and patches, in file order
    size_t block_count = 0;         // how many it holds, counted even when they are not listed
};

// The value of the first pair with that key, or null.
const std::string_view *map_value(const map_entity &entity, std::string_view key);

// Called once per entity, in file order, as soon as its "}" is read. The
// entity passed in is reused for the next one: keep what is needed.
struct map_visitor {
    virtual void entity(const map_entity &e) = 0;
    // False when the visitor never looks at blocks: they are then not
    // listed, which spares a map's worldspawn a list of all its brushes.
    virtual bool wants_blocks() const { return true; }
    // False for a key whose value the visitor never looks at. A pair of
    // that key on a line that runs past the piece being read is then passed
    // over like any other long line, and left out of its entity: such a line
    // costs no memory and is not gathered. Shorter pairs are handed over as
    // always, whatever their key.
    virtual bool wants_value(std::string_view key) const
    {
        (void)key;
        return true;
    }

protected:
    ~map_visitor() = default;
};

// Reads size bytes of map text and hands each entity to visitor, keeping
// none. Returns 1, or 0 with a message such as "line 12: '}' without an open
// entity" in error (the visitor may have seen entities before the fault).
// Memory stays that of the largest entity, whatever the size of the map.
int map_scan(const char *data, size_t size, map_visitor &visitor, std::string *error);

// What map_scan_stream reads the map through: up to size bytes into data,
// returning the count, 0 at the end of the map, or -1 when reading failed.
typedef long (*map_source)(void *context, char *data, size_t size);

// map_scan over a map read piece by piece through source, for the commands
// that only look at entities as they pass: memory stays that of a few
// pieces, the longest line and one entity's pairs, and no page of the map
// stays mapped or held. The views in an entity handed over are valid during
// that call only. Once the map proves longer than one piece, source is
// called on a second thread that reads ahead while the scan goes on: one
// call at a time, in order, and never after map_scan_stream has returned.
// Returns 1 with the map's length in *size, 0 with a message as map_scan
// gives, or -1 when the source failed (errno as the source left it).
int map_scan_stream(map_source source, void *context, map_visitor &visitor, size_t *size, std::string *error);

// Line ends: a carriage return alone ends a line as a line feed or CR LF
// does. Turns each CR in data[0, size) that no LF follows into an LF, in
// place, one byte for one, so that offsets and line numbers stay the
// file's; a CR in the last byte only at_end (else the byte after it, still
// to come, decides). Every reader runs a map's text through it before
// reading lines: map_scan_stream does so itself.
void map_line_ends(char *data, size_t size, bool at_end);

// Reads size bytes of map text. Returns 1 and fills entities, or 0 with a
// message as map_scan gives and no entities.
int map_read(const char *data, size_t size, std::vector<map_entity> *entities, std::string *error);

// Makes room in a list of entities being read from a map of total bytes,
// read of them so far, before the next is added: once the list is long
// and full, it is sized from the share of the map read, so that it is not
// moved and its pages touched again at every doubling. Never less than a
// doubling; pages reserved beyond the last entity are never touched, and
// when that room cannot be had the list grows as before.
void map_entities_room(std::vector<map_entity> *entities, size_t read, size_t total);
