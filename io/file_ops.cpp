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
#include <string>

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

// The one loop over the short names beside path,
// "<folder>/.tessaline-<tag>-<pid>-<n>": make(name) either takes a name
// (1), finds it taken (0 with errno EEXIST: the next one is tried) or fails.

// --- The door ---

static std::atomic<unsigned long> opens{0};

int map_file_open(const char *path, map_access access, map_file *m)
{
    opens++;
    return open_map(path, access, m);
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
    if (!first_free_name(path, tag, created, [fd, mode](const char *name) {
            *fd = open_new(name, mode);
            return *fd >= 0;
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
