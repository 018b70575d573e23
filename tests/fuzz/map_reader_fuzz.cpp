// libFuzzer target: the map reader and what is built on it take any bytes
// without crashing, hanging or reading out of bounds, and what they return
// stays inside the text.
#include "mapfile/map_edit.h"
#include "mapfile/map_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<map_entity> entities;
    std::string error;
    if (!map_read(text.data(), text.size(), &entities, &error))
        return 0;
    size_t previous_end = 0;
    for (const map_entity &e : entities) {
        if (e.comment_begin > e.begin || e.begin >= e.end || e.end > size || e.comment_begin < previous_end)
            std::abort();
        previous_end = e.end;
        size_t block_end = e.begin;
        for (const map_block &b : e.blocks) {
            if (b.begin < block_end || b.end <= b.begin || b.end > e.end || b.line <= e.line)
                std::abort();
            block_end = b.end;
        }
        for (const map_pair &p : e.pairs)
            if (p.key.data() < text.data() + e.begin || p.value.data() + p.value.size() > text.data() + e.end)
                std::abort();
    }
    int32_t corners[4];
    int found = map_corners(entities, corners, &error);
    // Entity by entity, as the replace reads a map, gives the same.
    map_corner_finder corner_finder;
    if (!map_scan(text.data(), text.size(), corner_finder, &error))
        std::abort();
    int32_t streamed[4];
    if (corner_finder.result(streamed, &error) != found ||
        (found == 2 && std::memcmp(corners, streamed, sizeof corners) != 0))
        std::abort();
    path_removal removal;
    std::string path_error;
    int path_found = map_find_path(text, entities, &removal, &path_error);
    // The replace's finder, fed entity by entity, gives the same.
    map_path_finder path_finder;
    if (!map_scan(text.data(), text.size(), path_finder, &error))
        std::abort();
    path_removal streamed_removal;
    std::string streamed_error;
    if (path_finder.finish(text.data(), text.size(), &streamed_removal, &streamed_error) != path_found ||
        streamed_error != path_error || streamed_removal.ranges != removal.ranges)
        std::abort();
    // And read in pieces (their length taken from the input), with the text
    // gone by the end as in the replace: the same again.
    struct pieces {
        const std::string *text;
        size_t length, at;
        static long read(void *context, char *out, size_t size)
        {
            pieces *p = static_cast<pieces *>(context);
            size_t n = std::min(std::min(size, p->length), p->text->size() - p->at);
            std::memcpy(out, p->text->data() + p->at, n);
            p->at += n;
            return (long)n;
        }
    } source{&text, size ? (size_t)(1 + data[0] % 13) : 1, 0};
    map_path_finder piece_finder;
    size_t read_size = 0;
    if (map_scan_stream(pieces::read, &source, piece_finder, &read_size, &error) != 1 || read_size != size)
        std::abort();
    path_removal piece_removal;
    std::string piece_error;
    auto read_bytes = [&text](size_t from, size_t length, char *out) {
        if (from + length > text.size())
            std::abort();
        std::memcpy(out, text.data() + from, length);
        return 1;
    };
    if (piece_finder.finish(size, read_bytes, &piece_removal, &piece_error) != path_found ||
        piece_error != path_error || piece_removal.ranges != removal.ranges)
        std::abort();
    if (path_found) {
        size_t pos = 0;
        for (const auto &r : removal.ranges) {
            if (r.first < pos || r.second < r.first || r.second > size)
                std::abort();
            pos = r.second;
        }
        map_without(text, removal);
    }
    return 0;
}
