// The map writers and the two file checks of the save command, over files
// opened in binary (map_text.cpp makes the bytes, CR LF included). Called by
// the editor's save command and the tessaline command; every failure is
// reported through hp_report, and nothing here shows a window or exits.
#include "mapfile/mapfile.h"

#include "mapfile/file_ops.h"
#include "mapfile/map_edit.h"
#include "mapfile/map_reader.h"
#include "mapfile/map_text.h"
#include "path/node_names.h"
#include "path/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// --- Reports ---

void hp_format_about(char *text, size_t size, const char *format, const char *path)
{
    if (size == 0)
        return;
    // The message without the path tells how much room the path has.
    int rest = std::snprintf(nullptr, 0, format, "");
    size_t room = rest < 0 || (size_t)rest >= size ? 0 : size - 1 - (size_t)rest;
    size_t length = std::strlen(path);
    if (length <= room) {
        std::snprintf(text, size, format, path);
        return;
    }
    std::string shortened;
    if (room > 3) {
        size_t keep = room - 3, head = keep / 2;
        shortened.assign(path, head);
        shortened += "...";
        shortened.append(path + length - (keep - head));
    }
    std::snprintf(text, size, format, shortened.c_str());
}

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

static const char not_regular[] = "Not a regular file (a folder, a device or a pipe), nothing was written\n\n%s";

// The refusal for a map that map_file_open did not open.
static void report_unopened(int result, int error, const char *path)
{
    char message[HP_MESSAGE_SIZE];
    if (result == MAP_IN_USE)
        hp_format_map_in_use(message, sizeof message, path);
    else if (result == MAP_NOT_REGULAR)
        hp_format_about(message, sizeof message, not_regular, path);
    else if (error == ENOENT || error == ENOTDIR)
        hp_format_missing_map(message, sizeof message, path, error);
    else {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "cannot read '%%s': %s", system_reason(error));
        hp_format_about(message, sizeof message, around, path);
    }
    hp_report(message);
}

// --- Checks ---

int file_exists(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);  // opened for reading only: nothing to lose at the close
    return 1;
}

static const char loop_start[] = HP_NODE_LOOP_START;
// A block small enough to stay in a core's L2 cache between the read that
// fills it and the search (measured faster than 1 MiB on a 512 MiB map),
// large enough that the calls cost nothing.
enum {
    NAME_LENGTH = sizeof loop_start - 1,
    SCAN_BLOCK = 1 << 18,
    SCAN_LANES = 64,
};

// Whether data[0, size) holds the loop start name. The first and last letter
// are compared at SCAN_LANES positions at once without a branch, which the
// compiler turns into vector compares; only a group where some position has
// both is compared in full. Map text has many of either letter, few pairs.
static bool holds_loop_start(const unsigned char *data, size_t size)
{
    if (size < NAME_LENGTH)
        return false;
    const size_t starts = size - NAME_LENGTH + 1;  // positions a name can begin at
    const unsigned char first = (unsigned char)loop_start[0];
    const unsigned char last = (unsigned char)loop_start[NAME_LENGTH - 1];
    size_t i = 0;
    for (; i + SCAN_LANES <= starts; i += SCAN_LANES) {
        unsigned char pair = 0;
        for (size_t k = 0; k < SCAN_LANES; k++)
            pair |= (unsigned char)((data[i + k] == first) & (data[i + k + NAME_LENGTH - 1] == last));
        if (pair)
            for (size_t k = 0; k < SCAN_LANES; k++)
                if (std::memcmp(data + i + k, loop_start, NAME_LENGTH) == 0)
                    return true;
    }
    for (; i < starts; i++)
        if (std::memcmp(data + i, loop_start, NAME_LENGTH) == 0)
            return true;
    return false;
}

// Each block is read after the last NAME_LENGTH - 1 bytes of the one before,
// so a name that crosses a block boundary is seen whole. Line breaks play no
// part: the name holds none, so it is found however long its line is.
static unsigned char scan_buffer[NAME_LENGTH - 1 + SCAN_BLOCK];

