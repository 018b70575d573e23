// The shared part of the file operations: the table of files a stop
// removes, the door's bounded reads, the new file beside a map and the
// copies and writes into it. Each platform's own calls live in
// file_ops_posix.cpp and file_ops_windows.cpp (file_ops_platform.h between
// them). Nothing here reports; failures come back as results with errno set.
#include "io/file_ops.h"

#include "io/file_ops_platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace io_platform;

// --- Files removed by a stop (the table; each platform's handler below) ---

namespace {

enum { STOP_SLOTS = 8, STOP_NAME_BYTES = 4096 };
enum { SLOT_FREE, SLOT_FILLING, SLOT_HELD, SLOT_REMOVING };

// A slot is taken (FREE to FILLING), its name written, then published
// (HELD). The handler claims a HELD slot (to REMOVING) before it reads the
// name, so no name is read while it is written or freed while it is read.
// Names are tracked and forgotten by the thread that writes the file.
std::atomic<int> stop_slots[STOP_SLOTS];
char stop_names[STOP_SLOTS][STOP_NAME_BYTES];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

} // namespace

// While a file is made and tracked, stops wait (stops_held): none may end
// the process between the two and leave the file behind. On this thread
// the stops are held back (where signals can be); a handler running on
// another thread (a worker, or Windows' own handler thread) waits until
// making is 0.
std::atomic<int> io_platform::making{0};

// Called by the handlers: nothing but atomics and the system's unlink.
void io_platform::remove_on_stop()
{
    while (making.load() != 0) {
        // the thread making a file is between two system calls
    }
    for (int i = 0; i < STOP_SLOTS; i++) {
        int held = SLOT_HELD;
        if (stop_slots[i].compare_exchange_strong(held, SLOT_REMOVING))
            unlink_now(stop_names[i]);
    }
}

void io_platform::track_name(const std::string &name)
{
    if (name.size() >= STOP_NAME_BYTES)
        return;  // longer than any name the system opens
    for (int i = 0; i < STOP_SLOTS; i++) {
        int free = SLOT_FREE;
        if (stop_slots[i].compare_exchange_strong(free, SLOT_FILLING)) {
            std::memcpy(stop_names[i], name.c_str(), name.size() + 1);
            stop_slots[i].store(SLOT_HELD);
            return;
        }
    }
}

// After the file has left the name (moved or removed): a stop in between
// finds the name gone, which costs nothing.
void io_platform::forget_name(const char *name)
{
    for (int i = 0; i < STOP_SLOTS; i++) {
        if (stop_slots[i].load() != SLOT_HELD || std::strcmp(stop_names[i], name) != 0)
            continue;
        int held = SLOT_HELD;
        stop_slots[i].compare_exchange_strong(held, SLOT_FREE);
        return;
    }
}

// --- Names beside a file ---

int path_kind(const char *path)
{
    unsigned mode;
    if (!file_mode(path, &mode))
        return PATH_NONE;
    switch (mode & S_IFMT) {
    case S_IFREG: return PATH_FILE;
    case S_IFDIR: return PATH_FOLDER;
    default: return PATH_OTHER;
    }
}

const char *path_separators()
{
    return separators;
}

size_t io_platform::folder_length(const char *path)
{
    const char *last = nullptr;
    for (const char *p = path; *p; p++)
        if (std::strchr(separators, *p))
            last = p;
    return last ? (size_t)(last - path) + 1 : 0;
}

std::string io_platform::beside_key(const char *path)
{
    // FNV-1a over the file's own name, as the file system compares names.
    std::string name = same_name(path + folder_length(path));
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    char key[9];
    std::snprintf(key, sizeof key, "%08x", (unsigned)hash);
    return key;
}

// --- The door ---

static std::atomic<unsigned long> opens{0};

int map_file_open(const char *path, map_access access, map_file *m)
{
    opens++;
    int opened = open_map(path, access, m);
    if (opened == MAP_OK && access == MAP_WRITE_LOCK)
        remove_left_behind(final_target(path).c_str(), m);
    return opened;
}

unsigned long map_file_opens()
{
    return opens.load();
}

// Whether bytes lie at offset, the size m had when opened: a file that goes
// on past its size has changed, or streams (a /proc file reports size 0).
// The probe asks for a few bytes, as some such files refuse a single one.
// 1 when there are, 0 when the file ends there, -1 with errno set.
static int bytes_beyond(const map_file &m, long long offset)
{
    char probe[64];
    long got = map_file_read_at(m, probe, sizeof probe, offset);
    return got < 0 ? -1 : got > 0;
}

