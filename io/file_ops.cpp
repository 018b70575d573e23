// Platform sections for the door and the writers: the map opened through
// one handle after its kind is known, read no further than its size, the
// lock, the cut that takes a failed append back out of the map, and the new
// file beside it. Nothing here reports; failures come back as results with
// errno set.
#include "io/file_ops.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <string>
#include <vector>
#include <sys/stat.h>

static int current_process();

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

static void install_stop_handlers();
static void unlink_now(const char *name);

// While a file is made and tracked, stops wait (stops_held): none may end
// the process between the two and leave the file behind. On this thread
// the stops are held back (where signals can be); a handler running on
// another thread (a worker, or Windows' own handler thread) waits until
// making is 0.
static std::atomic<int> making{0};

// Called by the handlers: nothing but atomics and the system's unlink.
static void remove_on_stop()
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

static void track_name(const std::string &name)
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
static void forget_name(const char *name)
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
template <class Make>
static int first_free_name(const char *path, const char *tag, std::string *name, Make make)
{
#ifdef _WIN32
    const char *separators = "/\\:";
#else
    const char *separators = "/";
#endif
    std::string folder = path;
    size_t slash = folder.find_last_of(separators);
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; attempt++) {
        char short_name[64];
        std::snprintf(short_name, sizeof short_name, ".tessaline-%s-%d-%d", tag, current_process(), attempt);
        *name = folder + short_name;
        if (make(name->c_str()))
            return 1;
        if (errno != EEXIST)
            return 0;
    }
    errno = EEXIST;
    return 0;
}

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

static int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EIO;
    }
}

static bool in_use_code(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

static int whole_file_lock(HANDLE h)
{
    OVERLAPPED at = {};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

// What the system answers for a name that is a device or a pipe, not a file
// (Wine answers so for a Unix pipe or device, Windows for "\\.\NUL").
static bool no_file_code(DWORD code)
{
    return code == ERROR_INVALID_PARAMETER || code == ERROR_BAD_DEV_TYPE || code == ERROR_INVALID_FUNCTION ||
           code == ERROR_NOT_SUPPORTED || code == ERROR_PIPE_BUSY || code == ERROR_BAD_PIPE;
}

// The map_status of the last call's failure, errno set for MAP_FAILED.
static int last_failure()
{
    DWORD code = GetLastError();
    if (in_use_code(code))
        return MAP_IN_USE;
    if (no_file_code(code))
        return MAP_NOT_REGULAR;
    errno = errno_of(code);
    return MAP_FAILED;
}

static int open_map(const char *path, map_access access, map_file *m)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return last_failure();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return MAP_FAILED;
    }
    DWORD rights = GENERIC_READ | (access == MAP_WRITE_LOCK ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_failure();
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return MAP_NOT_REGULAR;
    }
    if (access != MAP_READ && !whole_file_lock(h)) {
        int failure = last_failure();
        CloseHandle(h);
        return failure;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        errno = errno_of(GetLastError());
        CloseHandle(h);
        return MAP_FAILED;
    }
    int fd = _open_osfhandle((intptr_t)h, (access == MAP_WRITE_LOCK ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return MAP_FAILED;
    }
    m->fd = fd;
    m->size = ((long long)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    m->mtime = ((long long)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
    m->links = info.nNumberOfLinks;
    m->read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    m->foreign = false;
    m->id[0] = info.dwVolumeSerialNumber;
    m->id[1] = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return MAP_OK;
}

void map_file_close(map_file *m)
{
    if (m->fd >= 0)
        _close(m->fd);  // frees the lock with the handle
    m->fd = -1;
}

int map_file_unchanged(const char *path, const map_file &m)
{
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    int ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return 0;
    long long size = ((long long)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    long long mtime = ((long long)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
    unsigned long long index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return size == m.size && mtime == m.mtime && info.dwVolumeSerialNumber == m.id[0] && index == m.id[1];
}

int lock_descriptor(int fd)
{
    return whole_file_lock((HANDLE)_get_osfhandle(fd));
}

void copy_mode_and_owner(int, const map_file &) {}

int seek_descriptor_end(int fd)
{
    return _lseeki64(fd, 0, SEEK_END) >= 0;
}

int cut_descriptor(int fd, long long length)
{
    errno = _chsize_s(fd, length);
    return errno == 0;
}

std::string final_target(const char *path)
{
    return path;
}

std::string link_target(const char *path)
{
    return path;
}

int move_over(const char *from, const char *to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        forget_name(from);
        return 1;
    }
    errno = errno_of(GetLastError());
    return 0;
}

int sync_descriptor(int fd)
{
    if (!FlushFileBuffers((HANDLE)_get_osfhandle(fd))) {
        errno = errno_of(GetLastError());
        return 0;
    }
    return 1;
}

void sync_folder_of(const char *) {}

long map_file_read_at(const map_file &m, char *data, unsigned size, long long offset)
{
    // The offset goes with the read, so two threads may read one handle.
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)((unsigned long long)offset >> 32);
    DWORD got = 0;
    if (!ReadFile((HANDLE)_get_osfhandle(m.fd), data, size, &got, &at)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        // Another program's lock on the bytes (a writer, the level editor).
        errno = in_use_code(code) ? EBUSY : errno_of(code);
        return -1;
    }
    return (long)got;
}

void begin_writeback(int, long long, long long) {}

int close_before_move(int *fd, map_file *m)
{
    int closed = *fd < 0 || close_descriptor(*fd);
    *fd = -1;
    map_file_close(m);
    return closed;
}

int move_into_place(const char *path, const char *new_path, const std::string &backup, std::string *kept_as)
{
    if (backup.empty())
        return move_over(new_path, path);
    // The previous map goes to a fresh name first, so an older backup stays
    // until the new map is in place.
    std::string old_copy;
    int fd;
    if (!create_beside(path, "old", BESIDE_PRIVATE, &old_copy, &fd))
        return 0;
    close_descriptor(fd);
    {
        // old_copy is about to hold the map: a stop waits until it is
        // either back or no longer removed by a stop.
        stops_held held;
        if (!ReplaceFileA(path, new_path, old_copy.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
            DWORD code = GetLastError();
            // The map went to old_copy: bring it back, and where that fails
            // leave it there rather than remove it.
            if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || move_over(old_copy.c_str(), path))
                remove_beside(old_copy);
            else
                forget_name(old_copy.c_str());
            errno = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_SHARING_VIOLATION ? EBUSY : EIO;
            return 0;
        }
        // The new map is in place, and old_copy holds the previous one.
        forget_name(new_path);
        forget_name(old_copy.c_str());
    }
    if (!move_over(old_copy.c_str(), backup.c_str()))
        *kept_as = old_copy;
    return 1;
}

// Shared for deleting too: a stop removes the name while the file is still
// open (the file goes with the last handle).
static int open_new(const char *path, unsigned)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileA(path);
        errno = EMFILE;
    }
    return fd;
}

static BOOL WINAPI on_console_stop(DWORD)
{
    remove_on_stop();
    return FALSE;  // on to the system's own handler, which ends the process
}

static void install_stop_handlers()
{
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true))
        SetConsoleCtrlHandler(on_console_stop, TRUE);
}

