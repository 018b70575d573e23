#include "mapfile/replace.h"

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

static int file_identity(const char *path, long long *size, long long *mtime)
{
#ifdef _WIN32
    struct _stati64 st;
    if (_stati64(path, &st) != 0)
        return 0;
#else
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
#endif
    *size = (long long)st.st_size;
#ifdef _WIN32
    *mtime = (long long)st.st_mtime;
#else
    *mtime = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return 1;
}

// The whole file, mapped where the platform can (a large map is then never
// copied), else read into copy. 0 with errno set.
static int load_map(const char *path, hp_replace_plan *plan)
{
#ifndef _WIN32
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return 0;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (m != MAP_FAILED) {
            close(fd);
            plan->mapping = m;
            plan->data = static_cast<const char *>(m);
            plan->size = (size_t)st.st_size;
            return 1;
        }
    }
    close(fd);
#endif
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    plan->copy.clear();
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        plan->copy.append(buffer, got);
    int failed = std::ferror(f);
    int error = errno;
    std::fclose(f);
    if (failed) {
        errno = error ? error : EIO;
        return 0;
    }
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
}

// Loads the map and hands its entities to visitor, one at a time: nothing
// but the map's own bytes grows with its size.
static int read_map(const char *path, hp_replace_plan *plan, map_visitor &visitor)
{
    if (!load_map(path, plan)) {
        int error = errno;
        std::perror("file error");
        report(error == EACCES || error == EPERM ? "Access denied for opening file for reading (%d)\n\n%s"
                                                 : "Error opening file for reading (%d)\n\n%s",
               error, path);
        return 0;
    }
    std::string problem;
    if (!map_scan(plan->data, plan->size, visitor, &problem)) {
        report("The file cannot be read as a map: %s\n\n%s", problem.c_str(), path);
        return 0;
    }
    return 1;
}

int hp_read_map_corners(const char *path, int32_t corners[4])
{
    hp_replace_plan map;
    map_corner_finder finder;
    if (!read_map(path, &map, finder))
        return 0;
    std::string problem;
    int found = finder.result(corners, &problem);
    if (found < 0) {
        report("The map's minimap corners cannot be used: %s\n\n%s", problem.c_str(), path);
        return 0;
    }
    if (found != 2) {
        report("Found %d minimap corners in the map, 2 are needed (\"script_origin\" entities whose "
               "\"targetname\" is \"minimap_corner\").\n\n%s",
               found, path);
        return 0;
    }
    return 1;
}

int hp_plan_replace(const char *path, hp_replace_plan *plan)
{
    map_path_finder finder;
    if (!file_identity(path, &plan->file_size, &plan->mtime)) {
        int error = errno;
        std::perror("file error");
        char message[MESSAGE_SIZE];
        hp_format_missing_map(message, sizeof message, path, error);
        hp_report(message);
        return 0;
    }
    if (!read_map(path, plan, finder))
        return 0;
    std::string problem;
    if (!finder.finish(plan->data, plan->size, &plan->removal, &problem)) {
        report("The map holds a helicopter path that this tool did not write: %s. Nothing was changed.\n\n%s",
               problem.c_str(), path);
        return 0;
    }
    plan->added = 0;
    for (const hp_node &n : nodes)
        plan->added += n.used == 1;
    return 1;
}

// --- Writing ---

namespace {

struct temp_file {
    std::string path;
    int fd = -1;
};

} // namespace

#ifdef _WIN32
static int close_fd(int fd) { return _close(fd); }
#else
static int close_fd(int fd) { return close(fd); }
#endif

// Creates a new file beside path, exclusively, so that no other file is
// ever overwritten by it. 0 with errno set.
static int create_temp(const char *path, const char *tag, temp_file *t)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[64];
        std::snprintf(name, sizeof name, ".%s-%ld-%d", tag, (long)std::time(nullptr), attempt);
        t->path = std::string(path) + name;
#ifdef _WIN32
        t->fd = _open(t->path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        t->fd = open(t->path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
        if (t->fd >= 0)
            return 1;
        if (errno != EEXIST)
            return 0;
    }
    errno = EEXIST;
    return 0;
}

// Writes all of data; 0 with errno set.
static int write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        unsigned chunk = size > (1u << 30) ? (1u << 30) : (unsigned)size;
#ifdef _WIN32
        int done = _write(fd, data, chunk);
#else
        ssize_t done = write(fd, data, chunk);
        if (done < 0 && errno == EINTR)
            continue;
#endif
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return 0;
        }
        data += done;
        size -= (size_t)done;
    }
    return 1;
}

static int write_to_fd(void *context, const char *data, size_t size)
{
    return write_all(*static_cast<int *>(context), data, size);
}

