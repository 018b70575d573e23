// The file operations on Windows (and under Wine): handles opened with the
// sharing every other program may keep, LockFileEx for the lock,
// ReplaceFile for the move that keeps a backup. The shared part is
// file_ops.cpp.
#ifdef _WIN32

#include "io/file_ops.h"

#include "io/file_ops_platform.h"
#include "io/name_fold.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

using namespace io_platform;

const char io_platform::separators[] = "/\\:";

std::string io_platform::same_name(const char *name)
{
    return fold_name(name);
}

static int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    // Another program holds the file (without letting it be moved, say).
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_UNABLE_TO_REMOVE_REPLACED: return EBUSY;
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

int io_platform::open_map(const char *path, map_access access, map_file *m)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return last_failure();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return MAP_FAILED;
    }
    // No delete access: other programs may go on opening the map as they
    // share it. One that holds it without letting it be moved makes the
    // move fail (EBUSY), which the writers tell as "in use".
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

int io_platform::lock_new_file(int fd)
{
    return whole_file_lock((HANDLE)_get_osfhandle(fd)) || !in_use_code(GetLastError());
}

// The volume and file number of an open handle: 1, or 0.
static int file_number(HANDLE h, unsigned long long number[2])
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return 0;
    number[0] = info.dwVolumeSerialNumber;
    number[1] = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return 1;
}

int io_platform::still_named(const char *name, int fd)
{
    HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return 0;
    unsigned long long a[2], b[2];
    int same = file_number(named, a) && file_number((HANDLE)_get_osfhandle(fd), b) && a[0] == b[0] && a[1] == b[1];
    CloseHandle(named);
    return same;
}

void io_platform::remove_if_left(const std::string &name)
{
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    // Held by a living writer (of either build, under Wine): it stays.
    // Deleted through this handle, so that it is the file found unheld.
    if (GetFileType(h) == FILE_TYPE_DISK && whole_file_lock(h)) {
        FILE_DISPOSITION_INFO gone = {TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
}

// The Windows writers never give the map a second name.
void io_platform::drop_second_name(const std::string &, map_file *) {}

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
    // The system's full path takes the dots and spaces off the name's end;
    // the folder's own entry gives the name's case.
    std::string full = full_path(path);
    if (full.empty() || full.find_first_of("*?") != std::string::npos)
        return path;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(full.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return full;
    FindClose(h);
    return full.substr(0, folder_length(full.c_str())) + found.cFileName;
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

int move_into_place(const char *path, const char *new_path, const std::string &backup)
{
    if (backup.empty()) {
        if (move_over(new_path, path))
            return 1;
        // Wine refuses a move over a file that another program holds
        // without letting it be moved as it refuses a permission: tell them
        // apart by asking for that very right.
        int error = errno;
        HANDLE h = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        errno = h == INVALID_HANDLE_VALUE && in_use_code(GetLastError()) ? EBUSY : error;
        return 0;
    }
    // The previous map goes straight to the backup's name, which nothing
    // may have: ReplaceFile would write over it.
    if (GetFileAttributesA(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
        errno = EEXIST;
        return 0;
    }
    // The map is under the backup's name for a moment where the move fails
    // half-way: a stop waits until it is back.
    stops_held held;
    if (!ReplaceFileA(path, new_path, backup.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            MoveFileExA(backup.c_str(), path, MOVEFILE_WRITE_THROUGH);
        errno = errno_of(code);
        return 0;
    }
    forget_name(new_path);
    return 1;
}

// Shared for deleting too: a stop removes the name while the file is still
// open (the file goes with the last handle).
int io_platform::open_new(const char *path, unsigned)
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

void io_platform::unlink_now(const char *name) { DeleteFileA(name); }
int io_platform::unlink_file(const char *name)
{
    if (DeleteFileA(name))
        return 1;
    errno = errno_of(GetLastError());
    return 0;
}

int io_platform::current_process() { return (int)_getpid(); }
long io_platform::write_some(int fd, const char *data, unsigned size) { return _write(fd, data, size); }
int close_descriptor(int fd) { return _close(fd) == 0; }

int io_platform::copy_inside_kernel(const map_file &, size_t *, size_t, int)
{
    return 1;  // no such call: everything goes through this process
}

// --- Folders and names ---

int path_taken(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int io_platform::file_mode(const char *path, unsigned *mode)
{
    struct _stati64 st;
    if (_stati64(path, &st) != 0)
        return 0;
    *mode = (unsigned)st.st_mode;
    return 1;
}

bool same_file(const char *a, const char *b)
{
    char full_a[MAX_PATH * 4], full_b[MAX_PATH * 4];
    DWORD na = GetFullPathNameA(a, sizeof full_a, full_a, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof full_b, full_b, nullptr);
    if (na == 0 || nb == 0 || na >= sizeof full_a || nb >= sizeof full_b)
        return false;
    return path_key(full_a) == path_key(full_b);
}

std::string path_key(std::string path)
{
    for (char &c : path)
        c = c == '\\' ? '/' : (char)std::tolower((unsigned char)c);
    return path;
}

void binary_output(std::FILE *stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

std::string full_path(const char *path)
{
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
}

int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context)
{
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
}

#endif // _WIN32
