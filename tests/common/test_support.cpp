/*
 * Gives the tests their input and collects what the code under test puts out. Fixture text comes
 * from a folder that main sets before the tests run, and scratch files live in folders tied to an
 * object's lifetime. Reported messages reach the live capture through a file-level pointer.
 * Settings are chosen by row number and can be turned into command-line words, and map text can be
 * rewritten in another layout to show that readers don't depend on key order or line breaks.
 */
#include "test_support.h"

#include "path/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <climits>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

static std::string fixtures;

void set_fixture_dir(const std::string &dir)
{
    fixtures = dir;
}

const std::string &fixture_dir()
{
    return fixtures;
}

temp_dir::temp_dir()
{
    static unsigned counter;
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path p = base / ("tessaline-test-" + std::to_string(std::rand()) + "-" + std::to_string(++counter));
        std::error_code ec;
        // False when the folder already exists, so a name taken by another process is passed over
        // and the next counter value is tried.
        if (fs::create_directory(p, ec)) {
            path = p.generic_string();
            return;
        }
    }
}

temp_dir::~temp_dir()
{
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string read_file(const std::string &path)
{
    // Binary mode keeps CR LF as it is on disk. A file that can't be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// The report hook is a plain function without a context argument, so it finds its capture here.
// Only one capture can be active at a time.
static report_capture *active_capture;

static void capture_report(const char *text)
{
    active_capture->messages.push_back(text);
}

report_capture::report_capture()
{
    active_capture = this;
    hp_set_report(capture_report);
}

report_capture::~report_capture()
{
    // The hook goes first, so no report can reach capture_report once the pointer is null.
    hp_set_report(nullptr);
    active_capture = nullptr;
}

// A line break that is already CR LF would become CR CR LF, so text must have bare LF breaks.
std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string golden_prefab()
{
    std::string bytes = read_file(fixture_dir() + "/default_prefab.map");
    // Only the size is compared. A mismatch marks the test as failed, but the bytes are still
    // returned and the test goes on.
    if (bytes.size() != 6951u)
        ADD_FAILURE() << "fixture default_prefab.map missing or changed";
    return bytes;
}

int append_to_string(void *context, const char *data, size_t size)
{
    static_cast<std::string *>(context)->append(data, size);
    return 1;
}

hp_settings round_trip_settings(int row)
{
    hp_settings s = hp_defaults();
    switch (row) {
    case 0: break;
    case 1: s.nodes_circle = 2, s.nodes_approach = 3; break;
    case 2: s.nodes_circle = 241, s.nodes_approach = 3; break;  // 241 + 3 * 3 + 6 = 256 nodes
    // The same limit reached through the approaches: 4 + 3 * 82 + 6 = 256 nodes.
    case 3: s.nodes_circle = 4, s.nodes_approach = 82; break;
    case 4:
        // The corners lie 4294967295 apart on both axes, more than a signed 32-bit difference can
        // hold.
        s.x1 = INT32_MIN, s.y1 = INT32_MAX, s.x2 = INT32_MAX, s.y2 = INT32_MIN;
        s.xradius_expand = INT32_MAX, s.yradius_expand = INT32_MAX;
        s.zmax = INT32_MAX, s.zoffset = INT32_MAX;
        break;
    case 5:
        s.x1 = 1001, s.x2 = 0, s.y1 = -7, s.y2 = 2000;  // odd width and height
        s.xradius_expand = -5000, s.yradius_expand = -1, s.nodes_circle = 7, s.nodes_approach = 6;
        break;
    case 6:
        s.x1 = INT32_MIN + 3, s.x2 = INT32_MIN + 40000, s.y1 = -2147000000, s.y2 = -2146999999;
        s.xradius_expand = INT32_MIN, s.yradius_expand = INT32_MIN, s.zmax = 0, s.zoffset = 0;
        break;
    case 7:
        s.x1 = s.x2 = 250, s.y1 = s.y2 = -250, s.xradius_expand = -300, s.yradius_expand = 4000;
        break;
    case 8:
        s.airspeed_approach = 0, s.airspeed_circle = INT32_MAX, s.airspeed_crash = 0;
        s.accel_approach = INT32_MAX, s.accel_circle = 0, s.accel_crash = INT32_MAX, s.delay_circle = INT32_MAX;
        s.zmax = 999, s.zoffset = 0;
        break;
    case 9:
        s.x1 = INT32_MAX, s.x2 = INT32_MAX - 1, s.y1 = INT32_MIN, s.y2 = INT32_MIN + 1;
        s.xradius_expand = 1, s.yradius_expand = -1, s.nodes_circle = 3, s.nodes_approach = 4;
        break;
    default: {
        // Seeding with the row makes a failing row repeatable. The draws share one sequence, so a
        // draw added or moved changes the values after it.
        std::mt19937 random((unsigned)row);
        auto between = [&](int64_t low, int64_t high) {
            return (int32_t)std::uniform_int_distribution<int64_t>(low, high)(random);
        };
        // The node counts limit each other, so they are drawn together after the loop.
        for (const hp_field_info &f : hp_fields) {
            if (f.field == hp_field::nodes_approach || f.field == hp_field::nodes_circle)
                continue;
            const int64_t low = f.min;
            int32_t &v = s.*f.member;
            switch (random() % 8) {
            case 0: v = (int32_t)low; break;
            case 1: v = INT32_MAX; break;
            case 2: v = between(low, INT32_MAX); break;
            // Five draws in eight stay small: a field with minimum 0 gets 0 to 5000, one with
            // minimum INT32_MIN gets -5000 to 5000.
            default: v = between(low > -5000 ? low : -5000, 5000); break;
            }
        }
        // Mostly paths of a few dozen nodes; the full tables are rows 2 and 3.
        s.nodes_circle = random() % 8 == 0 ? between(2, 120) : between(2, 16);
        // Solves circle + 3 * approach + 6 <= 256 for approach, rounding down. With 120 circle
        // nodes most is 43, which makes 255 nodes in all.
        const int32_t most = (250 - s.nodes_circle) / 3;
        s.nodes_approach = random() % 8 == 0 ? between(3, most) : between(3, most < 9 ? most : 9);
        break;
    }
    }
    return s;
}

std::vector<std::string> settings_options(const hp_settings &s)
{
    std::vector<std::string> options;
    for (const hp_field_info &f : hp_fields) {
        options.push_back(std::string("--") + f.option);
        options.push_back(std::to_string(s.*f.member));
    }
    return options;
}

std::string settings_line(const hp_settings &s)
{
    std::string line;
    for (const std::string &word : settings_options(s))
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// "636.0" as the level editor writes it: "636".
static std::string editor_number(const std::string &n)
{
    // A trailing ".0" is cut only when something stands before it. "-0.0" first becomes "-0" and
    // then "0", while "64.5" stays as it is.
    std::string s = n;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.erase(s.size() - 2);
    return s == "-0" ? "0" : s;
}

std::string editor_resaved(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    std::string out;
    std::vector<std::string> keys;
    int depth = 0, entity = 0;
    // Writes the keys held back so far and empties the list. Keys a, b, c come out as b, c, a in
    // entity 0 and as c, b, a in entity 1. The empty check keeps begin() + 1 from passing the end.
    auto flush_keys = [&]() {
        // Odd entities get their keys reversed, even ones turned round by one.
        if (entity % 2)
            std::reverse(keys.begin(), keys.end());
        else if (!keys.empty())
            std::rotate(keys.begin(), keys.begin() + 1, keys.end());
        for (const std::string &k : keys)
            out += k + "\n";
        keys.clear();
    };
    for (const std::string &l : lines) {
        // The number is that of the entity about to open, since entity goes up only when one
        // closes.
        if (depth == 0 && l.compare(0, 2, "//") == 0) {
            out += "// entity " + std::to_string(entity) + "\n";
            continue;
        }
        if (depth == 1 && !l.empty() && l[0] == '"') {
            std::string k = l;
            if (k.compare(0, 10, "\"origin\" \"") == 0) {
                // The prefix "origin" with its quotes, the space and the opening quote is 10
                // characters; taking 11 off the length drops the closing quote too.
                std::istringstream numbers(k.substr(10, k.size() - 11));
                std::string n, rewritten;
                while (numbers >> n)
                    rewritten += (rewritten.empty() ? "" : " ") + editor_number(n);
                k = "\"origin\" \"" + rewritten + "\"";
            }
            keys.push_back(k);
            continue;
        }
        // The first line in an entity that is not a key, such as a brush's opening brace or the
        // entity's closing one, releases the held keys ahead of itself. This must come before
        // entity is raised below, because its parity picks the order.
        if (depth == 1)
            flush_keys();
        if (l == "{")
            depth++;
        // Depth drops only on a closing brace, and a brush's brace leaves it at 1, so only the
        // outer brace counts as an entity.
        if (l == "}" && --depth == 0)
            entity++;
        out += l + "\n";
    }
    return out;
}
