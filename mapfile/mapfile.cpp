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

// A write that failed, reported (see hp_format_write_failure).
static void report_write_failure(const char *path, int error, const char *format)
{
    char message[HP_MESSAGE_SIZE];
    hp_format_write_failure(message, sizeof message, path, error, format);
    hp_report(message);
}

int hp_write_whole_file(const char *path, hp_emit_fn emit, void *what, bool keep_backup, std::string *kept)
{
    if (kept)
        kept->clear();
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
    if (!exists)
        remove_left_behind(target.c_str(), nullptr);
    // By replace's rules: the new file must not part names, lose an owner
    // or undo a write protection.
    const char *refusal = !exists ? nullptr
                          : old.read_only ? "The file is write-protected; nothing was written.\n\n%%s"
                          : old.foreign ? "The file belongs to another user; a file written over it would become "
                                          "yours. Nothing was written.\n\n%%s"
                          : nullptr;
    if (refusal) {
        map_file_close(&old);
        report_about(path, refusal);
        return 0;
    }
    if (exists && old.links > 1) {
        unsigned long links = old.links;
        map_file_close(&old);
        report_about(path, "The file has %lu hard links; replacing it would part them. Nothing was written.\n\n%%s",
                     links);
        return 0;
    }
    // The backup's name, while the file is still open to compare with.
    std::string backup;
    int chosen = exists && keep_backup ? choose_backup(target.c_str(), &old, &backup) : 0;
    if (exists && keep_backup && !chosen) {
        int error = errno;
        map_file_close(&old);
        report_write_failure(path, error, "Error writing file (%d: %s)\n\n%%s\n\nThe file was left as it was.");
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
    if (ok && !move_keeping_backup(target.c_str(), temp.c_str(), &backup, chosen == BACKUP_NEW)) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    map_file_close(&old);
    if (!ok) {
        remove_beside(temp);
        report_write_failure(path, error,
                             exists ? "Error writing file (%d: %s)\n\n%%s\n\nThe file was left as it was."
                                    : "Error writing file (%d: %s)\n\n%%s\n\nNothing was written.");
        return 0;
    }
    // move_into_place has made the rename durable.
    if (kept && chosen)
        *kept = backup;
    return 1;
}

std::string hp_backup_shown(const char *path, const std::string &backup)
{
    if (backup.empty() || link_target(path) != path)
        return backup;
    const std::string given = path;
    size_t given_folder = given.find_last_of(path_separators()) + 1;  // 0 where none
    size_t backup_folder = backup.find_last_of(path_separators()) + 1;
    return given.substr(0, given_folder) + backup.substr(backup_folder);
}

std::string hp_backup_name(const char *path)
{
    const std::string target = final_target(path);
    map_file m;
    std::string name;
    if (map_file_open(target.c_str(), MAP_READ, &m) != MAP_OK || !choose_backup(target.c_str(), &m, &name))
        name.clear();
    map_file_close(&m);
    return name;
}

static int emit_prefab(void *, hp_sink_fn sink, void *context)
{
    return hp_emit_prefab(sink, context);
}

int hp_write_prefab_kept(const char *path, std::string *kept)
{
    hp_trace("hp_write_prefab %s\n", path);
    std::fflush(stdout);
    return hp_write_whole_file(path, emit_prefab, nullptr, true, kept);
}

int hp_write_prefab(const char *path)
{
    return hp_write_prefab_kept(path, nullptr);
}

// Refusals of a map that an append through a new file would harm: the
// replace's rules (a write protection undone, an owner lost, names parted).
static int refuse_append(const char *path, const map_file &m)
{
    if (m.read_only)
        report_about(path, "The map is write-protected. Nothing was written.\n\n%%s");
    else if (m.foreign)
        report_about(path, "The map belongs to another user; the map with the path would become yours. Nothing "
                           "was written.\n\n%%s");
    else if (m.links > 1)
        report_about(path, "The map has %lu hard links; appending would part them. Nothing was written.\n\n%%s",
                     m.links);
    else
        return 0;
    return 1;
}

int hp_write_append_map(const char *path, map_file *m, long long length)
{
    if (refuse_append(path, *m)) {
        map_file_close(m);
        return 0;
    }
    // The map with the path is a new file beside it, moved over it once
    // synced: after any kill the map is the old one or the new one whole.
    const std::string target = final_target(path);
    const char *const failed = "Error appending to file (%d: %s)\n\n%%s\n\nThe map file was left as it was.";
    std::string temp;
    int fd;
    if (!create_beside(target.c_str(), "new", BESIDE_PRIVATE, &temp, &fd)) {
        int error = errno;
        map_file_close(m);
        report_open_failure(error, path, append_open_denied, append_open_failed);
        return 0;
    }
    copy_mode_and_owner(fd, *m);
    descriptor_sink sink = {fd, 0};
    errno = 0;
    int ok = copy_map_range(*m, 0, (size_t)length, fd) && hp_emit_append(write_to_descriptor, &sink) &&
             sync_descriptor(fd);
    int error = ok ? 0 : (sink.error ? sink.error : (errno ? errno : EIO));
    bool changed = ok && !map_file_unchanged(target.c_str(), *m);
    ok = ok && !changed;
    // Locked before it takes the map's name, so that no other writer comes
    // in between (where the lock outlives the move).
    lock_descriptor(fd);
    if (!close_before_move(&fd, m) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (ok && !move_into_place(target.c_str(), temp.c_str(), std::string())) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (fd >= 0)
        close_descriptor(fd);
    map_file_close(m);
    if (!ok) {
        remove_beside(temp);
        if (changed)
            report_about(path, "The map file changed while the path was being appended. Nothing was written; "
                               "please try again.\n\n%%s");
        else
            report_write_failure(path, error, failed);
        return 0;
    }
    return 1;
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
