#include "test_support.h"

#include "path/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
        if (fs::create_directory(p, ec)) {
            path = p.generic_string();
            return;
        }
    }
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string read_file(const std::string &path)
{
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
    hp_set_report(nullptr);
    active_capture = nullptr;
}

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
    if (bytes.size() != 6951u)
        ADD_FAILURE() << "fixture default_prefab.map missing or changed";
    return bytes;
}

int append_to_string(void *context, const char *data, size_t size)
{
    static_cast<std::string *>(context)->append(data, size);
    return 1;
}
