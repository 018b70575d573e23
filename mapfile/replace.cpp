// The path replaced inside a map: the map is read once, in pieces, through
// the streaming reader, the new map written beside it (the kept parts copied
// file to file) and moved into place. Called through ops/ by the editor's
// save command and by the command line. Platform work (locks, moves) is
// io/'s alone; every failure leaves through hp_report.
#include "mapfile/replace.h"

#include "io/file_ops.h"
#include "mapfile/map_messages.h"
#include "mapfile/map_text.h"
#include "path/nodes.h"
#include "path/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

// --- Reading ---

// The refusal for a map that map_file_open did not open or map_pieces could
// not read: the one refusal of an unreadable map, but where the map is not
// ours to write.
static void report_unopened(int result, int error, const char *path)
{
    char message[HP_MESSAGE_SIZE];
    if (result == MAP_FAILED && (error == EACCES || error == EPERM)) {
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "Access denied: the map is write-protected or not yours (%d: %s). Nothing was "
                      "changed.\n\n%%s",
                      error, system_reason(error));
        hp_format_about(message, sizeof message, around, path);
    } else {
        hp_format_unreadable_map(message, sizeof message, path, result, error);
    }
    hp_report(message);
}

// --- The new map begun early ---

// Starts copying the whole map beside it on another thread, while this one
// reads it: the map is written as it would be by cp, and the path that
// usually ends it is cut off later. Where no file can be made, nothing is
// begun and the write makes its file (and reports) as before.
static void begin_early_copy(const hp_replace_plan &plan)
{
    int fd;
    if (!create_beside(plan.target.c_str(), "new", BESIDE_PRIVATE, &plan.early_name, &fd)) {
        plan.early_name.clear();
        return;
    }
    plan.early_fd = fd;
    plan.early_ok = 0;
    plan.early_stop = false;
    const map_file *file = &plan.file;
    size_t size = (size_t)plan.file.size;
    int *ok = &plan.early_ok;
    std::atomic<bool> *stop = &plan.early_stop;
    try {
        plan.early_copy = std::thread([file, size, fd, ok, stop] {
            // In slices, so that a plan given up does not wait for the rest,
            // each sent on to the disk at once: the final sync then waits
            // for little more than the last slice.
            const size_t slice = (size_t)32 << 20;
            size_t at = 0;
            while (at < size && !*stop) {
                size_t to = size - at > slice ? at + slice : size;
                if (!copy_map_range(*file, at, to, fd))
                    return;
                begin_writeback(fd, (long long)at, (long long)(to - at));
                at = to;
            }
            *ok = at == size;
        });
    } catch (const std::system_error &) {
        close_descriptor(fd);
        remove_beside(plan.early_name);
        plan.early_fd = -1;
        plan.early_name.clear();
    }
}

// Waits for the early copy. Returns how many of the map's first bytes the
// file *fd (named *name) holds, or 0 with *fd -1 when there is none or it
// failed (its file then removed).
static size_t take_early_copy(const hp_replace_plan &plan, std::string *name, int *fd)
{
    *fd = -1;
    if (plan.early_copy.joinable())
        plan.early_copy.join();
    if (plan.early_fd < 0)
        return 0;
    size_t copied = (size_t)plan.file.size;
    if (!plan.early_ok || copied != plan.size) {
        close_descriptor(plan.early_fd);
        remove_beside(plan.early_name);
        plan.early_fd = -1;
        plan.early_name.clear();
        return 0;
    }
    *fd = plan.early_fd;
    *name = plan.early_name;
    plan.early_fd = -1;
    plan.early_name.clear();
    return copied;
}

static void drop_early_copy(const hp_replace_plan &plan)
{
    plan.early_stop = true;
    std::string name;
    int fd;
    take_early_copy(plan, &name, &fd);
    if (fd >= 0) {
        close_descriptor(fd);
        remove_beside(name);
    }
}

hp_replace_plan::~hp_replace_plan()
{
    drop_early_copy(*this);
    map_file_close(&file);
}

// Opens the map: 1, or after reporting 0 (not ours to write) or -1 (it
// cannot be read).
static int open_map(const char *path, const char *target, map_access access, map_file *file)
{
    int opened = map_file_open(target, access, file);
    if (opened != MAP_OK) {
        int error = errno;
        report_unopened(opened, error, path);
        return opened == MAP_FAILED && (error == EACCES || error == EPERM) ? 0 : -1;
    }
    return 1;
}

// Hands the map's entities to visitor, one at a time, as it is read in
// pieces: memory does not grow with the map, and no page of it is mapped
// into the process (touching each mapped page costs more than reading it).
// *size is the length read. 1, or -1 after reporting. A file without the
// map's header line (has_header false) is refused as no map once read
// through, as the append refuses it: a file that cannot be read is told so
// first.
static int scan_map(const char *path, map_file *file, bool has_header, size_t *size, map_visitor &visitor)
{
    std::string problem;
    map_pieces pieces{file, 0};
    int scanned;
    try {
        scanned = map_scan_stream(map_pieces::read, &pieces, visitor, size, &problem);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        scanned = -1;
    }
    if (scanned < 0) {
        report_unopened(map_pieces_failure(pieces), errno, path);
        return -1;
    }
    if (!has_header) {
        char message[HP_MESSAGE_SIZE];
        hp_format_no_header(message, sizeof message, path);
        hp_report(message);
        return -1;
    }
    if (!scanned) {
        char message[HP_MESSAGE_SIZE];
        hp_format_not_a_map(message, sizeof message, path, problem);
        hp_report(message);
        return -1;
    }
    return 1;
}

