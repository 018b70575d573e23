// Simple case folding of UTF-8 names through a table of runs generated from
// the Unicode Character Database (scripts/case_folding.py).
#include "io/name_fold.h"

#include "path/utf8.h"

#include <cstdint>

namespace {

struct fold_run {
    uint32_t first, last;  // the run's code points, first to last by stride
    int32_t delta;         // what each of them moves by
    uint32_t stride;       // 1, or 2 where upper and lower letters take turns
};

#include "io/case_folding_table.h"

} // namespace

unsigned long fold_code_point(unsigned long c)
{
    // The last run that starts at or before c.
    size_t low = 0, high = sizeof fold_runs / sizeof fold_runs[0];
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (fold_runs[mid].first <= c)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return c;
    const fold_run &r = fold_runs[low - 1];
    if (c > r.last || (c - r.first) % r.stride != 0)
        return c;
    return (unsigned long)((long)c + r.delta);
}

std::string fold_name(const std::string &name)
{
    std::string folded;
    folded.reserve(name.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(name.data());
    size_t n = name.size();
    for (size_t i = 0; i < n;) {
        uint32_t c;
        size_t length = utf8_decode(s + i, n - i, &c);
        if (length == 0) {
            folded += (char)s[i++];
            continue;
        }
        utf8_append((uint32_t)fold_code_point(c), &folded);
        i += length;
    }
    return folded;
}