long map_pieces::read(void *context, char *data, size_t size)
{
    map_pieces *p = static_cast<map_pieces *>(context);
    long long left = p->file->size - p->offset;
    if (left <= 0) {
        int beyond = bytes_beyond(*p->file, p->offset);
        p->changed = beyond > 0;
        return beyond == 0 ? 0 : -1;
    }
    size_t want = (unsigned long long)left < size ? (size_t)left : size;
    long got = map_file_read_at(*p->file, data, want > (1u << 30) ? (1u << 30) : (unsigned)want, p->offset);
    if (got == 0)
        p->changed = true;  // it ends before its size
    else if (got < 0 && errno == EBUSY)
        p->in_use = true;
    if (got <= 0)
        return -1;
    p->offset += got;
    return got;
}

int map_file_read(const map_file &m, std::string *text, const map_read_watch *watch)
{
    try {
        text->clear();
        if ((unsigned long long)m.size > text->max_size())
            throw std::length_error("larger than memory");  // a 32-bit process and a map past 4 GiB
        text->resize((size_t)m.size);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return MAP_FAILED;
    } catch (const std::length_error &) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    map_pieces pieces{&m, 0};
    size_t have = 0;
    for (;;) {
        size_t want = text->size() - have;
        if (watch && want > MAP_WATCHED_PIECE)
            want = MAP_WATCHED_PIECE;
        long got = map_pieces::read(&pieces, &(*text)[have], want);
        if (got < 0) {
            int error = errno;
            text->clear();
            errno = error;
            return map_pieces_failure(pieces);
        }
        if (got > 0 && watch && !watch->piece(watch->context, (size_t)got)) {
            text->clear();
            errno = ECANCELED;
            return MAP_FAILED;
        }
        if (got == 0)
            return MAP_OK;
        have += (size_t)got;
    }
}

int create_beside(const char *path, const char *tag, unsigned mode, std::string *created, int *fd)
{
    stops_held held;
    const std::string key = beside_key(path);
    if (!first_free_name(path, tag, key.c_str(), created, [fd, mode](const char *name) {
            *fd = open_new(name, mode);
            if (*fd < 0)
                return 0;
            // Locked at once, and still this name's file once locked: a
            // writer cleaning up in between took it for one left behind.
            if (lock_new_file(*fd) && still_named(name, *fd))
                return 1;
            close_descriptor(*fd);
            *fd = -1;
            errno = EEXIST;  // on to the next name
            return 0;
        }))
        return 0;
    track_name(*created);
    return 1;
}

int remove_beside(const std::string &name)
{
    int removed = unlink_file(name.c_str());
    int error = errno;
    forget_name(name.c_str());
    errno = error;
    return removed;
}

namespace {

// A folder's entries, collected by list_folder.
void collect_name(void *context, const char *name)
{
    static_cast<std::vector<std::string> *>(context)->push_back(name);
}

// The number of the backup called name of the file called base: 0 for
// "BASE.bak", N for "BASE.N.bak" (N from 1, no leading zero), -1 for any
// other name.
long backup_number(const std::string &name, const std::string &base)
{
    const std::string folded = same_name(name.c_str());
    if (folded.size() < base.size() + 4 || folded.compare(0, base.size(), base) != 0 ||
        folded.compare(folded.size() - 4, 4, ".bak") != 0)
        return -1;
    if (folded.size() == base.size() + 4)
        return 0;
    const size_t from = base.size() + 1, to = folded.size() - 4;
    if (folded[base.size()] != '.' || to <= from || to - from > 9 || folded[from] == '0')
        return -1;
    long number = 0;
    for (size_t i = from; i < to; i++) {
        if (folded[i] < '0' || folded[i] > '9')
            return -1;
        number = number * 10 + (folded[i] - '0');
    }
    return number;
}

std::string backup_called(const std::string &folder, const std::string &base, long number)
{
    return folder + base + (number == 0 ? std::string() : "." + std::to_string(number)) + ".bak";
}

// The newest backup of path's file: its number (-1 when there is none) and
// name. 0 with errno set when the folder cannot be listed.
int newest_backup(const char *path, long *number, std::string *name)
{
    const size_t folder_end = folder_length(path);
    const std::string folder(path, folder_end), base = path + folder_end;
    std::vector<std::string> names;
    if (!list_folder(folder.empty() ? "." : folder.c_str(), collect_name, &names))
        return 0;
    const std::string folded_base = same_name(base.c_str());
    *number = -1;
    for (const std::string &n : names) {
        long at = backup_number(n, folded_base);
        if (at > *number) {
            *number = at;
            *name = folder + n;  // as the folder spells it
        }
    }
    if (*number < 0)
        *name = backup_called(folder, base, 0);
    return 1;
}

// Reads size bytes at offset, however many calls it takes: 1, or 0.
int read_exactly(const map_file &m, char *data, size_t size, long long offset)
{
    while (size > 0) {
        long got = map_file_read_at(m, data, (unsigned)size, offset);
        if (got <= 0)
            return 0;
        data += got;
        size -= (size_t)got;
        offset += got;
    }
    return 1;
}

// Whether the file at other holds the bytes of m's file. From the end
// backwards: two states of one map differ where its path lies, at its end.
bool same_bytes(const map_file &m, const std::string &other)
{
    map_file b;
    if (open_map(other.c_str(), MAP_READ, &b) != MAP_OK)
        return false;
    bool same = b.size == m.size;
    const size_t piece = (size_t)1 << 20;
    std::unique_ptr<char[]> mine(same ? new (std::nothrow) char[piece] : nullptr);
    std::unique_ptr<char[]> theirs(same ? new (std::nothrow) char[piece] : nullptr);
    same = same && mine && theirs;
    for (long long at = m.size; same && at > 0;) {
        const size_t length = (unsigned long long)at < piece ? (size_t)at : piece;
        at -= (long long)length;
        same = read_exactly(m, mine.get(), length, at) && read_exactly(b, theirs.get(), length, at) &&
               std::memcmp(mine.get(), theirs.get(), length) == 0;
    }
    map_file_close(&b);
    return same;
}

} // namespace

