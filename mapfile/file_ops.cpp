// Platform sections for the map appender: file kind and length, the seek to
// the end, and the cut that takes a failed append back out of the map.
// Nothing here reports; failures come back as results with errno set.
#include "mapfile/file_ops.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

// Queries and changes files through the system's own calls, with a Windows and a POSIX branch
// behind the same return values. The length, seek and cut functions work on the caller's open FILE
// and never close it. The folder functions take a path instead, and the listing hands out names
// through a callback.
int regular_file_length(FILE *f, long long *length)
{
    struct _stati64 st;
    if (_fstati64(_fileno(f), &st) != 0)
        return -1;
    if ((st.st_mode & _S_IFMT) != _S_IFREG)
        return 0;
    *length = st.st_size;
    return 1;
}

int seek_file_end(FILE *f)
{
    return _fseeki64(f, 0, SEEK_END) == 0;
}

int cut_file(FILE *f, long long length)
{
    HANDLE h = (HANDLE)_get_osfhandle(_fileno(f));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return 0;
    }
    LARGE_INTEGER at;
    at.QuadPart = length;
    // SetEndOfFile cuts at the handle's current position, so the move must come first.
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        // Win32 calls report through GetLastError, not errno, so the code is translated; anything
        // but access denied becomes EIO.
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return 0;
    }
    return 1;
}

#else
#include <unistd.h>

int regular_file_length(FILE *f, long long *length)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return 0;
    *length = (long long)st.st_size;
    return 1;
}

int seek_file_end(FILE *f)
{
    return fseeko(f, 0, SEEK_END) == 0;
}

int cut_file(FILE *f, long long length)
{
    // Unlike the Windows branch, this leaves the file position where it was.
    return ftruncate(fileno(f), (off_t)length) == 0;
}
#endif

// --- Folders, for finding the maps a level places ---

#ifndef _WIN32
#include <dirent.h>
#endif

int path_kind(const char *path)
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
    // Something that exists but is neither folder nor regular file, such as a device, also gives
    // 0.
    return (st.st_mode & S_IFMT) == S_IFDIR ? 2 : (st.st_mode & S_IFMT) == S_IFREG ? 1 : 0;
}

int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context)
{
#ifdef _WIN32
    std::string pattern = std::string(path) + "\\*";
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    // FindFirstFileA has already filled found, so the body runs before the first FindNextFileA.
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
    // A later readdir may overwrite the entry, so fn must copy any name it keeps.
    while (struct dirent *entry = readdir(d))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            fn(context, entry->d_name);
    closedir(d);
    return 1;
#endif
}