// The whole text is read only when the fast scan found no loop start: the
// reader then looks for path nodes that lost it.
static bool places_any(const std::vector<map_entity> &entities)
{
    for (const map_entity &e : entities)
        if (map_places_map(e))
            return true;
    return false;
}

static int holds_path(const char *text, size_t size, bool *places_maps)
{
    if (holds_loop_start((const unsigned char *)text, size))
        return 1;
    std::vector<map_entity> entities;
    std::string problem;
    if (!map_read(text, size, &entities, &problem))
        return 0;
    *places_maps = places_any(entities);
    return map_holds_path_node(text, entities);
}

int file_has_hp(const char *path, bool *places_maps)
{
    bool places = false;
    map_file m;
    int opened = map_file_open(path, MAP_READ, &m);
    if (opened != MAP_OPENED)
        return opened == MAP_IN_USE ? HP_MAP_IN_USE : opened == MAP_NOT_REGULAR ? HP_MAP_NOT_REGULAR : HP_MAP_UNREADABLE;
    int result = 0;
    size_t kept = 0;
    for (;;) {
        long got;
        got = read_descriptor(m.fd, (char *)scan_buffer + kept, SCAN_BLOCK);
        if (got < 0) {
            result = HP_MAP_UNREADABLE;
            break;
        }
        if (got == 0)
            break;
        size_t size = kept + (size_t)got;
        if (holds_loop_start(scan_buffer, size)) {
            result = 1;
            break;
        }
        kept = size < NAME_LENGTH - 1 ? size : NAME_LENGTH - 1;
        std::memmove(scan_buffer, scan_buffer + size - kept, kept);
    }
    if (result == 0) {
        std::string text;
        if (!map_file_read(m, &text))
            result = HP_MAP_UNREADABLE;
        else
            result = holds_path(text.data(), text.size(), &places);
    }
    if (places_maps)
        *places_maps = places;
    int error = errno;
    map_file_close(&m);
    errno = error;
    return result;
}

// The append's judgement of a map's text, reported; 1 when it may take a path.
static int judge_append_text(const char *path, const std::string &text, bool *places_maps = nullptr)
{
    std::vector<map_entity> entities;
    std::string problem;
    // The level editor starts every map with its "iwmap" line; without it the
    // file is some other text (or an empty file), not a map to append to.
    static const char header[] = "iwmap ";
    bool has_header = text.compare(0, sizeof header - 1, header) == 0;
    if (!has_header)
        problem = "line 1: no \"iwmap\" header";
    if (!has_header || !map_read(text.data(), text.size(), &entities, &problem)) {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around, "The file cannot be read as a map: %s. Nothing was written.\n\n%%s",
                      problem.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, path);
        hp_report(message);
        return 0;
    }
    if (holds_loop_start((const unsigned char *)text.data(), text.size()) ||
        map_holds_path_node(text.data(), entities)) {
        char message[HP_MESSAGE_SIZE];
        hp_format_map_has_path(message, sizeof message, path);
        hp_report(message);
        return 0;
    }
    if (places_maps)
        *places_maps = places_any(entities);
    return 1;
}

// Opens the map and reads it whole through the one handle; reports a refusal.
static int open_and_read(const char *path, map_access access, map_file *m, std::string *text)
{
    int opened = map_file_open(path, access, m);
    if (opened != MAP_OPENED) {
        report_unopened(opened, errno, path);
        return 0;
    }
    if (!map_file_read(*m, text)) {
        int error = errno;
        map_file_close(m);
        report_unopened(MAP_OPEN_FAILED, error, path);
        return 0;
    }
    return 1;
}

int hp_check_append_map(const char *path)
{
    return hp_check_append_map_places(path, nullptr);
}