int choose_backup(const char *path, const map_file *current, std::string *name)
{
    long newest;
    std::string newest_name;
    if (!newest_backup(path, &newest, &newest_name))
        return 0;
    if (newest >= 0 && current && same_bytes(*current, newest_name)) {
        *name = newest_name;
        return BACKUP_SAME;
    }
    const size_t folder_end = folder_length(path);
    *name = backup_called(std::string(path, folder_end), path + folder_end, newest + 1);
    return BACKUP_NEW;
}

int move_keeping_backup(const char *path, const char *new_path, std::string *backup, bool fresh)
{
    for (int attempt = 0; attempt < 8; attempt++) {
        if (move_into_place(path, new_path, fresh ? *backup : std::string()))
            return 1;
        if (errno != EEXIST || !fresh)
            return 0;
        // Another program took the backup's name meanwhile: the next one.
        if (!choose_backup(path, nullptr, backup))
            return 0;
    }
    errno = EEXIST;
    return 0;
}

void remove_left_behind(const char *path, map_file *m)
{
    const size_t folder_end = folder_length(path);
    const std::string folder(path, folder_end);
    std::vector<std::string> names;
    if (!list_folder(folder.empty() ? "." : folder.c_str(), collect_name, &names))
        return;
    // ".tessaline-<tag>-<key>-...": ours, for this file.
    static const char ours[] = ".tessaline-";
    const std::string key = "-" + beside_key(path) + "-";
    for (const std::string &n : names) {
        if (n.compare(0, sizeof ours - 1, ours) != 0)
            continue;
        size_t dash = n.find('-', sizeof ours - 1);
        if (dash != std::string::npos && n.compare(dash, key.size(), key) == 0)
            remove_if_left(folder + n);
    }
    long newest;
    std::string newest_name;
    if (m && newest_backup(path, &newest, &newest_name) && newest >= 0)
        drop_second_name(newest_name, m);
}

int copy_map_range(const map_file &m, size_t from, size_t to, int fd)
{
    if (!copy_inside_kernel(m, &from, to, fd))
        return 0;
    if (from == to)
        return 1;
    // Pieces of 1 MiB, on the heap: a small buffer touched again and again
    // costs less than the whole map held in memory.
    const unsigned piece = 1u << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[piece]);
    if (!buffer) {
        errno = ENOMEM;
        return 0;
    }
    while (from < to) {
        unsigned want = to - from < piece ? (unsigned)(to - from) : piece;
        long got = map_file_read_at(m, buffer.get(), want, (long long)from);
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // the map is shorter than it was when read
            return 0;
        }
        if (!write_descriptor(fd, buffer.get(), (size_t)got))
            return 0;
        from += (size_t)got;
    }
    return 1;
}

int write_descriptor(int fd, const char *data, size_t size)
{
    while (size > 0) {
        unsigned chunk = size > (1u << 30) ? (1u << 30) : (unsigned)size;
        long done = write_some(fd, data, chunk);
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return 0;
        }
        data += done;
        size -= (size_t)done;
    }
    return 1;
}

const char *system_reason(int error)
{
    return std::strerror(error);
}