// The handler runs on a thread of its own, and waits for making; it is
// installed here too, or the system's own would end the process at once.
stops_held::stops_held()
{
    install_stop_handlers();
    making++;
}

stops_held::~stops_held() { making--; }

static void unlink_now(const char *name) { DeleteFileA(name); }
static int unlink_file(const char *name)
{
    if (DeleteFileA(name))
        return 1;
    errno = errno_of(GetLastError());
    return 0;
}

static int current_process() { return (int)_getpid(); }
static int write_some(int fd, const char *data, unsigned size) { return _write(fd, data, size); }
int close_descriptor(int fd) { return _close(fd) == 0; }

#else
#include <cstdlib>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

static int open_map(const char *path, map_access access, map_file *m)
{
    // Judged before the open: opening a device can act on it, and a pipe
    // without a writer would wait.
    struct stat st;
    for (int attempt = 0; attempt < 8; attempt++) {
        if (stat(path, &st) != 0)
            return MAP_FAILED;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return MAP_FAILED;
        }
        if (!S_ISREG(st.st_mode))
            return MAP_NOT_REGULAR;
        int flags = (access == MAP_WRITE_LOCK ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = open(path, flags);
        if (fd < 0)
            return MAP_FAILED;
        // The name may have been swapped for a pipe or a device since stat.
        struct stat held;
        if (fstat(fd, &held) != 0) {
            int error = errno;
            close(fd);
            errno = error;
            return MAP_FAILED;
        }
        if (!S_ISREG(held.st_mode)) {
            close(fd);
            return S_ISDIR(held.st_mode) ? (errno = EISDIR, MAP_FAILED) : MAP_NOT_REGULAR;
        }
        fcntl(fd, F_SETFL, 0);  // O_NONBLOCK off (no other status flag was asked for)
        if (access != MAP_READ) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                int error = errno;
                close(fd);
                errno = error;
                return error == EWOULDBLOCK ? MAP_IN_USE : MAP_FAILED;
            }
            // Another writer may have moved a new map over the name while
            // this one waited for the lock: then the lock is on a file that
            // is no longer the map. Start again on the file the name has now.
            struct stat now;
            if (stat(path, &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
                close(fd);
                continue;
            }
        }
        m->fd = fd;
        m->size = (long long)held.st_size;
        m->mtime = (long long)held.st_mtim.tv_sec * 1000000000 + held.st_mtim.tv_nsec;
        m->links = (unsigned long)held.st_nlink;
        m->read_only = (held.st_mode & 0222) == 0;
        m->foreign = held.st_uid != geteuid() && geteuid() != 0;
        m->mode = (unsigned)(held.st_mode & 07777);
        m->owner = (long)held.st_uid;
        m->group = (long)held.st_gid;
        m->id[0] = (unsigned long long)held.st_dev;
        m->id[1] = (unsigned long long)held.st_ino;
        return MAP_OK;
    }
    return MAP_IN_USE;  // the name kept moving to new files: another writer is busy
}

