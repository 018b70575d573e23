// Helpers shared by the test programs: the fixture folder, temporary
// folders, whole-file reads and a capture of reported messages.
#pragma once

#include "path/settings.h"

#include <cstddef>
#include <string>
#include <vector>

// The folder given to the test program with --fixtures.
const std::string &fixture_dir();

// A fresh, empty folder for one test; removed again by the destructor.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const char *name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);

// While alive, collects what the platform-free code reports.
struct report_capture {
    std::vector<std::string> messages;
    report_capture();
    ~report_capture();
};

// Replaces every "\n" with "\r\n".
std::string crlf(const std::string &text);

// The prefab of the default settings, checked by hand once: the 99-byte
// header, then 29 blocks, every line ending in CR LF (the golden fixture).
std::string golden_prefab();

// A writer's sink that collects everything sent into the std::string at
// context, as a file would hold it.
int append_to_string(void *context, const char *data, size_t size);

// Settings for round trips through the map, by row: first a fixed list of
// extremes (the defaults, the fewest nodes, a table filled by either count,
// corners at the ends of the 32-bit range in either order, odd widths, equal
// corners, negative and positive expands at their ends, speeds at 0 and at
// their largest), then random settings drawn with row as the seed, end
// values mixed in. Every value is one the settings form takes.
hp_settings round_trip_settings(int row);
constexpr int ROUND_TRIP_EXTREMES = 10;  // rows before the random ones

// The command-line options that set all 17 fields of s, as words and as
// one line ("--x1 1000 --y1 1000 ...").
std::vector<std::string> settings_options(const hp_settings &s);
std::string settings_line(const hp_settings &s);

// A map's text as the level editor writes it back: LF line breaks, each
// entity's keys in another order (reversed, or turned round by one), every
// comment above an entity "// entity N", and the numbers of "origin"
// without a needless ".0" ("636.0 -0.0 1100.0" becomes "636 0 1100").
std::string editor_resaved(const std::string &text);
