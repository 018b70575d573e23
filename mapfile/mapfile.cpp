// The map writers and the save command's overwrite check, over files opened
// in binary (map_text.cpp makes the bytes, CR LF included). Called by the
// editor's save command and the tessaline command, through ops/ for the
// writes into a map; every failure is reported through hp_report, and
// nothing here shows a window or exits.
#include "mapfile/mapfile.h"

#include "io/file_ops.h"
#include "mapfile/map_messages.h"
#include "mapfile/map_text.h"
#include "path/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// --- Reports ---

// Formats the message around "%%s" (the path) from the other arguments, then
// the path into it, and reports it.
static void report_about(const char *path, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

static void report_about(const char *path, const char *format, ...)
{
    char around[HP_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(around, sizeof around, format, args);
    va_end(args);
    char message[HP_MESSAGE_SIZE];
    hp_format_about(message, sizeof message, around, path);
    hp_report(message);
}

// Open failures: the access-denied text for EPERM and EACCES, the general
// one for every other error number; both give the system's reason.
static const char prefab_open_denied[] = "Access denied for opening file for writing (%d: %s)\n\n%%s";
static const char prefab_open_failed[] = "Error opening file for writing (%d: %s)\n\n%%s";
static const char append_open_denied[] = "Access denied for opening file for appending (%d: %s)\n\n%%s";
static const char append_open_failed[] = "Error opening file for appending (%d: %s)\n\n%%s";

static void report_open_failure(int error, const char *path, const char *denied_format,
                                const char *general_format)
{
    // EPERM and EACCES both mean the user may not open it.
    const char *format = (error == EPERM || error == EACCES) ? denied_format : general_format;
    char around[HP_MESSAGE_SIZE];
    std::snprintf(around, sizeof around, format, error, system_reason(error));
    char message[HP_MESSAGE_SIZE];
    hp_format_about(message, sizeof message, around, path);
    hp_report(message);
}

// A file in the way of a writer that is no regular file.
static void report_not_regular(const char *path)
{
    report_about(path, "The file cannot be written: %s.\n\n%%s",
                 map_failure_reason(MAP_NOT_REGULAR, 0).c_str());
}

// --- Checks ---

int file_exists(const char *path)
{
    // Through the door: a pipe or a device is there (and no writer takes it),
    // but is never opened for reading, which could wait for ever.
    map_file m;
    int opened = map_file_open(path, MAP_READ, &m);
    int error = errno;
    map_file_close(&m);
    errno = error;
    return opened != MAP_FAILED;
}

// --- Writers ---

namespace {

struct descriptor_sink {
    int fd;
    int error;  // errno of the first failed write, 0 while all went well
};

} // namespace

static int write_to_descriptor(void *context, const char *data, size_t size)
{
    descriptor_sink *s = (descriptor_sink *)context;
    if (write_descriptor(s->fd, data, size))
        return 1;
    s->error = errno ? errno : EIO;
    return 0;
}

int hp_write_whole_file(const char *path, hp_emit_fn emit, void *what, bool keep_backup)
{
    const std::string target = final_target(path);
    // An existing file is opened as a map would be: folders, devices and
    // pipes are refused, a file we may not write is refused, and one another
    // program holds is left to it.
    map_file old;
    int opened = map_file_open(target.c_str(), MAP_WRITE_LOCK, &old);
    bool exists = opened == MAP_OK;
    if (opened == MAP_IN_USE) {
        char message[HP_MESSAGE_SIZE];
        hp_format_map_in_use(message, sizeof message, path);
        hp_report(message);
        return 0;
    }
    if (opened == MAP_NOT_REGULAR) {
        report_not_regular(path);
        return 0;
    }
    if (opened == MAP_FAILED && errno != ENOENT) {
        report_open_failure(errno, path, prefab_open_denied, prefab_open_failed);
        return 0;
    }
    if (exists && old.read_only) {
        map_file_close(&old);
        report_about(path, "The file is write-protected; nothing was written.\n\n%%s");
        return 0;
    }
    if (exists && old.links > 1) {
        unsigned long links = old.links;
        map_file_close(&old);
        report_about(path, "The file has %lu hard links; replacing it would part them. Nothing was written.\n\n%%s",
                     links);
        return 0;
    }

    std::string temp;
    int fd;
    // A new file gets the mode any program's would; one that replaces a
    // file gets that file's.
    if (!create_beside(target.c_str(), "new", exists ? BESIDE_PRIVATE : BESIDE_NEW, &temp, &fd)) {
        int error = errno;
        map_file_close(&old);
        report_open_failure(error, path, prefab_open_denied, prefab_open_failed);
        return 0;
    }
    if (exists)
        copy_mode_and_owner(fd, old);
    descriptor_sink sink = {fd, 0};
    errno = 0;
    int ok = emit(what, write_to_descriptor, &sink);
    int error = ok ? 0 : (sink.error ? sink.error : (errno ? errno : EIO));
    if (ok && !sync_descriptor(fd)) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (!close_descriptor(fd) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    int none = -1;
    close_before_move(&none, &old);
    std::string backup = exists && keep_backup ? target + ".bak" : std::string(), kept_as;
    if (ok && !move_into_place(target.c_str(), temp.c_str(), backup, &kept_as)) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    map_file_close(&old);
    if (!ok) {
        remove_beside(temp);
        report_about(path,
                     exists ? "Error writing file (%d: %s)\n\n%%s\n\nThe file was left as it was."
                            : "Error writing file (%d: %s)\n\n%%s\n\nNothing was written.",
                     error, system_reason(error));
        return 0;
    }
    // move_into_place has made the rename durable.
    if (!kept_as.empty()) {
        char message[HP_MESSAGE_SIZE];
        std::snprintf(message, sizeof message,
                      "The file was written, but the previous one could not be kept as\n%s\nIt is kept as\n%s",
                      backup.c_str(), kept_as.c_str());
        hp_report(message);
    }
    return 1;
}

static int emit_prefab(void *, hp_sink_fn sink, void *context)
{
    return hp_emit_prefab(sink, context);
}

int hp_write_prefab(const char *path)
{
    hp_trace("hp_write_prefab %s\n", path);
    std::fflush(stdout);
    return hp_write_whole_file(path, emit_prefab, nullptr, true);
}

// The report after a failed append, once the cut has been tried.
static void report_append_failure(int error, const char *path, int cut, int cut_error, long long length)
{
    if (cut)
        report_about(path, "Error appending to file (%d: %s)\n\n%%s\n\nThe map file was left as it was.", error,
                     system_reason(error));
    else
        report_about(path,
                     "Error appending to file (%d: %s)\n\n%%s\n\nThe map file could not be cut back to its "
                     "former length of %lld bytes (error %d: %s).",
                     error, system_reason(error), length, cut_error, system_reason(cut_error));
}

int hp_write_append_map(const char *path, map_file *m, long long length)
{
    descriptor_sink s = {m->fd, 0};
    int error = 0;
    int cut = 0, cut_error = 0;
    {
        // A stop (Ctrl+C, a closed terminal) waits until the path is
        // appended whole or cut back out: it never ends the process with
        // half a path in the map.
        stops_held held;
        int ok = seek_descriptor_end(m->fd);
        if (!ok)
            error = errno ? errno : EIO;
        if (ok && !hp_emit_append(write_to_descriptor, &s)) {
            ok = 0;
            error = s.error ? s.error : EIO;
        }
        if (!ok) {
            cut = cut_descriptor(m->fd, length);
            cut_error = errno;
            map_file_close(m);
        } else {
            int fd = m->fd;
            m->fd = -1;
            if (close_descriptor(fd))
                return 1;
            // The descriptor is gone; cut back through a new one.
            error = errno ? errno : EIO;
            map_file again;
            if (map_file_open(path, MAP_WRITE_LOCK, &again) == MAP_OK) {
                cut = cut_descriptor(again.fd, length);
                cut_error = errno;
                map_file_close(&again);
            } else {
                cut_error = errno;
            }
        }
    }
    report_append_failure(error, path, cut, cut_error, length);
    return 0;
}

void hp_report_append_open_failure(int status, int error, const char *path)
{
    if (status == MAP_FAILED && (error == EPERM || error == EACCES || error == EROFS))
        report_open_failure(error, path, append_open_denied, append_open_failed);
    else {
        char message[HP_MESSAGE_SIZE];
        hp_format_unreadable_map(message, sizeof message, path, status, error);
        hp_report(message);
    }
}
