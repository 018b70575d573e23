// The map writers and the two file checks of the save command, over files
// opened in binary (map_text.cpp makes the bytes, CR LF included). Called by
// the editor's save command and the tessaline command; every failure is
// reported through hp_report, and nothing here shows a window or exits.
#include "mapfile/mapfile.h"

#include "io/file_ops.h"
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
static constexpr char node_prefix[] = "heli_";  // every generated node's name begins so
static constexpr char prefab_class[] = "misc_prefab";

// How each generated node's name begins: the names, and the numbered ones'
// prefixes. A map whose bytes hold none of them holds no path node.
static const char *const node_beginnings[] = {
    HP_NODE_LOOP_START, HP_NODE_APPROACH_CENTER, HP_NODE_DEST, HP_NODE_START, HP_NODE_CRASH_START,
    HP_NODE_CRASH_1, HP_NODE_LEAVE, HP_NODE_CIRCLE, HP_NODE_APPROACH_NORTH, HP_NODE_APPROACH_SOUTH,
    HP_NODE_APPROACH_WEST,
};

// A block small enough to stay in a core's L2 cache between the read that
// fills it and the search (measured faster than 1 MiB on a 512 MiB map),
// large enough that the calls cost nothing. Each block is searched after the
// last CARRIED bytes of the one before, more than the longest name searched,
// so a name that crosses a block boundary is seen whole.
enum {
    SCAN_BLOCK = 1 << 18,
    SCAN_LANES = 64,
    CARRIED = 31,
    NODE_PREFIX_LENGTH = sizeof node_prefix - 1,
    PREFAB_LENGTH = sizeof prefab_class - 1,
};

// What the bytes of a map show without reading it as a map.
struct byte_finds {
    bool loop_start = false;  // the loop start's name, anywhere
    bool node = false;        // the beginning of some other generated node's name
    bool prefab = false;      // the placement class, anywhere
};

// Looks at a "heli_" at p, with n bytes from p on. A beginning cut off by
// the block's end is left for the next block, which carries it whole.
static void look_at_node(const unsigned char *p, size_t n, byte_finds *finds)
{
    for (const char *beginning : node_beginnings) {
        size_t length = std::strlen(beginning);
        if (n >= length && std::memcmp(p, beginning, length) == 0) {
            if (beginning == node_beginnings[0])
                finds->loop_start = true;
            else
                finds->node = true;
        }
    }
}

static void look_at(const unsigned char *data, size_t size, size_t i, byte_finds *finds)
{
    if (size - i >= NODE_PREFIX_LENGTH && std::memcmp(data + i, node_prefix, NODE_PREFIX_LENGTH) == 0)
        look_at_node(data + i, size - i, finds);
    else if (size - i >= PREFAB_LENGTH && std::memcmp(data + i, prefab_class, PREFAB_LENGTH) == 0)
        finds->prefab = true;
}

// One pass over data[0, size). Both searched words have '_' as their fifth
// letter: it and the first letter are compared at SCAN_LANES positions at
// once without a branch, which the compiler turns into vector compares; only
// a group where some position has such a pair is looked at in full. Map text
// has many of these letters, few pairs.
static_assert(node_prefix[4] == '_' && prefab_class[4] == '_', "the fifth letter is compared");
static void scan_bytes(const unsigned char *data, size_t size, byte_finds *finds)
{
    const unsigned char h = (unsigned char)node_prefix[0], m = (unsigned char)prefab_class[0];
    size_t i = 0;
    for (; i + SCAN_LANES + 4 <= size; i += SCAN_LANES) {
        unsigned char pair = 0;
        for (size_t k = 0; k < SCAN_LANES; k++)
            pair |= (unsigned char)((data[i + k + 4] == '_') & ((data[i + k] == h) | (data[i + k] == m)));
        if (pair)
            for (size_t k = 0; k < SCAN_LANES; k++)
                look_at(data, size, i + k, finds);
    }
    for (; i < size; i++)
        look_at(data, size, i, finds);
}

static bool holds_loop_start(const unsigned char *data, size_t size)
{
    byte_finds finds;
    scan_bytes(data, size, &finds);
    return finds.loop_start;
}

static unsigned char scan_buffer[CARRIED + SCAN_BLOCK];

static bool places_any(const std::vector<map_entity> &entities)
{
    for (const map_entity &e : entities)
        if (map_places_map(e))
            return true;
    return false;
}

namespace {

// Path nodes that lost the loop start, and placements, as the map passes.
struct node_finder final : map_visitor {
    bool node = false, places = false;
    void entity(const map_entity &e) override
    {
        places = places || map_places_map(e);
        const std::string_view *name = map_value(e, "targetname");
        node = node || (name && is_path_node_name(*name) && e.block_count == 0);
    }
    bool wants_blocks() const override { return false; }
};

} // namespace

int file_has_hp(const char *path, bool *places_maps)
{
    bool places = false;
    map_file m;
    int opened = map_file_open(path, MAP_READ, &m);
    if (opened != MAP_OPENED)
        return opened == MAP_IN_USE ? HP_MAP_IN_USE : opened == MAP_NOT_REGULAR ? HP_MAP_NOT_REGULAR : HP_MAP_UNREADABLE;
    // One pass over the bytes answers for most maps: the loop start means a
    // path; no beginning of another node's name and no placement means none.
    // Only a map with either is read again, entity by entity, for nodes that
    // lost the loop start and for the maps it places.
    int result = 0;
    byte_finds finds;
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
        scan_bytes(scan_buffer, size, &finds);
        if (finds.loop_start) {
            result = 1;
            break;
        }
        kept = size < (size_t)CARRIED ? size : (size_t)CARRIED;
        std::memmove(scan_buffer, scan_buffer + size - kept, kept);
    }
    if (result == 0 && (finds.node || finds.prefab)) {
        node_finder finder;
        map_pieces pieces{&m, 0};
        size_t size = 0;
        std::string problem;
        int scanned;
        try {
            scanned = map_scan_stream(map_pieces::read, &pieces, finder, &size, &problem);
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            scanned = -1;
        }
        if (scanned < 0)
            result = HP_MAP_UNREADABLE;
        else if (scanned > 0) {
            // A map the reader refuses holds no path it could replace, and
            // places nothing it could follow.
            places = finder.places;
            result = finder.node;
        }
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
