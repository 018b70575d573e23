// Helpers shared by the test programs: the fixture folder, temporary
// folders, whole-file reads and a capture of reported messages.
#pragma once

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