int hp_check_append_map_places(const char *path, bool *places_maps)
{
    if (places_maps)
        *places_maps = false;
    map_file m;
    std::string text;
    if (!open_and_read(path, MAP_READ, &m, &text))
        return 0;
    map_file_close(&m);
    return judge_append_text(path, text, places_maps);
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

int hp_write_whole_file(const char *path, hp_emit_fn emit, void *what)
{
    const std::string target = final_target(path);
    // An existing file is opened as a map would be: folders, devices and
    // pipes are refused, a file we may not write is refused, and one another
    // program holds is left to it.
    map_file old;
    int opened = map_file_open(target.c_str(), MAP_WRITE_LOCK, &old);
    bool exists = opened == MAP_OPENED;
    if (opened == MAP_IN_USE || opened == MAP_NOT_REGULAR) {
        report_unopened(opened, 0, path);
        return 0;
    }
    if (opened == MAP_OPEN_FAILED && errno != ENOENT) {
        report_open_failure(errno, path, prefab_open_denied, prefab_open_failed);
        return 0;
    }
    if (exists && old.read_only) {
        map_file_close(&old);
        report_about(path, "The file is write-protected; nothing was written.\n\n%%s");
        return 0;
    }

    std::string temp;
    int fd;
    if (!create_beside(target.c_str(), "new", &temp, &fd)) {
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
#ifdef _WIN32
    map_file_close(&old);  // Windows moves no file over one that is open
#endif
    if (ok && !move_over(temp.c_str(), target.c_str())) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    map_file_close(&old);
    if (!ok) {
        std::remove(temp.c_str());
        report_about(path,
                     exists ? "Error writing file (%d: %s)\n\n%%s\n\nThe file was left as it was."
                            : "Error writing file (%d: %s)\n\n%%s\n\nNothing was written.",
                     error, system_reason(error));
        return 0;
    }
    sync_folder_of(target.c_str());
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
    return hp_write_whole_file(path, emit_prefab, nullptr);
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

int hp_write_append_map(const char *path)
{
    // Opened for reading and writing, never created; the lock is held from
    // the checks below to the last write, all through this one handle.
    map_file m;
    int opened = map_file_open(path, MAP_WRITE_LOCK, &m);
    if (opened != MAP_OPENED) {
        if (opened == MAP_OPEN_FAILED)
            report_open_failure(errno, path, append_open_denied, append_open_failed);
        else
            report_unopened(opened, 0, path);
        return 0;
    }
    std::string text;
    if (!map_file_read(m, &text)) {
        int error = errno;
        map_file_close(&m);
        report_unopened(MAP_OPEN_FAILED, error, path);
        return 0;
    }
    if (!judge_append_text(path, text)) {
        map_file_close(&m);
        return 0;
    }
    long long length = (long long)text.size();
    std::string().swap(text);

    descriptor_sink s = {m.fd, 0};
    int error = 0;
    int ok = seek_descriptor_end(m.fd);
    if (!ok)
        error = errno ? errno : EIO;
    if (ok && !hp_emit_append(write_to_descriptor, &s)) {
        ok = 0;
        error = s.error ? s.error : EIO;
    }
    if (!ok) {
        int cut = cut_descriptor(m.fd, length);
        int cut_error = errno;
        map_file_close(&m);
        report_append_failure(error, path, cut, cut_error, length);
        return 0;
    }
    int fd = m.fd;
    m.fd = -1;
    if (!close_descriptor(fd)) {
        // The descriptor is gone; cut back through a new one.
        error = errno ? errno : EIO;
        int cut = 0, cut_error = 0;
        map_file again;
        if (map_file_open(path, MAP_WRITE_LOCK, &again) == MAP_OPENED) {
            cut = cut_descriptor(again.fd, length);
            cut_error = errno;
            map_file_close(&again);
        } else {
            cut_error = errno;
        }
        report_append_failure(error, path, cut, cut_error, length);
        return 0;
    }
    return 1;
}
