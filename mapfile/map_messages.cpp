// The one wording of each refusal about a map, shared by every command and
// the editor; the paths are shortened in their middle where a message would
// pass its bound.
#include "mapfile/map_messages.h"

#include "io/file_ops.h"
#include "path/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void hp_format_about(char *text, size_t size, const char *format, const char *path)
{
    if (size == 0)
        return;
    const std::string shown = escape_controls(path);
    // The message without the path tells how much room the path has.
    int rest = std::snprintf(nullptr, 0, format, "");
    size_t room = rest < 0 || (size_t)rest >= size ? 0 : size - 1 - (size_t)rest;
    size_t length = shown.size();
    if (length <= room) {
        std::snprintf(text, size, format, shown.c_str());
        return;
    }
    std::string shortened;
    if (room > 3) {
        size_t keep = room - 3, head = keep / 2;
        shortened.assign(shown, 0, head);
        shortened += "...";
        shortened.append(shown, length - (keep - head), std::string::npos);
    }
    std::snprintf(text, size, format, shortened.c_str());
}

void hp_format_missing_map(char *text, size_t size, const char *path, int error)
{
    char around[HP_MESSAGE_SIZE];
    std::snprintf(around, sizeof around, "File does not exist or no permission!\n\n%%s\n\nError code: 0x%.8x",
                  (unsigned)error);
    hp_format_about(text, size, around, path);
}

void hp_format_map_has_path(char *text, size_t size, const char *path)
{
    hp_format_about(text, size, "Map file already has a heli path!\n\n%s", path);
}

void hp_format_map_in_use(char *text, size_t size, const char *path)
{
    hp_format_about(text, size, "the map is in use by another program (is the level editor open?)\n\n%s", path);
}

void hp_format_write_failure(char *text, size_t size, const char *path, int error, const char *format)
{
    if (error == EBUSY) {
        hp_format_map_in_use(text, size, path);
        return;
    }
    char around[HP_MESSAGE_SIZE];
    std::snprintf(around, sizeof around, format, error, system_reason(error));
    hp_format_about(text, size, around, path);
}

std::string map_failure_reason(int status, int error)
{
    switch (status) {
    case MAP_NOT_REGULAR: return "not a regular file (a device, a pipe or a socket)";
    case MAP_CHANGED: return "it changed while being read";
    case MAP_IN_USE: return "it is in use by another program";
    default: return error == ENOMEM ? "out of memory" : system_reason(error);
    }
}

void hp_format_text_about(char *text, size_t size, const std::string &message, const char *path)
{
    // The message goes in as it is: a '%' that a map wrote is no conversion.
    std::string format;
    for (char c : message) {
        format += c;
        if (c == '%')
            format += '%';
    }
    format += "\n\n%s";
    hp_format_about(text, size, format.c_str(), path);
}

static void format_around(char *text, size_t size, const char *before, const std::string &problem, const char *path)
{
    hp_format_text_about(text, size, before + problem + ".", path);
}

void hp_format_unreadable_map(char *text, size_t size, const char *path, int status, int error)
{
    if (status == MAP_IN_USE)
        hp_format_map_in_use(text, size, path);
    else if (status == MAP_FAILED && (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM))
        hp_format_missing_map(text, size, path, error);
    else
        format_around(text, size, "The map cannot be read: ", map_failure_reason(status, error), path);
}

void hp_format_not_a_map(char *text, size_t size, const char *path, const std::string &problem)
{
    format_around(text, size, "The file cannot be read as a map: ", problem, path);
}

const char map_no_header[] = "line 1: no \"iwmap\" header";

void hp_format_no_header(char *text, size_t size, const char *path)
{
    hp_format_not_a_map(text, size, path, map_no_header);
}

void hp_format_unreadable_level(char *text, size_t size, const char *path, const std::string &problem)
{
    format_around(text, size, "The level cannot be read: ", problem, path);
}
