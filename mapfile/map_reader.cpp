// The map reader's one pass, over a whole text or over pieces of a map read
// in turn (read ahead on a second thread for a large map). Line breaks and
// quotes are found many bytes at a time (SSE2 where there is one, memchr for
// long spans); most lines (brush planes, patch vertices) are settled by their
// first character. Entities are built in one scratch entity reused from one
// to the next, so the pass allocates only when an entity is larger than any
// before.
#include "map_reader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The first c in [p, end), or null; the bytes up to limit (at least end)
// may be read. A pair's key is short: its closing quote is found here in one
// or two steps of 16 bytes, which costs less than a call; a longer span goes
// to memchr.
static inline const char *find_byte(const char *p, const char *end, const char *limit, char c)
{
#ifdef __SSE2__
    const __m128i pattern = _mm_set1_epi8(c);
    for (int step = 0; step < 2 && p < end && limit - p >= 16; step++, p += 16) {
        unsigned hits = (unsigned)_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), pattern));
        if (end - p < 16)
            hits &= (1u << (end - p)) - 1;
        if (hits)
            return p + __builtin_ctz(hits);
    }
#else
    (void)limit;
#endif
    return p < end ? static_cast<const char *>(std::memchr(p, c, (size_t)(end - p))) : nullptr;
}

namespace {

// The line breaks of a text, found 64 bytes at a time: one mask per block
// of 64 bytes, each line break a bit, so that the next line break after a
// short line costs a shift and a count. Lines are asked for in order, and
// a block's mask is made once.
class line_breaks {
public:
    line_breaks(const char *data, size_t size) : data_(data), size_(size) {}

    // The first line break at or after p, or null.
    const char *next(const char *p)
    {
        size_t at = (size_t)(p - data_);
        size_t block = at & ~(size_t)63;
        if (block != block_) {
            block_ = block;
            mask_ = mask_of(block);
        }
        uint64_t bits = mask_ & (~0ull << (at & 63));
        while (!bits) {
            block_ += 64;
            if (block_ >= size_)
                return nullptr;
            bits = mask_ = mask_of(block_);
        }
        const char *found = data_ + block_ + (size_t)__builtin_ctzll(bits);
        return found < data_ + size_ ? found : nullptr;
    }

private:
    const char *data_;
    size_t size_;
    size_t block_ = SIZE_MAX;
    uint64_t mask_ = 0;

    uint64_t mask_of(size_t block) const
    {
        const char *p = data_ + block;
        char tail[64];
        if (size_ - block < 64) {
            // The last block: its bytes and zeros after them.
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p, size_ - block);
            p = tail;
        }
#ifdef __SSE2__
        const __m128i newline = _mm_set1_epi8('\n');
        uint64_t mask = 0;
        for (int i = 0; i < 4; i++) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            mask |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)) << (16 * i);
        }
        return mask;
#else
        uint64_t mask = 0;
        for (int i = 0; i < 64; i++)
            mask |= (uint64_t)(p[i] == '\n') << i;
        return mask;
#endif
    }
};

} // namespace

