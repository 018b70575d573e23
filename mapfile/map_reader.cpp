// The map reader's one pass. memchr finds each line break and each quote;
// most lines (brush planes, patch vertices) are settled by their first
// character. Entities are built in one scratch entity reused from one to the
// next, so the pass allocates only when an entity is larger than any before.
#include "map_reader.h"

#include <cstring>

const std::string_view *map_value(const map_entity &entity, std::string_view key)
{
    for (const map_pair &p : entity.pairs)
        if (p.key == key)
            return &p.value;
    return nullptr;
}

static inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Parses "key" "value" in [p, end) (no line break, no trailing blanks);
// false for any other shape (brace lines, comments, "guid" lines and the
// like are not pairs).
static bool parse_pair(const char *p, const char *end, map_pair *pair)
{
    if (p == end || *p != '"')
        return false;
    const char *key_end = static_cast<const char *>(std::memchr(p + 1, '"', (size_t)(end - p - 1)));
    if (!key_end)
        return false;
    const char *v = key_end + 1;
    while (v < end && is_blank(*v))
        v++;
    if (v == end || *v != '"' || end - v < 2 || end[-1] != '"')
        return false;
    pair->key = std::string_view(p + 1, (size_t)(key_end - p - 1));
    pair->value = std::string_view(v + 1, (size_t)(end - 1 - (v + 1)));
    return true;
}

// Whether [p, end) holds only blanks and line-break bytes.
static inline bool only_blanks(const char *p, const char *end)
{
    for (; p < end; p++)
        if (!is_blank(*p) && *p != '\n')
            return false;
    return true;
}

// Whether the line at p starts with word followed by a blank or its end.
static inline bool starts_with_word(const char *p, const char *end, const char *word, size_t length)
{
    return (size_t)(end - p) >= length && std::memcmp(p, word, length) == 0 &&
           (p + length == end || is_blank(p[length]) || p[length] == '\n');
}

static std::string line_error(size_t line, const char *what)
{
    return "line " + std::to_string(line) + ": " + what;
}

int map_scan(const char *data, size_t size, map_visitor &visitor, std::string *error)
{
    map_entity e;
    bool open = false;     // an entity is open (depth >= 1)
    size_t depth = 0;
    size_t line_number = 0;
    // Whether the previous line was a top-level "//" line, and where it began.
    bool after_comment = false;
    size_t comment_start = 0;
    // The block open at depth 2 and whether a nested brace was seen in it
    // (a patch's keyword comes before its inner braces).
    bool block_nested = false;
    const bool blocks = visitor.wants_blocks();

    size_t pos = 0;
    while (pos < size) {
        const char *start = data + pos;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', size - pos));
        const char *end = newline ? newline + 1 : data + size;
        size_t next = (size_t)(end - data);
        line_number++;

        const char *p = start;
        while (p < end && is_blank(*p))
            p++;
        char first = p < end ? *p : '\n';
        bool comment = false;

        if (first == '(') {
            // A brush plane or a patch row: nothing to note.
        } else if (first == '{' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                e.begin = pos;
                e.end = size;
                e.comment_begin = after_comment ? comment_start : pos;
                e.line = line_number;
                e.pairs.clear();
                e.blocks.clear();
                open = true;
            } else if (depth == 1) {
                if (blocks)
                    e.blocks.push_back(map_block{MAP_BRUSH, pos, size, line_number});
                block_nested = false;
            } else {
                block_nested = true;
            }
            depth++;
        } else if (first == '}' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                *error = line_error(line_number, "'}' without an open entity");
                return 0;
            }
            depth--;
            if (depth == 1) {
                if (blocks)
                    e.blocks.back().end = next;
            } else if (depth == 0) {
                e.end = next;
                open = false;
                visitor.entity(e);
            }
        } else if (first == '"' && depth == 1) {
            const char *line_end = end;
            while (line_end > p && (is_blank(line_end[-1]) || line_end[-1] == '\n'))
                line_end--;
            map_pair pair;
            if (parse_pair(p, line_end, &pair))
                e.pairs.push_back(pair);
        } else if (depth == 2 && blocks && !block_nested && (first == 'm' || first == 'c')) {
            if (starts_with_word(p, end, "mesh", 4) || starts_with_word(p, end, "curve", 5))
                e.blocks.back().kind = MAP_PATCH;
        } else if (first == '/' && depth == 0) {
            comment = p + 1 < end && p[1] == '/';
        }

        after_comment = comment;
        if (comment)
            comment_start = pos;
        pos = next;
    }
    if (open) {
        *error = line_error(e.line, "the entity opened here is not closed");
        return 0;
    }
    return 1;
}

namespace {

struct keep_all : map_visitor {
    std::vector<map_entity> *entities;
    void entity(const map_entity &e) override { entities->push_back(e); }
};

} // namespace

int map_read(const char *data, size_t size, std::vector<map_entity> *entities, std::string *error)
{
    entities->clear();
    keep_all keep;
    keep.entities = entities;
    if (!map_scan(data, size, keep, error)) {
        entities->clear();
        return 0;
    }
    return 1;
}
