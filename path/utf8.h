// One character of UTF-8 text at a time: the decoding that file names are
// folded by (io/name_fold) and messages escaped by (escape_controls). Only
// well-formed sequences are characters; any other byte is one on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the well-formed UTF-8 sequence at s (n bytes left, at least
// one) with its code point in *c; 0 when the bytes there are not one (a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF).
inline size_t utf8_decode(const unsigned char *s, size_t n, uint32_t *c)
{
    if (s[0] < 0x80) {
        *c = s[0];
        return 1;
    }
    size_t length = s[0] >= 0xc2 && s[0] <= 0xdf   ? 2
                    : s[0] >= 0xe0 && s[0] <= 0xef ? 3
                    : s[0] >= 0xf0 && s[0] <= 0xf4 ? 4
                                                   : 0;
    if (length == 0 || length > n)
        return 0;
    uint32_t v = s[0] & (0x7f >> length);
    for (size_t i = 1; i < length; i++) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        v = v << 6 | (s[i] & 0x3f);
    }
    static const uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < lowest[length] || (v >= 0xd800 && v <= 0xdfff) || v > 0x10ffff)
        return 0;
    *c = v;
    return length;
}

// Appends code point c (at most U+10FFFF, no surrogate) as UTF-8.
inline void utf8_append(uint32_t c, std::string *out)
{
    if (c < 0x80) {
        *out += (char)c;
    } else if (c < 0x800) {
        *out += (char)(0xc0 | c >> 6);
        *out += (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out += (char)(0xe0 | c >> 12);
        *out += (char)(0x80 | (c >> 6 & 0x3f));
        *out += (char)(0x80 | (c & 0x3f));
    } else {
        *out += (char)(0xf0 | c >> 18);
        *out += (char)(0x80 | (c >> 12 & 0x3f));
        *out += (char)(0x80 | (c >> 6 & 0x3f));
        *out += (char)(0x80 | (c & 0x3f));
    }
}