// Parses "key" "value" in [p, end) (no line break, no trailing blanks);
// false for any other shape (brace lines, comments, "guid" lines and the
// like are not pairs). The bytes up to limit may be read.
static bool parse_pair(const char *p, const char *end, const char *limit, map_pair *pair)
{
    if (p == end || *p != '"')
        return false;
    const char *key_end = find_byte(p + 1, end, limit, '"');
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

// How many more items a list that is `have` long after `read` bytes will want
// for the `left` bytes still to come: the same share again, with an eighth to
// spare, but never more than the rest could hold (one item per 32 bytes). A
// denser rest than that grows the list as before.
static size_t room_ahead(size_t have, size_t read, size_t left)
{
    size_t more = (size_t)((double)have * ((double)left / (double)read) * 1.125);
    return more < left / 32 ? more : left / 32;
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

    // A line that the end of a piece cut and that is not kept whole (any
    // but a pair): its start, and the bytes that tell what it is.
    struct {
        bool active = false;
        size_t start = 0;         // its first byte, in the map
        bool seen_first = false;  // a byte other than a blank was met
        char head[6];             // the first bytes from that one on
        size_t head_size = 0;
        bool rest_blank = true;   // every byte after head is a blank
        bool pair_passed = false; // a pair whose value the visitor does not want
    } cut;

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
        e.blocks.reserve(e.blocks.size() + room_ahead(e.blocks.size(), at - e.begin + 1, total - at) + 64);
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
    map_entities_room(keep, e.end, total);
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

    // One whole line: its first byte other than a blank at p (p == end for
    // a blank line), end just past its line break, at and after its start
    // and end in the map; bytes up to limit may be read. False after an
    // error.
    auto line = [&](const char *p, const char *end, const char *limit, size_t at, size_t after) {
        line_number++;
        char first = p < end ? *p : '\n';
        bool comment = false;

        if (first == '(') {
            // A brush plane or a patch row: nothing to note.
        } else if (first == '{' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                open_entity(at, line_number, after_comment ? comment_start : at);
            } else if (depth == 1) {
                add_block(at, line_number);
                block_nested = false;
            } else {
                block_nested = true;
            }
            depth++;
        } else if (first == '}' && only_blanks(p + 1, end)) {
            if (depth == 0) {
                *error = line_error(line_number, "'}' without an open entity");
                return false;
            }
            depth--;
            if (depth == 1) {
                if (blocks)
                    e.blocks.back().end = after;
            } else if (depth == 0) {
                e.end = after;
                close_entity();
            }
        } else if (first == '"' && depth == 1) {
            const char *line_end = end;
            while (line_end > p && (is_blank(line_end[-1]) || line_end[-1] == '\n'))
                line_end--;
            // Parsed in place: a pair built on the stack and copied in was
            // read back before its halves were stored, a stall per pair.
            e.pairs.emplace_back();
            if (!parse_pair(p, line_end, limit, &e.pairs.back()))
                e.pairs.pop_back();
        } else if (depth == 2 && blocks && !block_nested && (first == 'm' || first == 'c')) {
            if (starts_with_word(p, end, "mesh", 4) || starts_with_word(p, end, "curve", 5))
                e.blocks.back().kind = MAP_PATCH;
        } else if (first == '/' && depth == 0) {
            comment = p + 1 < end && p[1] == '/';
        }

        after_comment = comment;
        if (comment)
            comment_start = at;
        return true;
    };

    auto save = [&] {
        this->depth = depth;
        this->line_number = line_number;
        this->comment_start = comment_start;
        this->after_comment = after_comment;
        this->block_nested = block_nested;
    };

    size_t pos = 0;
    const char *stop = data + size;
    if (cut.active && cut.pair_passed) {
        // The rest of a pair passed over: only its end matters.
        const char *newline = static_cast<const char *>(std::memchr(data, '\n', size));
        if (!newline && !last) {
            save();
            return size;
        }
        cut.active = false;
        cut.pair_passed = false;
        pos = newline ? (size_t)(newline + 1 - data) : size;
        line_number++;  // as line() counts the pair's line
        after_comment = false;
    }
    if (cut.active) {
        // The rest of a line that earlier pieces began.
        const char *p = data;
        if (!cut.seen_first) {
            while (p < stop && is_blank(*p))
                p++;
            if (p < stop && *p == '"' && depth == 1) {
                // A pair after a long run of blanks: gathered whole from
                // its quote, which the blanks before do not change.
                cut.active = false;
                pos = (size_t)(p - data);
            } else if (p < stop && *p != '\n') {
                cut.seen_first = true;
                cut.rest_blank = true;
                cut.head[cut.head_size++] = *p++;
            }
        }
        if (cut.active) {
            const char *newline = static_cast<const char *>(std::memchr(p, '\n', (size_t)(stop - p)));
            const char *rest_end = newline ? newline : stop;
            if (cut.seen_first) {
                while (cut.head_size < sizeof cut.head && p < rest_end)
                    cut.head[cut.head_size++] = *p++;
                cut.rest_blank = cut.rest_blank && only_blanks(p, rest_end);
            }
            if (!newline && !last) {
                save();
                return size;
            }
            // The line as its first bytes and one byte standing for the rest
            // tell it: all that the reader looks at in a line it does not keep.
            char stand_in[sizeof cut.head + 2];
            size_t n = 0;
            for (size_t i = 0; i < cut.head_size; i++)
                stand_in[n++] = cut.head[i];
            if (!cut.rest_blank)
                stand_in[n++] = 'x';
            stand_in[n++] = '\n';
            cut.active = false;
            pos = newline ? (size_t)(newline + 1 - data) : size;
            if (!line(stand_in, stand_in + n, stand_in + n, cut.start, base + pos)) {
                save();
                return SIZE_MAX;
            }
        }
    }

    line_breaks breaks(data, size);
    while (pos < size) {
        const char *start = data + pos;
        const char *p = start;
        while (p < stop && is_blank(*p))
            p++;
        // Plane and vertex lines are long: straight to memchr.
        const char *newline = p == stop               ? nullptr
                              : *p == '('             ? static_cast<const char *>(std::memchr(p, '\n', (size_t)(stop - p)))
                                                      : breaks.next(p);
        if (!newline && !last) {
            if (p < stop && *p == '"' && depth == 1) {
                // A pair is kept whole, waiting for the next piece, unless
                // its key (whole in this piece) is one the visitor passes over.
                const char *key_end = static_cast<const char *>(std::memchr(p + 1, '"', (size_t)(stop - p - 1)));
                if (keep || !visitor || !key_end || visitor->wants_value(std::string_view(p + 1, (size_t)(key_end - p - 1))))
                    break;
                cut.active = true;
                cut.pair_passed = true;
                pos = size;
                break;
            }
            // Any other line is told by its first bytes and whether the rest
            // is blank, which is all that is kept of it: a line as long as
            // the map needs no memory.
            cut.active = true;
            cut.start = base + pos;
            cut.seen_first = p < stop;
            cut.head_size = 0;
            if (cut.seen_first) {
                while (cut.head_size < sizeof cut.head && p < stop)
                    cut.head[cut.head_size++] = *p++;
                cut.rest_blank = only_blanks(p, stop);
            }
            pos = size;
            break;
        }
        const char *end = newline ? newline + 1 : stop;
        size_t next = (size_t)(end - data);
        if (!line(p, end, stop, base + pos, base + next)) {
            save();
            return SIZE_MAX;
        }
        pos = next;
    }
    save();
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

namespace {

// The map's pieces for map_scan_stream, in a ring of buffers taken in
// turn. Once a full piece shows that the map is large, a second thread
// reads on ahead while the pieces before are scanned: copying a piece out of
// the page cache costs about half as much as scanning it, and the two then
// overlap. Either side sleeps only when the ring is full or empty, and is
// woken only when it sleeps: waking a thread costs as much as scanning tens
// of kilobytes. Each buffer keeps room before its piece, where the start of
// a line that the piece before cut is put back.
class read_ahead {
public:
    static constexpr size_t piece = (size_t)256 << 10;
    static constexpr size_t room = (size_t)64 << 10;
    static constexpr int ring = 4;

    read_ahead(map_source source, void *context) : source_(source), context_(context) {}

    ~read_ahead()
    {
        if (!worker_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    // Takes the next buffer of the ring, with the next piece of the map at
    // piece_of(*index). Returns the count, 0 at the end of the map, or -1
    // when the source failed (errno as the source left it). The buffer is
    // the caller's until it is given back.
    long take(int *index)
    {
        const int i = next_;
        next_ = (next_ + 1) % ring;
        *index = i;
        buffer &b = buffers_[i];
        if (!worker_.joinable()) {
            if (!b.data)
                b.data.reset(new char[room + piece]);  // a small map needs one or two
            b.state = HELD;
            long got = source_(context_, b.data.get() + room, piece);
            if (got == (long)piece && !tried_) {
                tried_ = true;
                start((i + 1) % ring);
            }
            return got;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (b.state != FILLED) {
            main_waits_ = true;
            changed_.wait(lock, [&b] { return b.state == FILLED; });
            main_waits_ = false;
        }
        b.state = HELD;
        if (b.failure)
            std::rethrow_exception(b.failure);
        if (b.got < 0)
            errno = b.error;  // the reading thread's errno
        return b.got;
    }

    char *piece_of(int index) { return buffers_[index].data.get() + room; }

    void give_back(int index)
    {
        if (!worker_.joinable()) {
            buffers_[index].state = FREE;
            return;
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            buffers_[index].state = FREE;
            wake = worker_waits_;
        }
        if (wake)
            changed_.notify_all();
    }

private:
    enum buffer_state { FREE, FILLED, HELD };
    struct buffer {
        std::unique_ptr<char[]> data;
        buffer_state state = FREE;
        long got = 0;
        int error = 0;
        std::exception_ptr failure;
    };

    map_source source_;
    void *context_;
    buffer buffers_[ring];
    int next_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false, main_waits_ = false, worker_waits_ = false;
    bool tried_ = false;  // whether the reading thread was asked for

    // Reads on into buffer first and the ones after it on a second thread;
    // without one (a single processor, or the system refused it) the pieces
    // are read here as before.
    void start(int first)
    {
        if (std::thread::hardware_concurrency() == 1)
            return;
        for (buffer &b : buffers_)
            if (!b.data)
                b.data.reset(new char[room + piece]);
        try {
            worker_ = std::thread([this, first] { read_pieces(first); });
        } catch (const std::system_error &) {
        }
    }

    void read_pieces(int i)
    {
        for (;;) {
            buffer &b = buffers_[i];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!stop_ && b.state != FREE) {
                    worker_waits_ = true;
                    changed_.wait(lock, [this, &b] { return stop_ || b.state == FREE; });
                    worker_waits_ = false;
                }
                if (stop_)
                    return;
            }
            long got;
            int error = 0;
            std::exception_ptr failure;
            try {
                got = source_(context_, b.data.get() + room, piece);
                error = errno;
            } catch (...) {
                got = -1;
                failure = std::current_exception();
            }
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                b.got = got;
                b.error = error;
                b.failure = failure;
                b.state = FILLED;
                wake = main_waits_;
            }
            if (wake)
                changed_.notify_all();
            if (got <= 0)
                return;
            i = (i + 1) % ring;
        }
    }
};

} // namespace

void map_line_ends(char *data, size_t size, bool at_end)
{
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: a CR whose next byte is no LF.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 17 <= size; i += 16) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 1));
        unsigned alone = (unsigned)_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr)));
        for (; alone; alone &= alone - 1)
            data[i + (unsigned)__builtin_ctz(alone)] = '\n';
    }
