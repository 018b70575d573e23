// The file operations the map writers need that standard C++ lacks: opening
// a map without blocking on a pipe or device and refusing anything but a
// regular file, the OS lock that keeps two writers apart, the file's kind,
// owner and links, a seek past 2 GiB, the cut that takes a failed append
// back out, and the new-file-then-rename write. Used by mapfile/, level/
// and the commands' overwrite guard (path_taken), never by ui/; one
// section per platform. Nothing here reports: results come back with errno.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// 1 when f is a regular file, its length then in *length; 0 when it is
// something else (a folder, a device, a pipe); -1 when the query failed,
// with errno set.
int regular_file_length(FILE *f, long long *length);

// Moves f's position to the end of its file. 1 on success, 0 with errno set.
int seek_file_end(FILE *f);

// Cuts f's file back to length bytes. 1 on success, 0 with errno set.
// f must be unbuffered, so that nothing waits to be written after the cut.
int cut_file(FILE *f, long long length);

// --- Maps opened through one handle ---

enum map_open_result {
    MAP_OPENED = 1,
    MAP_OPEN_FAILED = 0,    // errno tells why (EISDIR for a folder)
    MAP_NOT_REGULAR = -1,   // a device, a pipe, a socket: never read or written
    MAP_IN_USE = -2,        // another program holds the map (a lock or a sharing refusal)
};

enum map_access {
    MAP_READ,        // read only, no lock
    MAP_READ_LOCK,   // read only, but locked against every other writer
    MAP_WRITE_LOCK,  // read and write, locked against every other writer
};

struct map_file {
    int fd = -1;              // a C runtime descriptor on every platform
    long long size = 0;       // when opened
    long long mtime = 0;      // nanoseconds where the platform has them
    unsigned long links = 1;  // hard links to the file
    bool read_only = false;   // no write permission bit at all
    bool foreign = false;     // another user owns it (and we may not give it back to them)
    unsigned mode = 0;        // permission bits, owner and group, for the file that replaces it
    long owner = -1, group = -1;
    unsigned long long id[2] = {0, 0};  // device and file number, to know it again
};

// Opens path as a map. Pipes and devices are opened without waiting and
// refused before a byte is read. With a lock, the lock is the OS's own
// (freed when the process dies), taken without waiting, and the path is
// checked once more after it is held: it must still name the locked file.
int map_file_open(const char *path, map_access access, map_file *m);

// Frees the descriptor and with it the lock. Safe on a closed map_file.
void map_file_close(map_file *m);

// The whole file from its start, through the descriptor. 0 with errno set
// (ENOMEM when it does not fit in memory).
int map_file_read(const map_file &m, std::string *text);

// 1 when path still names the file m holds, with the size and modification
// time it had when opened.
int map_file_unchanged(const char *path, const map_file &m);

// Takes the exclusive lock on a descriptor (a new file before it is moved
// over a locked map, so the lock goes on across the rename). 1, or 0.
int lock_descriptor(int fd);

// Gives the descriptor's file the mode and, where permitted, the owner and
// group of model's file.
void copy_mode_and_owner(int fd, const map_file &model);

// The file a symbolic link finally names, so that writes beside it land in
// its folder; path itself when it is no link or cannot be resolved.
std::string final_target(const char *path);

// A short name for a new file in path's folder, created exclusively (never
// over another file): "<folder>/.tessaline-<tag>-<pid>-<n>". 1 with the open
// descriptor in *fd, or 0 with errno set.
int create_beside(const char *path, const char *tag, std::string *created, int *fd);

// Reads up to size bytes: the count, 0 at the end, -1 with errno set.
long read_descriptor(int fd, char *data, unsigned size);

// Writes all of data to fd; 0 with errno set.
int write_descriptor(int fd, const char *data, size_t size);

// Moves fd's position to the end of its file, or cuts the file back to
// length bytes. 1, or 0 with errno set.
int seek_descriptor_end(int fd);
int cut_descriptor(int fd, long long length);

// Forces the descriptor's data to the disk. 1, or 0 with errno set.
int sync_descriptor(int fd);

// Starts writing length bytes of the descriptor's file from offset from to
// the disk without waiting for them, so that a later sync_descriptor has
// less left to wait for (nothing where the system has no such call).
// Promises nothing: only sync_descriptor makes data durable.
void begin_writeback(int fd, long long from, long long length);

// Closes a descriptor; 0 with errno set when the close reports a failure.
int close_descriptor(int fd);

// Makes the renames in path's folder durable (nothing on Windows).
void sync_folder_of(const char *path);

// Moves from over to, replacing it in one step. 1, or 0 with errno set.
int move_over(const char *from, const char *to);

// --- A map read in pieces, and the new map that replaces it ---

// Reads up to size bytes from offset of m's file, whatever its position
// (two threads may read one map at once): the count, 0 at the end, -1 with
// errno set.
long map_file_read_at(const map_file &m, char *data, unsigned size, long long offset);

// A map read from offset on in pieces through map_file_read_at: with
// map_pieces::read as the source, the record as its context, it feeds
// map_scan_stream.
struct map_pieces {
    const map_file *file;
    long long offset;
    static long read(void *context, char *data, size_t size);
};

// Writes bytes [from, to) of m's file to fd: copied inside the kernel where
// it can (as cp does), else read and written in pieces. 1, or 0 with errno set.
int copy_map_range(const map_file &m, size_t from, size_t to, int fd);

// Windows moves no file over another that is still open: there the new
// map's descriptor (then *fd = -1) and the map itself, with its lock, close
// before the move. Elsewhere nothing happens, so the lock lasts through the
// move. 1, or 0 with errno set when closing *fd reported a failure.
int close_before_move(int *fd, map_file *m);

// Moves new_path over path in one step. With a backup name, the previous
// map ends up there, and an older backup stays until the new map is in
// place; if the previous map could not take the backup name, *kept_as names
// where it is instead. 1, or 0 with errno set and nothing moved.
int move_into_place(const char *path, const char *new_path, const std::string &backup, std::string *kept_as);

// The system's reason for an error number in words ("Permission denied").
const char *system_reason(int error);

// 1 when something is at path, even a dangling symbolic link or a file we
// may not read; 0 when nothing is there or the path cannot be examined (the
// writer that follows reports that case). The commands' overwrite guard.
int path_taken(const char *path);

// What a path names, for the level reader: 1 a regular file, 2 a folder, 0
// nothing there (or not reachable).
int path_kind(const char *path);

// Calls fn with the name of each entry of a folder ("." and ".." left out).
// 1 on success, 0 when the folder cannot be listed.
int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context);
