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
#include <ctime>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

enum { MESSAGE_SIZE = 640 };

static void report(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void report(const char *format, ...)
{
    char message[MESSAGE_SIZE];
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
    char message[MESSAGE_SIZE];
    if (result == MAP_IN_USE) {
        hp_format_map_in_use(message, sizeof message, path);
    } else if (result == MAP_NOT_REGULAR) {
        hp_format_about(message, sizeof message,
                        "Not a regular file (a device, a pipe or a socket); nothing was changed.\n\n%s", path);
    } else if (error == ENOENT || error == ENOTDIR) {
        hp_format_missing_map(message, sizeof message, path, error);
    } else {
        char around[MESSAGE_SIZE];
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

// The whole file, mapped where the platform can (a large map is then never
// copied), else read into copy, through the plan's open handle. 0 with errno set.
static int load_map(hp_replace_plan *plan)
{
#ifndef _WIN32
    if (plan->file.size > 0) {
        void *m = mmap(nullptr, (size_t)plan->file.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, plan->file.fd, 0);
        if (m != MAP_FAILED) {
            plan->mapping = m;
            plan->data = static_cast<const char *>(m);
            plan->size = (size_t)plan->file.size;
            return 1;
        }
    }
#endif
    if (!map_file_read(plan->file, &plan->copy))
        return 0;
    plan->data = plan->copy.data();
    plan->size = plan->copy.size();
    return 1;
}

hp_replace_plan::~hp_replace_plan()
{
#ifndef _WIN32
    if (mapping)
        munmap(mapping, size);
#endif
    map_file_close(&file);
}

// Loads the map and hands its entities to visitor, one at a time: nothing
// but the map's own bytes grows with its size.
static int read_map(const char *path, map_access access, hp_replace_plan *plan, map_visitor &visitor)
{
    int opened = map_file_open(path, access, &plan->file);
    if (opened != MAP_OPENED) {
        report_unopened(opened, errno, path);
        return 0;
    }
    if (!load_map(plan)) {
        report_unopened(MAP_OPEN_FAILED, errno, path);
        return 0;
    }
    std::string problem;
    if (!map_scan(plan->data, plan->size, visitor, &problem)) {
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "The file cannot be read as a map: %s\n\n%%s", problem.c_str());
        char message[MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    return 1;
}

int hp_read_map_corners(const char *path, int32_t corners[4])
{
    hp_replace_plan map;
    map_corner_finder finder;
    if (!read_map(path, MAP_READ, &map, finder))
        return 0;
    std::string problem;
    int found = finder.result(corners, &problem);
    if (found < 0) {
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "The map's minimap corners cannot be used: %s\n\n%%s", problem.c_str());
        char message[MESSAGE_SIZE];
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
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "Found %d minimap corners in the map, 2 are needed (\"script_origin\" entities whose "
                      "\"targetname\" is \"minimap_corner\").%s\n\n%%s",
                      found, lines.c_str());
        char message[MESSAGE_SIZE];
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
    if (!read_map(plan->target.c_str(), MAP_WRITE_LOCK, plan, finder))
        return 0;
    const map_file &f = plan->file;
    if (f.read_only || f.foreign || f.links > 1) {
        char around[MESSAGE_SIZE];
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
        char message[MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    std::string problem;
    if (!finder.finish(plan->data, plan->size, &plan->removal, &problem)) {
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "The map holds a helicopter path that this tool did not write: %s. Nothing was changed.\n\n%%s",
                      problem.c_str());
        char message[MESSAGE_SIZE];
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

// Bytes [from, to) of the map into the new one: copied inside the kernel
// where it can (as cp does), else written from the mapping.
static int copy_range(const hp_replace_plan &plan, int fd, size_t from, size_t to)
{
#if defined(__linux__)
    off_t offset = (off_t)from;
    size_t left = to - from;
    while (left > 0) {
        ssize_t done = copy_file_range(plan.file.fd, &offset, fd, nullptr, left, 0);
        if (done > 0) {
            left -= (size_t)done;
            continue;
        }
        if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;  // not for these files: write the rest
        if (done == 0)
            errno = EIO;
        return 0;
    }
    from = to - left;
#endif
    return write_descriptor(fd, plan.data + from, to - from);
}

static int write_new_map(const hp_replace_plan &plan, int fd)
{
    size_t pos = 0;
    for (const auto &r : plan.removal.ranges) {
        if (!copy_range(plan, fd, pos, r.first))
            return 0;
        pos = r.second;
    }
    return copy_range(plan, fd, pos, plan.size) && hp_emit_append(write_to_fd, &fd) && sync_descriptor(fd);
}

// Moves the new map into place, keeping the previous one as backup when one
// is named. On failure (errno set) nothing has moved; *kept_as names where the
// previous map went if it could not be given the backup name.
static int swap_in(const char *path, const char *new_path, const std::string &backup, std::string *kept_as)
{
#ifdef _WIN32
    if (backup.empty())
        return move_over(new_path, path);
    // The previous map goes to a fresh name first, so an older backup stays
    // until the new map is in place.
    std::string old_copy;
    int fd;
    if (!create_beside(path, "old", &old_copy, &fd))
        return 0;
    close_descriptor(fd);
    if (!ReplaceFileA(path, new_path, old_copy.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)  // the map went to old_copy: bring it back
            MoveFileExA(old_copy.c_str(), path, MOVEFILE_WRITE_THROUGH);
        DeleteFileA(old_copy.c_str());
        errno = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_SHARING_VIOLATION ? EBUSY : EIO;
        return 0;
    }
    if (!move_over(old_copy.c_str(), backup.c_str()))
        *kept_as = old_copy;
    return 1;
#else
    if (backup.empty()) {
        if (!move_over(new_path, path))
            return 0;
        sync_folder_of(path);
        return 1;
    }
    // A second name for the previous map, then the new map over the old
    // name (one step), then the second name over an older backup.
    std::string old_copy;
    for (int attempt = 0;; attempt++) {
        std::string folder = path;
        size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        char name[64];
        std::snprintf(name, sizeof name, ".tessaline-old-%ld-%d", (long)getpid(), attempt);
        old_copy = folder + name;
        if (link(path, old_copy.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return 0;
    }
    if (!move_over(new_path, path)) {
        int error = errno;
        unlink(old_copy.c_str());
        errno = error;
        return 0;
    }
    if (!move_over(old_copy.c_str(), backup.c_str()))
        *kept_as = old_copy;
    else
        unlink(old_copy.c_str());  // a backup that was a link to the map left this name in place
    sync_folder_of(path);
    return 1;
#endif
}

int hp_write_replace(const char *path, const hp_replace_plan &plan, int keep_backup)
{
    const char *target = plan.target.c_str();
    std::string temp;
    int fd;
    if (!create_beside(target, "new", &temp, &fd)) {
        int error = errno;
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      error == EACCES || error == EPERM
                          ? "Access denied for creating a file beside the map (%d: %s)\n\n%%s\n\nThe map file was "
                            "left as it was."
                          : "Error creating a file beside the map (%d: %s)\n\n%%s\n\nThe map file was left as it was.",
                      error, system_reason(error));
        char message[MESSAGE_SIZE];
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
#ifdef _WIN32
    // Windows moves no file over another that is still open: the new map's
    // descriptor and the map's own (with its lock) close before the move.
    if (!close_descriptor(fd) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    fd = -1;
    map_file_close(&plan.file);
#endif
    std::string kept_as;
    std::string backup = keep_backup ? plan.target + ".bak" : std::string();
    if (ok && !swap_in(target, temp.c_str(), backup, &kept_as)) {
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
        char around[MESSAGE_SIZE];
        std::snprintf(around, sizeof around, failure, error, system_reason(error));
        char message[MESSAGE_SIZE];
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
