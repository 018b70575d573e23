/*
 * Routes messages and trace lines to their outlets and makes foreign text printable. A report goes
 * to the calling thread's collector if one is set, else to the one report function that all
 * threads share. Trace lines take a separate stream and are never collected. Quoted values are cut
 * first and escaped afterwards, so a cut cannot split an escape.
 */
#include "report.h"

#include "path/utf8.h"

#include <cstdarg>
#include <cstdio>

static void report_to_stderr(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

static hp_report_fn report_fn = report_to_stderr;
// Null in each new thread. The vector stays the caller's and must outlive the collecting.
static thread_local std::vector<std::string> *collected;

void hp_report(const char *text)
{
    if (collected) {
        // Copies the text, so the caller may reuse its buffer at once.
        collected->push_back(text);
        return;
    }
    report_fn(text);
}

void hp_collect_reports(std::vector<std::string> *texts)
{
    collected = texts;
}

hp_report_fn hp_set_report(hp_report_fn fn)
{
    hp_report_fn previous = report_fn;
    report_fn = fn ? fn : report_to_stderr;
    return previous;
}

static std::FILE *trace_stream = stdout;

void hp_trace(const char *format, ...)
{
    if (!trace_stream)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(trace_stream, format, args);
    va_end(args);
    std::fflush(trace_stream);  // a GUI program's stdout may be a pipe
}

std::FILE *hp_set_trace_stream(std::FILE *stream)
{
    std::FILE *previous = trace_stream;
    trace_stream = stream;
    return previous;
}

std::string escape_controls(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        uint32_t c;
        size_t length = utf8_decode(s + i, n - i, &c);
        bool control = length == 0 || c < 0x20 || (c >= 0x7f && c <= 0x9f);
        if (!control) {
            shown.append(text.data() + i, length);
            i += length;
            continue;
        }
        // Advances the outer i itself, byte by byte: U+009B gives two escapes, an undecodable byte
        // one.
        for (size_t end = i + (length ? length : 1); i < end; i++) {
            const char *named = s[i] == '\t' ? "\\t" : s[i] == '\n' ? "\\n" : s[i] == '\r' ? "\\r" : nullptr;
            // Exactly a backslash, x, two digits and the terminator.
            char hex[5];
            if (!named) {
                std::snprintf(hex, sizeof hex, "\\x%02x", s[i]);
                named = hex;
            }
            shown += named;
        }
    }
    return shown;
}

// The length of text's first bytes, at most room, that end on a character's
// end (a byte that is not UTF-8 is a character of its own).
static size_t whole_characters(std::string_view text, size_t room)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        uint32_t c;
        size_t length = utf8_decode(s + at, text.size() - at, &c);
        // Without this a bad byte would never advance at.
        length = length ? length : 1;
        // With room 80, a two-byte character at 79 would end at 81, so 79 is returned.
        if (at + length > room)
            break;
        at += length;
    }
    return at;
}

std::string shown_value(std::string_view text)
{
    if (text.size() <= HP_VALUE_SHOWN)
        return escape_controls(text);
    // Two thirds before the cut, one third after it.
    const size_t head = whole_characters(text, HP_VALUE_SHOWN * 2 / 3);
    // For 300 bytes the tail starts at 260, the head ends by 80.
    size_t tail = text.size() - HP_VALUE_SHOWN / 3;
    while (tail < text.size() && (((unsigned char)text[tail] & 0xC0) == 0x80))
        tail++;  // not into a character
    return escape_controls(text.substr(0, head)) + "..." + escape_controls(text.substr(tail));
}