#endif
    for (; i < size; i++)
        if (data[i] == '\r' && (i + 1 < size ? data[i + 1] != '\n' : at_end))
            data[i] = '\n';
}

int map_scan_stream(map_source source, void *context, map_visitor &visitor, size_t *size, std::string *error)
{
    scanner s;
    s.visitor = &visitor;
    s.blocks = visitor.wants_blocks();
    read_ahead pieces(source, context);
    // What the scanner is on: the line that the last piece cut, then the
    // new piece after it. A cut line longer than a buffer's room is
    // gathered in a buffer of its own, which grows with it.
    const char *text = nullptr;
    size_t length = 0;
    size_t base = 0;  // where in the map text starts
    int held = -1;    // the buffer that text lies in, or -1
    std::unique_ptr<char[]> spill;
    size_t spill_capacity = 0;
    // Whether text ends in a line cut by the pieces: it holds no line
    // break, and only a piece that brings one (or the end) is scanned
    // again, so a line as long as the map is read in linear time.
    bool line_open = false;
    for (;;) {
        int index;
        long got = pieces.take(&index);
        if (got < 0)
            return -1;
        char *piece = pieces.piece_of(index);
        const size_t cut = length;
        length = cut + (size_t)got;
        if (cut <= read_ahead::room) {
            if (cut)
                std::memcpy(piece - cut, text, cut);
            text = piece - cut;
            if (held >= 0)
                pieces.give_back(held);
            held = index;
        } else {
            if (spill_capacity < length) {
                size_t capacity = std::max(length, 2 * spill_capacity);
                std::unique_ptr<char[]> larger(new char[capacity]);
                std::memcpy(larger.get(), text, cut);
                spill = std::move(larger);
                spill_capacity = capacity;
            } else if (text != spill.get()) {
                std::memmove(spill.get(), text, cut);
            }
            std::memcpy(spill.get() + cut, piece, (size_t)got);
            text = spill.get();
            if (held >= 0)
                pieces.give_back(held);
            pieces.give_back(index);
            held = -1;
        }
        // A CR the last piece ended in is told now, by the byte after it;
        // one this piece ends in waits, unread, for the next.
        const size_t told = cut ? cut - 1 : 0;
        map_line_ends(const_cast<char *>(text) + told, length - told, got == 0);
        const size_t ready = got > 0 && text[length - 1] == '\r' ? length - 1 : length;
        if (line_open && got > 0 && !std::memchr(text + cut, '\n', (size_t)got))
            continue;
        size_t used = s.lines(text, ready, base, got == 0, error);
        if (used == SIZE_MAX)
            return 0;
        if (got == 0) {
            *size = base + length;
            return s.finish(error);
        }
        s.keep_pairs();  // the bytes their views point to are about to be given back or moved
        text += used;
        length -= used;
        base += used;
        line_open = length > 0;
    }
}

void map_entities_room(std::vector<map_entity> *entities, size_t read, size_t total)
{
    const size_t n = entities->size();
    if (n < 4096 || n != entities->capacity() || read == 0 || read >= total)
        return;
    size_t more = room_ahead(n, read, total - read);
    if (more < n)
        more = n;
    try {
        entities->reserve(n + more + 64);
    } catch (const std::exception &) {
        // Out of memory, or past the longest list there can be: the list
        // doubles as it would have.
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