// Bytes [from, to) of the map into the new one: copied inside the kernel
// where it can (as cp does), else written from the mapping.
static int copy_range(const hp_replace_plan &plan, int source, int fd, size_t from, size_t to)
{
#if defined(__linux__)
    if (source >= 0) {
        off_t offset = (off_t)from;
        size_t left = to - from;
        while (left > 0) {
            ssize_t done = copy_file_range(source, &offset, fd, nullptr, left, 0);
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
    }
#else
    (void)source;
#endif
    return write_all(fd, plan.data + from, to - from);
}

static int sync_fd(int fd)
{
#ifdef _WIN32
    if (!FlushFileBuffers((HANDLE)_get_osfhandle(fd))) {
        errno = EIO;
        return 0;
    }
    return 1;
#else
    return fsync(fd) == 0;
#endif
}

static int write_new_map(const char *path, const hp_replace_plan &plan, int fd)
{
#if defined(__linux__)
    int source = open(path, O_RDONLY | O_CLOEXEC);
#else
    (void)path;
    int source = -1;
#endif
    int ok = 1;
    size_t pos = 0;
    for (const auto &r : plan.removal.ranges) {
        ok = ok && copy_range(plan, source, fd, pos, r.first);
        pos = r.second;
    }
    ok = ok && copy_range(plan, source, fd, pos, plan.size);
    int error = errno;
    if (source >= 0)
        close_fd(source);
    errno = error;
    return ok && hp_emit_append(write_to_fd, &fd) && sync_fd(fd);
}

#ifndef _WIN32
// Makes the renames in a folder durable.
static void sync_folder(const char *path)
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
#endif

// Moves the new map into place, keeping the previous one as backup when one
// is named. On failure (errno set) nothing has moved; *kept_as names where the
// previous map went if it could not be given the backup name.
static int swap_in(const char *path, const char *new_path, const std::string &backup, std::string *kept_as)
{
#ifdef _WIN32
    if (backup.empty())
        return MoveFileExA(new_path, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) || (errno = EACCES, 0);
    // The previous map goes to a fresh name first, so an older backup stays
    // until the new map is in place.
    temp_file old_copy;
    if (!create_temp(path, "tessaline-old", &old_copy))
        return 0;
    close_fd(old_copy.fd);
    if (!ReplaceFileA(path, new_path, old_copy.path.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)  // the map went to old_copy: bring it back
            MoveFileExA(old_copy.path.c_str(), path, MOVEFILE_WRITE_THROUGH);
        DeleteFileA(old_copy.path.c_str());
        errno = code == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return 0;
    }
    if (!MoveFileExA(old_copy.path.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        *kept_as = old_copy.path;
    return 1;
#else
    if (backup.empty()) {
        if (rename(new_path, path) != 0)
            return 0;
        sync_folder(path);
        return 1;
    }
    // A second name for the previous map, then the new map over the old
    // name (one step), then the second name over an older backup.
    std::string old_copy;
    for (int attempt = 0;; attempt++) {
        char name[64];
        std::snprintf(name, sizeof name, ".tessaline-old-%ld-%d", (long)std::time(nullptr), attempt);
        old_copy = std::string(path) + name;
        if (link(path, old_copy.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return 0;
    }
    if (rename(new_path, path) != 0) {
        int error = errno;
        unlink(old_copy.c_str());
        errno = error;
        return 0;
    }
    if (rename(old_copy.c_str(), backup.c_str()) != 0)
        *kept_as = old_copy;
    sync_folder(path);
    return 1;
#endif
}

int hp_write_replace(const char *path, const hp_replace_plan &plan, int keep_backup)
{
    temp_file t;
    if (!create_temp(path, "tessaline-new", &t)) {
        int error = errno;
        std::perror("file error");
        report(error == EACCES || error == EPERM
                   ? "Access denied for creating a file beside the map (%d)\n\n%s\n\nThe map file was left as it was."
                   : "Error creating a file beside the map (%d)\n\n%s\n\nThe map file was left as it was.",
               error, path);
        return 0;
    }
#ifndef _WIN32
    // The new map keeps the old one's permissions.
    struct stat st;
    if (stat(path, &st) == 0)
        fchmod(t.fd, st.st_mode & 07777);
#endif
    errno = 0;
    int ok = write_new_map(path, plan, t.fd);
    int error = errno ? errno : EIO;
    if (close_fd(t.fd) != 0 && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (!ok) {
        std::remove(t.path.c_str());
        errno = error;
        std::perror("file error");
        report("Error writing file (%d)\n\n%s\n\nThe map file was left as it was.", error, path);
        return 0;
    }

    long long size, mtime;
    if (!file_identity(path, &size, &mtime) || size != plan.file_size || mtime != plan.mtime) {
        std::remove(t.path.c_str());
        report("The map file changed while the path was being replaced. Nothing was written; please try "
               "again.\n\n%s",
               path);
        return 0;
    }

    std::string kept_as;
    std::string backup = keep_backup ? std::string(path) + ".bak" : std::string();
    if (!swap_in(path, t.path.c_str(), backup, &kept_as)) {
        error = errno;
        std::remove(t.path.c_str());
        errno = error;
        std::perror("file error");
        report("Error replacing file (%d)\n\n%s\n\nThe map file was left as it was.", error, path);
        return 0;
    }
    if (!kept_as.empty()) {
        report("The path was replaced, but the previous map could not be kept as\n%s\nIt is kept as\n%s",
               backup.c_str(), kept_as.c_str());
    }
    return 1;
}
