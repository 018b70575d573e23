// What the shared part of the file operations (file_ops.cpp) and each
// platform's part (file_ops_posix.cpp, file_ops_windows.cpp) give each
// other. Only io/ includes it.
#pragma once

#include "io/file_ops.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace io_platform {

// --- Each platform gives ---

// Opens path as a map (map_file_open without the count).
int open_map(const char *path, map_access access, map_file *m);

// Creates path exclusively for writing with the permission bits mode (less
// the umask): the descriptor, or -1 with errno set (EEXIST when taken).
int open_new(const char *path, unsigned mode);

// The kernel's own copy of bytes [*from, to) of m's file to fd, where the
// system has one: 1 with *from moved past what it copied (all of it, or
// nothing where these files do not allow it), or 0 with errno set.
int copy_inside_kernel(const map_file &m, size_t *from, size_t to, int fd);

// One write of at most size bytes: the count, or -1 with errno set.
long write_some(int fd, const char *data, unsigned size);

// Removes a name: from a stop's handler (unlink_now, nothing but the system
// call) or as a step (unlink_file: 1, or 0 with errno set).
void unlink_now(const char *name);
int unlink_file(const char *name);

int current_process();

// The mode bits (S_IFMT and the permissions) of what path names, links
// followed: 1, or 0 when nothing can be examined there.
int file_mode(const char *path, unsigned *mode);

// The characters that end a folder's name in a path.
extern const char separators[];

// A name as the file system compares names: folded where it ignores case.
std::string same_name(const char *name);

// Locks a file just made by create_beside for as long as this process
// holds it: 1 (also where the file system has no locks), or 0 when another
// process holds it already.
int lock_new_file(int fd);

// Whether name still names fd's file.
int still_named(const char *name, int fd);

// Removes the file at name when no living process holds its lock (a file
// a killed writer left behind); a file held, or one that cannot be locked
// at all, stays.
void remove_if_left(const std::string &name);

// Removes backup, the newest backup of m's file, where it is a second name
// of that very file (not a copy: the file itself), bringing m's link count
// up to date.
void drop_second_name(const std::string &backup, map_file *m);

// --- The shared part gives ---

// The stop table: a name is tracked from when its file is made until it
// is moved into place or removed; a stop removes every tracked name.
void track_name(const std::string &name);
void forget_name(const char *name);
void remove_on_stop();

// While non-zero, a thread is between two steps that a stop must not part
// (stops_held); the handler waits for it.
extern std::atomic<int> making;

// The length of path's folder, its last separator included (0: none).
size_t folder_length(const char *path);

// Eight hex digits that tell the files beside path made for it: a hash of
// its own name, as the file system compares names.
std::string beside_key(const char *path);

// The one loop over the short names beside path,
// "<folder>/.tessaline-<tag>-<key>-<pid>-<n>": make(name) either takes a
// name (1), finds it taken (0 with errno EEXIST: the next one is tried) or
// fails.
template <class Make>
int first_free_name(const char *path, const char *tag, const char *key, std::string *name, Make make)
{
    const std::string folder(path, folder_length(path));
    for (int attempt = 0; attempt < 100; attempt++) {
        char short_name[64];
        std::snprintf(short_name, sizeof short_name, ".tessaline-%s-%s-%d-%d", tag, key, current_process(), attempt);
        *name = folder + short_name;
        if (make(name->c_str()))
            return 1;
        if (errno != EEXIST)
            return 0;
    }
    errno = EEXIST;
    return 0;
}

} // namespace io_platform
