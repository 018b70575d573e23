// The one way a message the user must see leaves the platform-free code.
// The path model and the map writers call hp_report; the editor installs a
// message box in its place, the command line a "tessaline: " prefix on
// standard error. Without an installed function the text goes to stderr.
#pragma once

#include <cstdio>
#include <string>
#include <vector>
#include <string_view>

typedef void (*hp_report_fn)(const char *text);

// The bound of one reported message, terminator included. Writers format
// into buffers of this size; a longer path is shortened in its middle
// (hp_format_about) so that the message keeps its last sentence.
enum { HP_MESSAGE_SIZE = 640 };

// Shows an error text to the user and returns once it has been seen.
void hp_report(const char *text);

// Installs fn as the report function; a null fn restores the default.
// Returns the function that was installed before.
hp_report_fn hp_set_report(hp_report_fn fn);

// While texts is not null, what the calling thread reports is appended to
// it instead of reaching the report function; other threads report as
// before. A worker thread collects its messages this way for the thread
// that shows them. Call again with null to stop.
void hp_collect_reports(std::vector<std::string> *texts);

// Diagnostic trace lines, such as "hp_write_prefab <path>". They go to
// standard output unless another stream is set; a null stream silences them
// (the command line keeps its standard output for results).
void hp_trace(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Returns the stream set before.
std::FILE *hp_set_trace_stream(std::FILE *stream);

// A value that a map or the user wrote, as a message quotes it: every
// control character (C0, DEL and the C1 range) and every byte that is not
// UTF-8 as an escape, so that no value can move the cursor, change colours
// or retitle the terminal that shows the message. Tab, line feed and
// carriage return become \t, \n and \r, every other such byte \xHH (two
// lower-case hex digits: ESC is \x1b, U+009B is \xc2\x9b). Other text,
// a backslash included, stays as it is.
std::string escape_controls(std::string_view text);

// A value that a map or the user wrote, as a message quotes it: escaped as
// escape_controls does, and where longer than HP_VALUE_SHOWN bytes (a
// "target" of 20 MB), shortened in its middle to its first and last bytes
// around "...", whole characters only, as paths are.
enum { HP_VALUE_SHOWN = 120 };
std::string shown_value(std::string_view text);
