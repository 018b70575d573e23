// The file operations on Linux and other POSIX systems: descriptors, the
// lock, link and rename for the move that keeps a backup, the signals that
// stop a write. The shared part is file_ops.cpp.
#ifndef _WIN32

#include "io/file_ops.h"

#include "io/file_ops_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace io_platform;

const char io_platform::separators[] = "/";

std::string io_platform::same_name(const char *name)
{
    return name;
}

// The lock every build sees, on the whole file however far it grows: an
// open file description lock (fcntl's F_OFD_SETLK). Wine keeps a Windows
// program's LockFileEx as a POSIX record lock that the wineserver holds on
// the same file, and the two kinds exclude each other; a descriptor only
// read from takes the shared kind. 1 held; 0 another process holds it
// (errno EWOULDBLOCK); -1 with errno set where the file system has no
// locks. Where the system has no such lock, flock, which only native
// programs see.
static int lock_whole(int fd, bool exclusive)
{
#ifdef F_OFD_SETLK
    struct flock whole = {};
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return 1;
    if (errno == EAGAIN || errno == EACCES) {
        errno = EWOULDBLOCK;
        return 0;
    }
    if (errno != EINVAL)
        return -1;
#endif
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

int io_platform::open_map(const char *path, map_access access, map_file *m)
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
            int locked = lock_whole(fd, access == MAP_WRITE_LOCK);
            if (locked <= 0) {
                int error = errno;
                close(fd);
                errno = error;
                return locked == 0 ? MAP_IN_USE : MAP_FAILED;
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
    return lock_whole(fd, true) == 1;
}

int io_platform::lock_new_file(int fd)
{
    return lock_whole(fd, true) != 0;
}

int io_platform::still_named(const char *name, int fd)
{
    struct stat named, held;
    return stat(name, &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

void io_platform::remove_if_left(const std::string &name)
{
    int fd = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    // Held by a living writer, or no lock to tell: it stays.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_whole(fd, true) == 1 && still_named(name.c_str(), fd))
        unlink(name.c_str());
    close(fd);
}

void io_platform::drop_second_name(const std::string &backup, map_file *m)
{
    struct stat st;
    if (lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (unsigned long long)st.st_dev == m->id[0] &&
        (unsigned long long)st.st_ino == m->id[1] && unlink(backup.c_str()) == 0 && m->links > 1)
        m->links--;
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
    if (real) {
        std::string target = real;
        std::free(real);
        return target;
    }
    // A dangling link: follow it by hand to the name where nothing is yet.
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::vector<char> named((size_t)(st.st_size > 0 ? st.st_size : 4095) + 1);
        ssize_t length = readlink(at.c_str(), named.data(), named.size());
        if (length <= 0 || (size_t)length >= named.size())
            return path;
        std::string next(named.data(), (size_t)length);
        if (next[0] != '/')
            next = at.substr(0, folder_length(at.c_str())) + next;
        at = next;
    }
    return path;  // a loop of links: the write that follows says so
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
int io_platform::copy_inside_kernel(const map_file &m, size_t *from, size_t to, int fd)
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

int move_into_place(const char *path, const char *new_path, const std::string &backup)
{
    if (!backup.empty()) {
        // The backup is a second name of the previous map, taken only where
        // nothing has that name: a backup is never written over. A stop
        // before the move takes the second name away again; a writer killed
        // in between leaves a backup that is the map itself, which the next
        // write removes (drop_second_name).
        stops_held held;
        if (link(path, backup.c_str()) != 0)
            return 0;
        track_name(backup);
    }
    if (!move_over(new_path, path)) {
        int error = errno;
        if (!backup.empty())
            remove_beside(backup);
        errno = error;
        return 0;
    }
    if (!backup.empty())
        forget_name(backup.c_str());
    sync_folder_of(path);
    return 1;
}

int io_platform::open_new(const char *path, unsigned mode)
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

void io_platform::unlink_now(const char *name) { unlink(name); }
int io_platform::unlink_file(const char *name) { return unlink(name) == 0; }

int io_platform::current_process() { return (int)getpid(); }
long io_platform::write_some(int fd, const char *data, unsigned size)
{
    ssize_t done;
    do
        done = write(fd, data, size);
    while (done < 0 && errno == EINTR);
    return (long)done;
}
int close_descriptor(int fd) { return close(fd) == 0; }

// --- Folders and names ---

int path_taken(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

int io_platform::file_mode(const char *path, unsigned *mode)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    *mode = (unsigned)st.st_mode;
    return 1;
}

bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string path_key(std::string path)
{
    return path;
}

void binary_output(std::FILE *)
{
}

std::string full_path(const char *path)
{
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
}

int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context)
{
    DIR *d = opendir(path);
    if (!d)
        return 0;
    while (struct dirent *entry = readdir(d))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            fn(context, entry->d_name);
    closedir(d);
    return 1;
}

#endif // _WIN32
