// Corners from a map and the path replaced inside a map: the map is read
// once through the streaming reader, the new map written beside it and moved
// into place. Called by the editor's save and corners commands and by the
// command line. Platform work (mapping, locks, moves) is file_ops' alone;
// every failure leaves through hp_report.
#include "mapfile/replace.h"

#include "mapfile/file_ops.h"
#include "mapfile/map_text.h"
#include "mapfile/mapfile.h"
#include "path/nodes.h"
#include "path/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

static void report(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void report(const char *format, ...)
{
    char message[HP_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    hp_report(message);
}

// --- Reading ---

// The refusal for a map that map_file_open did not open.
static void report_unopened(int result, int error, const char *path)
{
    char message[HP_MESSAGE_SIZE];
    if (result == MAP_IN_USE) {
        hp_format_map_in_use(message, sizeof message, path);
    } else if (result == MAP_NOT_REGULAR) {
        hp_format_about(message, sizeof message,
                        "Not a regular file (a device, a pipe or a socket); nothing was changed.\n\n%s", path);
    } else if (error == ENOENT || error == ENOTDIR) {
        hp_format_missing_map(message, sizeof message, path, error);
    } else {
        char around[HP_MESSAGE_SIZE];
        if (error == EACCES || error == EPERM)
            std::snprintf(around, sizeof around,
                          "Access denied: the map is write-protected or not yours (%d: %s). Nothing was "
                          "changed.\n\n%%s",
                          error, system_reason(error));
        else
            std::snprintf(around, sizeof around, "cannot read '%%s': %s", system_reason(error));
        hp_format_about(message, sizeof message, around, path);
    }
    hp_report(message);
}

hp_replace_plan::~hp_replace_plan()
{
    map_file_close(&file);
}

// Loads the map and hands its entities to visitor, one at a time: nothing
// but the map's own bytes grows with its size.
static int read_map(const char *path, map_access access, map_file *file, map_bytes *bytes, map_visitor &visitor)
{
    int opened = map_file_open(path, access, file);
    if (opened != MAP_OPENED) {
        report_unopened(opened, errno, path);
        return 0;
    }
    if (!map_file_load(*file, bytes)) {
        report_unopened(MAP_OPEN_FAILED, errno, path);
        return 0;
    }
    std::string problem;
    if (!map_scan(bytes->data, bytes->size, visitor, &problem)) {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "The file cannot be read as a map: %s\n\n%%s", problem.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    return 1;
}

int hp_read_map_corners(const char *path, int32_t corners[4])
{
    map_file file;
    map_bytes bytes;
    map_corner_finder finder;
    int read = read_map(path, MAP_READ, &file, &bytes, finder);
    map_file_close(&file);
    if (!read)
        return 0;
    std::string problem;
    int found = finder.result(corners, &problem);
    if (found < 0) {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "The map's minimap corners cannot be used: %s\n\n%%s", problem.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    if (found != 2) {
        std::string lines;
        for (size_t line : finder.lines)
            lines += (lines.empty() ? "" : ", ") + std::to_string(line);
        if (found > 0)
            lines = (found == 1 ? " It is on line " : " They are on lines ") + lines + ".";
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "Found %d minimap corners in the map, 2 are needed (\"script_origin\" entities whose "
                      "\"targetname\" is \"minimap_corner\").%s\n\n%%s",
                      found, lines.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    return 1;
}

int hp_plan_replace(const char *path, hp_replace_plan *plan)
{
    map_path_finder finder;
    plan->target = final_target(path);
    if (!read_map(plan->target.c_str(), MAP_WRITE_LOCK, &plan->file, &plan->map, finder))
        return 0;
    const map_file &f = plan->file;
    if (f.read_only || f.foreign || f.links > 1) {
        char around[HP_MESSAGE_SIZE];
        if (f.read_only)
            std::snprintf(around, sizeof around, "The map is write-protected. Nothing was changed.\n\n%%s");
        else if (f.foreign)
            std::snprintf(around, sizeof around,
                          "The map belongs to another user; a replaced map would become yours. Nothing was "
                          "changed.\n\n%%s");
        else
            std::snprintf(around, sizeof around,
                          "The map has %lu hard links; replacing it would part them. Nothing was changed.\n\n%%s",
                          f.links);
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    std::string problem;
    if (!finder.finish(plan->map.data, plan->map.size, &plan->removal, &problem)) {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "The map holds a helicopter path that this tool did not write: %s. Nothing was changed.\n\n%%s",
                      problem.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    plan->places_maps = finder.placements > 0;
    plan->added = 0;
    for (const hp_node &n : nodes)
        plan->added += n.used == 1;
    return 1;
}

// --- Writing ---

static int write_to_fd(void *context, const char *data, size_t size)
{
    return write_descriptor(*static_cast<int *>(context), data, size);
}

static int write_new_map(const hp_replace_plan &plan, int fd)
{
    size_t pos = 0;
    for (const auto &r : plan.removal.ranges) {
        if (!copy_map_range(plan.file, plan.map, pos, r.first, fd))
            return 0;
        pos = r.second;
    }
    return copy_map_range(plan.file, plan.map, pos, plan.map.size, fd) && hp_emit_append(write_to_fd, &fd) && sync_descriptor(fd);
}

int hp_write_replace(const char *path, const hp_replace_plan &plan, int keep_backup)
{
    const char *target = plan.target.c_str();
    std::string temp;
    int fd;
    if (!create_beside(target, "new", &temp, &fd)) {
        int error = errno;
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      error == EACCES || error == EPERM
                          ? "Access denied for creating a file beside the map (%d: %s)\n\n%%s\n\nThe map file was "
                            "left as it was."
                          : "Error creating a file beside the map (%d: %s)\n\n%%s\n\nThe map file was left as it was.",
                      error, system_reason(error));
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    // Locked before it takes the map's name, so that the lock on the map
    // goes on until this process is done, backup included.
    lock_descriptor(fd);
    copy_mode_and_owner(fd, plan.file);
    errno = 0;
    int ok = write_new_map(plan, fd);
    int error = errno ? errno : EIO;
    const char *failure = "Error writing file (%d: %s)\n\n%%s\n\nThe map file was left as it was.";
    if (ok && !map_file_unchanged(target, plan.file)) {
        ok = 0;
        failure = "The map file changed while the path was being replaced. Nothing was written; please try "
                  "again.\n\n%%s";
        error = EBUSY;
    }
    if (!close_before_move(&fd, &plan.file) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    std::string kept_as;
    std::string backup = keep_backup ? plan.target + ".bak" : std::string();
    if (ok && !move_into_place(target, temp.c_str(), backup, &kept_as)) {
        ok = 0;
        error = errno ? errno : EIO;
        failure = "Error replacing file (%d: %s)\n\n%%s\n\nThe map file was left as it was.";
    }
    // Closing frees the lock that the new map carries.
    // Every byte was synced before the move: a late close error loses nothing.
    if (fd >= 0)
        close_descriptor(fd);
    if (!ok) {
        std::remove(temp.c_str());
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around, failure, error, system_reason(error));
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    if (!kept_as.empty()) {
        report("The path was replaced, but the previous map could not be kept as\n%s\nIt is kept as\n%s",
               backup.c_str(), kept_as.c_str());
    }
    return 1;
}
