// The map reader's one pass, over a whole text or over pieces of a map read
// in turn. memchr finds each line break and each quote; most lines (brush
// planes, patch vertices) are settled by their first character. Entities are
// built in one scratch entity reused from one to the next, so the pass
// allocates only when an entity is larger than any before.
#include "map_reader.h"

#include <cstdint>
#include <cstring>
#include <memory>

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

// The first c in [p, end), or null. Most lines of entities are shorter than
// 40 bytes: their line break and quotes are found eight bytes at a time
// here, which costs less than a call; longer spans go to memchr.
static inline const char *find_byte(const char *p, const char *end, char c)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t pattern = ones * (unsigned char)c;
    for (int word = 0; word < 5 && end - p >= 8; word++, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= pattern;  // bytes equal to c are now zero
        // The lowest marked byte is the first zero byte (marks above it may be false).
        uint64_t zero = (w - ones) & ~w & highs;
        if (zero)
            return p + (__builtin_ctzll(zero) >> 3);
    }
#endif
    return p < end ? static_cast<const char *>(std::memchr(p, c, (size_t)(end - p))) : nullptr;
}

// Parses "key" "value" in [p, end) (no line break, no trailing blanks);
// false for any other shape (brace lines, comments, "guid" lines and the
// like are not pairs).
static bool parse_pair(const char *p, const char *end, map_pair *pair)
{
    if (p == end || *p != '"')
        return false;
    const char *key_end = find_byte(p + 1, end, '"');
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

namespace {

// The reader's state between lines, so that a map can come in pieces. The
// entity is built in place and reused; map_read takes a large one over
// instead of copying it.
struct scanner {
    map_visitor *visitor = nullptr;
    std::vector<map_entity> *keep = nullptr;  // map_read's list, else null
    bool blocks = true;
    size_t total = 0;  // the map's length when known (0: read in pieces), for the block list's estimate
    bool estimated = false;

    map_entity e;
    bool open = false;  // an entity is open (depth >= 1)
    size_t depth = 0;
    size_t line_number = 0;
    // Whether the previous line was a top-level "//" line, and where it
    // began (the map's offset).
    bool after_comment = false;
    size_t comment_start = 0;
    // Whether a nested brace was seen in the block open at depth 2 (a
    // patch's keyword comes before its inner braces).
    bool block_nested = false;

    // Pairs of the open entity copied out of a piece about to be replaced:
    // the first kept_pairs pairs point into kept, at kept_at.
    std::string kept;
    std::vector<size_t> kept_at;
    size_t kept_pairs = 0;

    size_t lines(const char *data, size_t size, size_t base, bool last, std::string *error);
    void open_entity(size_t at, size_t line, size_t comment_begin);
    void add_block(size_t at, size_t line);
    void close_entity();
    void keep_pairs();
    int finish(std::string *error) const;
};

void scanner::open_entity(size_t at, size_t line, size_t comment_begin)
{
    e.begin = at;
    e.end = total;
    e.comment_begin = comment_begin;
    e.line = line;
    e.pairs.clear();
    e.blocks.clear();
    e.block_count = 0;
    kept.clear();
    kept_at.clear();
    kept_pairs = 0;
    open = true;
}

void scanner::add_block(size_t at, size_t line)
{
    e.block_count++;
    if (!blocks)
        return;
    // A worldspawn lists nearly every block of its map. Once it is clearly
    // large, its list is sized from the share of the map read so far, so it
    // is not copied and its pages touched over and over as it doubles; the
    // pages reserved beyond the last block are never touched.
    if (!estimated && total > at && e.blocks.size() >= 4096 && e.blocks.size() == e.blocks.capacity()) {
        estimated = true;
        size_t read = at - e.begin + 1, left = total - at;
        size_t more = (size_t)((double)e.blocks.size() * ((double)left / (double)read) * 1.125);
        size_t most = left / 32;  // a bound for odd maps; a denser rest grows the list as before
        e.blocks.reserve(e.blocks.size() + (more < most ? more : most) + 64);
    }
    e.blocks.push_back(map_block{MAP_BRUSH, at, total, line});
}

void scanner::close_entity()
{
    open = false;
    if (!keep) {
        visitor->entity(e);
        return;
    }
    if (e.blocks.size() > 256) {
        // Taken over whole: a copy would touch as many new pages again.
        keep->push_back(std::move(e));
        e = map_entity();
    } else {
        keep->push_back(e);
    }
}

void scanner::keep_pairs()
{
    if (!open || kept_pairs == e.pairs.size())
        return;
    for (size_t i = kept_pairs; i < e.pairs.size(); i++) {
        kept_at.push_back(kept.size());
        kept.append(e.pairs[i].key);
        kept_at.push_back(kept.size());
        kept.append(e.pairs[i].value);
    }
    kept_pairs = e.pairs.size();
    for (size_t i = 0; i < kept_pairs; i++) {
        map_pair &p = e.pairs[i];
        p.key = std::string_view(kept.data() + kept_at[2 * i], p.key.size());
        p.value = std::string_view(kept.data() + kept_at[2 * i + 1], p.value.size());
    }
}

int scanner::finish(std::string *error) const
{
    if (open) {
        *error = line_error(e.line, "the entity opened here is not closed");
        return 0;
    }
    return 1;
}

// Reads the lines of data[0, size), which starts at offset base of the map.
// A last line without its line break waits for the next piece unless last
// is set. Returns the bytes read, or SIZE_MAX with the message in error.
// The state lives in locals during the loop and goes back at the end.
size_t scanner::lines(const char *data, size_t size, size_t base, bool last, std::string *error)
{
    size_t depth = this->depth, line_number = this->line_number, comment_start = this->comment_start;
    bool after_comment = this->after_comment, block_nested = this->block_nested;
    const bool blocks = this->blocks;
    size_t pos = 0;
    while (pos < size) {
        const char *start = data + pos, *stop = data + size;
        const char *p = start;
        while (p < stop && is_blank(*p))
            p++;
        // Plane and vertex lines are long: straight to memchr.
        const char *newline = p == stop               ? nullptr
                              : *p == '('             ? static_cast<const char *>(std::memchr(p, '\n', (size_t)(stop - p)))
                                                      : find_byte(p, stop, '\n');
        if (!newline && !last)
            break;
        const char *end = newline ? newline + 1 : stop;
        size_t next = (size_t)(end - data);
        line_number++;
        char first = p < end ? *p : '\n';
        bool comment = false;

        if (first == '(') {
            // A brush plane or a patch row: nothing to note.
        } else if (first == '{' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                open_entity(base + pos, line_number, after_comment ? comment_start : base + pos);
            } else if (depth == 1) {
                add_block(base + pos, line_number);
                block_nested = false;
            } else {
                block_nested = true;
            }
            depth++;
        } else if (first == '}' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                *error = line_error(line_number, "'}' without an open entity");
                return SIZE_MAX;
            }
            depth--;
            if (depth == 1) {
                if (blocks)
                    e.blocks.back().end = base + next;
            } else if (depth == 0) {
                e.end = base + next;
                close_entity();
            }
        } else if (first == '"' && depth == 1) {
            const char *line_end = end;
            while (line_end > p && (is_blank(line_end[-1]) || line_end[-1] == '\n'))
                line_end--;
            // Parsed in place: a pair built on the stack and copied in was
            // read back before its halves were stored, a stall per pair.
            e.pairs.emplace_back();
            if (!parse_pair(p, line_end, &e.pairs.back()))
                e.pairs.pop_back();
        } else if (depth == 2 && blocks && !block_nested && (first == 'm' || first == 'c')) {
            if (starts_with_word(p, end, "mesh", 4) || starts_with_word(p, end, "curve", 5))
                e.blocks.back().kind = MAP_PATCH;
        } else if (first == '/' && depth == 0) {
            comment = p + 1 < end && p[1] == '/';
        }

        after_comment = comment;
        if (comment)
            comment_start = base + pos;
        pos = next;
    }
    this->depth = depth;
    this->line_number = line_number;
    this->comment_start = comment_start;
    this->after_comment = after_comment;
    this->block_nested = block_nested;
    return pos;
}

} // namespace

