// libFuzzer target: the map reader and what is built on it take any bytes
// without crashing, hanging or reading out of bounds, and what they return
// stays inside the text.
#include "mapfile/map_edit.h"
#include "mapfile/map_reader.h"

#include <cstdint>
#include <cstdlib>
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
    }
    int32_t corners[4];
    map_corners(entities, corners, &error);
    path_removal removal;
    if (map_find_path(text, entities, &removal, &error)) {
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