void map_file_close(map_file *m)
{
    if (m->fd >= 0)
        close(m->fd);  // frees the lock with the descriptor
    m->fd = -1;
}

int map_file_unchanged(const char *path, const map_file &m)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    long long mtime = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return (unsigned long long)st.st_dev == m.id[0] && (unsigned long long)st.st_ino == m.id[1] &&
           (long long)st.st_size == m.size && mtime == m.mtime;
}

int seek_descriptor_end(int fd)
{
    return lseek(fd, 0, SEEK_END) >= 0;
}

int cut_descriptor(int fd, long long length)
{
    return ftruncate(fd, (off_t)length) == 0;
}

int lock_descriptor(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void copy_mode_and_owner(int fd, const map_file &model)
{
    // The owner first: changing it may clear set-id bits that the mode then restores.
    if (model.owner >= 0 && fchown(fd, (uid_t)model.owner, (gid_t)model.group) != 0)
        (void)!fchown(fd, (uid_t)-1, (gid_t)model.group);  // at least the group, where we belong to it
    fchmod(fd, (mode_t)model.mode);
}

std::string final_target(const char *path)
{
    char *real = realpath(path, nullptr);
    if (!real)
        return path;
    std::string target = real;
    std::free(real);
    return target;
}

std::string link_target(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? final_target(path) : std::string(path);
}

int move_over(const char *from, const char *to)
{
    if (rename(from, to) != 0)
        return 0;
    forget_name(from);
    return 1;
}

int sync_descriptor(int fd)
{
    return fsync(fd) == 0;
}

void sync_folder_of(const char *path)
{
    std::string folder = path;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

long map_file_read_at(const map_file &m, char *data, unsigned size, long long offset)
{
    ssize_t done;
    do
        done = pread(m.fd, data, size, (off_t)offset);
    while (done < 0 && errno == EINTR);
    return (long)done;
}

void begin_writeback(int fd, long long from, long long length)
{
#if defined(__linux__)
    sync_file_range(fd, (off_t)from, (off_t)length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)length;
#endif
}

// The kernel's own copy between the files, as cp makes it: the map's pages
// never enter this process. 1 with *from moved past what it copied (all of
// it, or nothing where these files do not allow it), or 0 with errno set.
static int copy_inside_kernel(const map_file &m, size_t *from, size_t to, int fd)
{
#if defined(__linux__)
    off_t offset = (off_t)*from;
    while (*from < to) {
        ssize_t done = copy_file_range(m.fd, &offset, fd, nullptr, to - *from, 0);
        if (done > 0) {
            *from += (size_t)done;
            continue;
        }
        if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return 1;  // not for these files: the rest goes through this process
        if (done == 0)
            errno = EIO;  // the map is shorter than it was when read
        return 0;
    }
#else
    (void)m, (void)from, (void)to, (void)fd;
#endif
    return 1;
}

int close_before_move(int *, map_file *)
{
    return 1;
}

int move_into_place(const char *path, const char *new_path, const std::string &backup, std::string *kept_as)
{
    if (backup.empty()) {
        if (!move_over(new_path, path))
            return 0;
        sync_folder_of(path);
        return 1;
    }
    // A second name for the previous map, then the new map over the old
    // name (one step), then the second name over an older backup.
    std::string old_copy;
    {
        stops_held held;
        if (!first_free_name(path, "old", &old_copy, [path](const char *name) { return link(path, name) == 0; }))
            return 0;
        track_name(old_copy);  // a stop before the move takes the second name away again
    }
    if (!move_over(new_path, path)) {
        int error = errno;
        remove_beside(old_copy);
        errno = error;
        return 0;
    }
    forget_name(old_copy.c_str());  // now it holds the previous map, until it is the backup
    if (!move_over(old_copy.c_str(), backup.c_str()))
        *kept_as = old_copy;
    else
        unlink(old_copy.c_str());  // a backup that was a link to the map left this name in place
    sync_folder_of(path);
    return 1;
}

static int open_new(const char *path, unsigned mode)
{
    return open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, (mode_t)mode);
}

// Removes the names, then ends the process by the signal's own default
// action, so that its parent learns how it ended.
static void on_stop(int signal_number)
{
    remove_on_stop();
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(signal_number, &by_default, nullptr);
    raise(signal_number);  // blocked until the handler returns, then delivered
}

static void install_stop_handlers()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    const int stops[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction on = {};
    on.sa_handler = on_stop;
    sigemptyset(&on.sa_mask);
    for (int stop : stops)
        sigaddset(&on.sa_mask, stop);
    on.sa_flags = SA_RESTART;
    for (int stop : stops) {
        // Only over the default: an ignored signal (nohup, a background
        // job) stays ignored, and a handler someone else set stays theirs.
        struct sigaction before;
        if (sigaction(stop, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler == SIG_DFL)
            sigaction(stop, &on, nullptr);
    }
}

// Installed here too: a stop that comes to another thread meanwhile (the
// held one is blocked only in this thread) would else end the process at
// once by the default action; the handler waits for making instead.
stops_held::stops_held()
{
    install_stop_handlers();
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    making++;
}

stops_held::~stops_held()
{
    making--;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

static void unlink_now(const char *name) { unlink(name); }
static int unlink_file(const char *name) { return unlink(name) == 0; }

static int current_process() { return (int)getpid(); }
static long write_some(int fd, const char *data, unsigned size)
{
    ssize_t done;
    do
        done = write(fd, data, size);
    while (done < 0 && errno == EINTR);
    return (long)done;
}
int close_descriptor(int fd) { return close(fd) == 0; }
#endif

// --- Shared by both platforms ---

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

#ifdef _WIN32
static int copy_inside_kernel(const map_file &, size_t *, size_t, int)
{
    return 1;
}
#endif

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

// --- Folders, for finding the maps a level places ---

#ifndef _WIN32
#include <dirent.h>
#endif

int path_taken(const char *path)
{
#ifdef _WIN32
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path, &st) == 0;
#endif
}

int path_kind(const char *path)
{
#ifdef _WIN32
    struct _stati64 st;
    if (_stati64(path, &st) != 0)
        return PATH_NONE;
#else
    struct stat st;
    if (stat(path, &st) != 0)
        return PATH_NONE;
#endif
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return PATH_FILE;
    case S_IFDIR: return PATH_FOLDER;
    default: return PATH_OTHER;
    }
}

bool same_file(const char *a, const char *b)
{
#ifdef _WIN32
    char full_a[MAX_PATH * 4], full_b[MAX_PATH * 4];
    DWORD na = GetFullPathNameA(a, sizeof full_a, full_a, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof full_b, full_b, nullptr);
    if (na == 0 || nb == 0 || na >= sizeof full_a || nb >= sizeof full_b)
        return false;
    return path_key(full_a) == path_key(full_b);
#else
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

std::string path_key(std::string path)
{
#ifdef _WIN32
    for (char &c : path)
        c = c == '\\' ? '/' : (char)std::tolower((unsigned char)c);
#endif
    return path;
}

void binary_output(std::FILE *stream)
{
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

std::string full_path(const char *path)
{
#ifdef _WIN32
    // The system's own rules: drive letters, shares, either slash.
    DWORD size = GetFullPathNameA(path, 0, NULL, NULL);
    if (size == 0)
        return std::string();
    std::string full(size, '\0');
    DWORD length = GetFullPathNameA(path, size, &full[0], NULL);
    if (length == 0 || length >= size)
        return std::string();
    full.resize(length);
    return full;
#else
    std::string joined;
    if (path[0] != '/') {
        std::unique_ptr<char, void (*)(void *)> here(getcwd(nullptr, 0), std::free);
        if (!here)
            return std::string();
        joined = here.get();
        joined += '/';
    }
    joined += path;
    std::vector<std::string> names;
    for (size_t i = 0; i < joined.size();) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos)
            j = joined.size();
        std::string name = joined.substr(i, j - i);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        i = j + 1;
    }
    std::string full;
    for (const std::string &name : names)
        full += "/" + name;
    return full.empty() ? "/" : full;
#endif
}

int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context)
{
#ifdef _WIN32
    std::string pattern = std::string(path) + "\\*";
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
            fn(context, found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return 1;
#else
    DIR *d = opendir(path);
    if (!d)
        return 0;
    while (struct dirent *entry = readdir(d))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            fn(context, entry->d_name);
    closedir(d);
    return 1;
#endif
}