int map_scan(const char *data, size_t size, map_visitor &visitor, std::string *error)
{
    scanner s;
    s.visitor = &visitor;
    s.blocks = visitor.wants_blocks();
    s.total = size;
    return s.lines(data, size, 0, true, error) != SIZE_MAX && s.finish(error);
}

int map_scan_stream(map_source source, void *context, map_visitor &visitor, size_t *size, std::string *error)
{
    scanner s;
    s.visitor = &visitor;
    s.blocks = visitor.wants_blocks();
    // Pieces of 1 MiB: few enough reads, and a buffer that stays in cache
    // and is touched once. A longer line makes it grow.
    size_t capacity = (size_t)1 << 20;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t held = 0;  // the start of a line that the last piece cut, at the buffer's start
    size_t base = 0;  // where in the map the buffer starts
    for (;;) {
        if (held == capacity) {
            s.keep_pairs();  // their views point into the old buffer
            std::unique_ptr<char[]> larger(new char[2 * capacity]);
            std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            capacity *= 2;
        }
        long got = source(context, buffer.get() + held, capacity - held);
        if (got < 0)
            return -1;
        size_t length = held + (size_t)got;
        size_t used = s.lines(buffer.get(), length, base, got == 0, error);
        if (used == SIZE_MAX)
            return 0;
        if (got == 0) {
            *size = base + length;
            return s.finish(error);
        }
        s.keep_pairs();  // the piece is about to be replaced
        held = length - used;
        std::memmove(buffer.get(), buffer.get() + used, held);
        base += used;
    }
}

int map_read(const char *data, size_t size, std::vector<map_entity> *entities, std::string *error)
{
    entities->clear();
    scanner s;
    s.keep = entities;
    s.total = size;
    if (s.lines(data, size, 0, true, error) == SIZE_MAX || !s.finish(error)) {
        entities->clear();
        return 0;
    }
    return 1;
}
