#include "map_reader.h"

#include <cstring>

const std::string *map_value(const map_entity &entity, const char *key)
{
    for (const map_pair &p : entity.pairs)
        if (p.key == key)
            return &p.value;
    return nullptr;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A line's text without its line break and surrounding blanks.
struct line_view {
    const char *text;
    size_t length;
};

// Parses "key" "value"; false for any other shape (brace lines, comments,
// "guid" lines and the like are not pairs).
static bool parse_pair(line_view line, map_pair *pair)
{
    const char *p = line.text, *end = line.text + line.length;
    if (p == end || *p != '"')
        return false;
    const char *key_end = static_cast<const char *>(std::memchr(p + 1, '"', end - p - 1));
    if (!key_end)
        return false;
    const char *v = key_end + 1;
    while (v < end && is_blank(*v))
        v++;
    if (v == end || *v != '"' || end - v < 2 || end[-1] != '"')
        return false;
    pair->key.assign(p + 1, key_end);
    pair->value.assign(v + 1, end - 1);
    return true;
}

// Whether [p, end) holds only blanks and line-break bytes.
static bool only_blanks(const char *p, const char *end)
{
    for (; p < end; p++)
        if (!is_blank(*p) && *p != '\n')
            return false;
    return true;
}

int map_read(const char *data, size_t size, std::vector<map_entity> *entities, std::string *error)
{
    entities->clear();
    size_t depth = 0;
    size_t line_number = 0;
    size_t entity_index = 0;
    // Whether the previous line was a top-level "//" line, and where it began.
    bool after_comment = false;
    size_t comment_start = 0;

    size_t pos = 0;
    while (pos < size) {
        const char *start = data + pos;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', size - pos));
        const char *end = newline ? newline + 1 : data + size;
        size_t next = (size_t)(end - data);
        line_number++;

        // Most lines are brush or patch lines: their first letter settles them.
        const char *p = start;
        while (p < end && is_blank(*p))
            p++;
        char first = p < end ? *p : '\n';
        bool comment = false;

        if (first == '{' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                map_entity e;
                e.begin = pos;
                e.end = size;
                e.comment_begin = after_comment ? comment_start : pos;
                e.line = line_number;
                entities->push_back(std::move(e));
                entity_index = entities->size() - 1;
            }
            depth++;
        } else if (first == '}' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                *error = "line " + std::to_string(line_number) + ": '}' without an open entity";
                entities->clear();
                return 0;
            }
            if (--depth == 0)
                (*entities)[entity_index].end = next;
        } else if (first == '"' && depth == 1) {
            line_view line{p, (size_t)(end - p)};
            while (line.length && (is_blank(line.text[line.length - 1]) || line.text[line.length - 1] == '\n'))
                line.length--;
            map_pair pair;
            if (parse_pair(line, &pair))
                (*entities)[entity_index].pairs.push_back(std::move(pair));
        } else if (first == '/' && depth == 0) {
            comment = p + 1 < end && p[1] == '/';
        }

        after_comment = comment;
        if (comment)
            comment_start = pos;
        pos = next;
    }
    if (depth != 0) {
        *error = "line " + std::to_string((*entities)[entity_index].line) + ": the entity opened here is not closed";
        entities->clear();
        return 0;
    }
    return 1;
}