int hp_plan_replace(const char *path, hp_replace_plan *plan, bool hand_made)
{
    plan->hand_made.clear();
    plan->names.clear();
    map_path_finder finder;
    drop_early_copy(*plan);  // a plan made again: its thread may not be left running
    map_file_close(&plan->file);
    plan->target = final_target(path);
    int opened = open_map(path, plan->target.c_str(), MAP_WRITE_LOCK, &plan->file);
    if (opened <= 0)
        return opened;
    const map_file &f = plan->file;
    // A file without the line every map begins with (a text, an empty
    // file, bytes a crash left) is no map to write a path into. Its first
    // bytes within the size it had when opened tell; no copy is begun.
    char first[8];
    unsigned want = f.size < (long long)sizeof first ? (unsigned)f.size : (unsigned)sizeof first;
    long got = want ? map_file_read_at(plan->file, first, want, 0) : 0;
    if (got < 0) {
        report_unopened(MAP_FAILED, errno, path);
        return -1;
    }
    bool has_header = map_has_header(std::string_view(first, (size_t)got));
    bool refused = f.read_only || f.foreign || f.links > 1;
    if (!refused && has_header && f.size > 0)
        begin_early_copy(*plan);
    if (scan_map(path, &plan->file, has_header, &plan->size, finder) < 0) {
        drop_early_copy(*plan);
        return -1;
    }
    if (refused) {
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
    auto read_bytes = [plan](size_t from, size_t length, char *out) {
        return map_file_read_at(plan->file, out, (unsigned)length, (long long)from) == (long)length;
    };
    int ours = finder.finish(plan->size, read_bytes, &plan->removal, &problem);
    if (!ours && hand_made) {
        // The path's graph, which ops/ finds in the level, says what goes.
        plan->hand_made = problem;
        plan->removal = path_removal{0, {}};
    } else if (!ours) {
        drop_early_copy(*plan);
        char message[HP_MESSAGE_SIZE];
        hp_format_text_about(message, sizeof message,
                             "The map holds a helicopter path that this tool did not write: " + problem +
                                 "; replace --hand-made replaces a path placed by hand. Nothing was changed.",
                             path);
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

// Writes the new map into fd, whose file already holds the map's first
// copied bytes (the early copy) or nothing.
static int write_new_map(const hp_replace_plan &plan, int fd, size_t copied)
{
    size_t pos = copied;
    size_t kept = plan.removal.ranges.empty() ? plan.size : plan.removal.ranges.front().first;
    if (copied > kept) {
        // The early copy went on past where the path begins.
        if (!cut_descriptor(fd, (long long)kept) || !seek_descriptor_end(fd))
            return 0;
        pos = kept;
    }
    for (const auto &r : plan.removal.ranges) {
        if (!copy_map_range(plan.file, pos, r.first, fd))
            return 0;
        pos = r.second;
    }
    return copy_map_range(plan.file, pos, plan.size, fd) && hp_emit_append(write_to_fd, &fd) && sync_descriptor(fd);
}

const std::string &hp_replace_backup(const hp_replace_plan &plan)
{
    if (!plan.backup_choice && plan.file.fd >= 0)
        plan.backup_choice = choose_backup(plan.target.c_str(), &plan.file, &plan.backup);
    if (!plan.backup_choice)
        plan.backup.clear();
    return plan.backup;
}

int hp_write_replace(const char *path, const hp_replace_plan &plan, int keep_backup)
{
    const char *target = plan.target.c_str();
    std::string temp;
    int fd;
    size_t copied = take_early_copy(plan, &temp, &fd);
    if (fd < 0 && !create_beside(target, "new", BESIDE_PRIVATE, &temp, &fd)) {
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
    int ok = write_new_map(plan, fd, copied);
    int error = errno ? errno : EIO;
    const char *failure = "Error writing file (%d: %s)\n\n%%s\n\nThe map file was left as it was.";
    // The backup's name, while the map is still open to compare with.
    if (ok && keep_backup && hp_replace_backup(plan).empty()) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (ok && !map_file_unchanged(target, plan.file)) {
        ok = 0;
        failure = "The map file changed while the path was being replaced. Nothing was written; please try "
                  "again.\n\n%%s";
        error = 0;
    }
    if (!close_before_move(&fd, &plan.file) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (ok && !move_keeping_backup(target, temp.c_str(), &plan.backup, keep_backup && plan.backup_choice == BACKUP_NEW)) {
        ok = 0;
        error = errno ? errno : EIO;
        failure = "Error replacing file (%d: %s)\n\n%%s\n\nThe map file was left as it was.";
    }
    // Closing frees the lock that the new map carries.
    // Every byte was synced before the move: a late close error loses nothing.
    if (fd >= 0)
        close_descriptor(fd);
    if (!ok) {
        remove_beside(temp);
        char message[HP_MESSAGE_SIZE];
        hp_format_write_failure(message, sizeof message, path, error, failure);
        hp_report(message);
        return 0;
    }
    if (!keep_backup)
        plan.backup.clear();
    return 1;
}
