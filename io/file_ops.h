// The file operations that standard C++ lacks, and the one door through
// which every map is opened and read: the kind check before any byte is
// read (a folder, a pipe or a device is refused at once), the read bounded
// by the size the system reported, the OS lock that keeps two writers apart
// (of either build), the file's owner and links, and the write of a new
// file beside the old one, synced, then moved over it with the backup kept.
// Used by mapfile/, level/, ops/ and the command's overwrite guard
// (path_taken). The shared part is file_ops.cpp, each platform's calls are
// in a file of their own (file_ops_posix.cpp, file_ops_windows.cpp): the
// only platform code outside the editor. Nothing here reports: results
// come back as a status with errno.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

// --- Maps opened through one handle ---

// What opening or reading a map came to.
enum map_status {
    MAP_OK = 1,
    MAP_FAILED = 0,         // errno tells why (ENOENT, EACCES, EISDIR for a folder, ENOMEM, EIO)
    MAP_NOT_REGULAR = -1,   // a device, a pipe, a socket: never read or written
    MAP_IN_USE = -2,        // another program holds the map (a lock or a sharing refusal)
    MAP_CHANGED = -3,       // it grew, shrank or went on past the size it had when opened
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

// Opens path as a map: a map_status. Pipes and devices are opened without
// waiting and refused before a byte is read. With a lock, the lock is the
// OS's own (freed when the process dies), taken without waiting, and the
// path is checked once more after it is held: it must still name the
// locked file. The lock is one that every build sees: the native programs
// take an open file description lock over the whole file (fcntl's
// F_OFD_SETLK), and Wine keeps a Windows program's LockFileEx as a POSIX
// record lock on the same file, which excludes it; so a native writer and a
// Windows one under Wine each find the other's map "in use". With
// MAP_WRITE_LOCK, once the lock is held, what a killed writer left beside
// the map goes (remove_left_behind). Every call is counted (map_file_opens).
int map_file_open(const char *path, map_access access, map_file *m);

// How many times map_file_open was called in this process: what a test
// holds against the files a command should open.
unsigned long map_file_opens();

// Frees the descriptor and with it the lock. Safe on a closed map_file.
void map_file_close(map_file *m);

// The whole file from its start, through the descriptor, never more than
// the size it had when opened: MAP_OK; MAP_CHANGED when the file ends
// sooner or goes on past that size (a file being written, a /proc file
// that reports no size); MAP_FAILED with errno set (ENOMEM when it does
// not fit in memory).
// With a watch, the file comes in pieces of MAP_WATCHED_PIECE bytes and
// the watch hears of each as it arrives: a large map then shows its
// progress, and a false answer stops the read (MAP_FAILED, errno
// ECANCELED, text empty).
struct map_read_watch {
    bool (*piece)(void *context, size_t bytes);
    void *context;
};
enum { MAP_WATCHED_PIECE = 4 << 20 };
int map_file_read(const map_file &m, std::string *text, const map_read_watch *watch = nullptr);

// 1 when path still names the file m holds, with the size and modification
// time it had when opened.
int map_file_unchanged(const char *path, const map_file &m);

// Takes the exclusive lock on a descriptor (a new file before it is moved
// over a locked map, so the lock goes on across the rename). 1, or 0.
int lock_descriptor(int fd);

// Gives the descriptor's file the mode and, where permitted, the owner and
// group of model's file.
void copy_mode_and_owner(int fd, const map_file &model);

// The file that writes to path go to, spelled as it is on disk: the file a
// symbolic link finally names (also where that file does not exist yet: a
// dangling link's target gets the file), so that writes beside it land in
// its folder; on Windows the full path with the name's own case and without
// the dots and spaces that the system takes off its end (typed "A.MAP.",
// the file "a.map" gives "C:\\levels\\a.map"). path itself when it is no link
// and nothing more can be told.
std::string final_target(const char *path);

// The same for a path that is a symbolic link; any other path as it is.
std::string link_target(const char *path);

// A short name for a new file in path's folder, created exclusively (never
// over another file): "<folder>/.tessaline-<tag>-<key>-<pid>-<n>", where
// key (eight hex digits) tells which file of the folder it belongs to,
// with the permission bits mode less the umask, as any program creates a
// file (BESIDE_NEW), or only for its owner until copy_mode_and_owner gives
// it an existing map's (BESIDE_PRIVATE: a copy of a map is never readable
// by more users than the map). The file is locked while this process
// lives, which tells it from one a killed process left (remove_left_behind).
// 1 with the open descriptor in *fd, or 0 with errno set. The file is one
// of those a stop removes (see below).
enum { BESIDE_NEW = 0666, BESIDE_PRIVATE = 0600 };
int create_beside(const char *path, const char *tag, unsigned mode, std::string *created, int *fd);

// Removes a file create_beside made that is not wanted after all. 1, or 0
// with errno set.
int remove_beside(const std::string &name);

// Removes what killed writers left beside path: the files create_beside
// made for path (its key) that no living process holds locked, and a
// newest backup that is a second name of the map itself (a writer killed
// between keeping the backup and moving the new map in). Never another
// file's, never one a living writer holds. m, when not null, holds path
// open and locked; its link count is brought up to date.
void remove_left_behind(const char *path, map_file *m);

// --- Backups: MAP.bak, then MAP.1.bak, MAP.2.bak, ... ---
//
// A backup is never written over: each takes a name of its own, after the
// newest that is there.

// The name the backup of path (as final_target spells it) takes: with
// current (path's file, open), the newest backup when it holds the same
// bytes already (BACKUP_SAME: nothing is written), else the name after the
// newest (BACKUP_NEW); without current, always the name after the newest.
// 0 with errno set when path's folder cannot be listed.
enum { BACKUP_NEW = 1, BACKUP_SAME = 2 };
int choose_backup(const char *path, const map_file *current, std::string *name);

// --- A stop while writing ---
//
// The files create_beside made, and the second name move_into_place gives
// a map on the way, are kept in a fixed table until they are moved into
// place (move_over, move_into_place) or removed (remove_beside). SIGINT,
// SIGTERM and SIGHUP remove every file in the table, then end the process as
// the signal would have (a signal ignored when the first file was made, as
// under nohup, stays ignored); on Windows, Ctrl+C, Ctrl+Break and closing
// the console, logging off or shutting down do the same. The handler does
// nothing but unlink the names and raise the signal again, so it is safe
// whatever the process was doing.

// While one is alive, a stop waits: it takes effect once the last is gone.
// For the steps that must not be parted (a file made and entered in the
// table, an append and its cut back).
struct stops_held {
    stops_held();
    ~stops_held();
    stops_held(const stops_held &) = delete;
    stops_held &operator=(const stops_held &) = delete;
#ifndef _WIN32
    sigset_t before;
#endif
};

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
// errno set (EBUSY where another program's lock holds the bytes).
long map_file_read_at(const map_file &m, char *data, unsigned size, long long offset);

// A map read from offset on in pieces through map_file_read_at, bounded as
// map_file_read is: with map_pieces::read as the source, the record as its
// context, it feeds map_scan_stream. read gives the count, 0 at the size the
// file had when opened, or -1: with errno set, with changed set when the
// file ends sooner or goes on past that size, or with in_use set when
// another program's lock holds the bytes.
struct map_pieces {
    const map_file *file;
    long long offset;
    bool changed = false;
    bool in_use = false;
    static long read(void *context, char *data, size_t size);
};

// Where reading map_pieces stopped: MAP_FAILED (errno as the read left it),
// MAP_CHANGED or MAP_IN_USE.
inline int map_pieces_failure(const map_pieces &p)
{
    return p.changed ? MAP_CHANGED : p.in_use ? MAP_IN_USE : MAP_FAILED;
}

// Writes bytes [from, to) of m's file to fd: copied inside the kernel where
// it can (as cp does), else read and written in pieces. 1, or 0 with errno set.
int copy_map_range(const map_file &m, size_t from, size_t to, int fd);

// Windows moves no file over another that is still open: there the new
// map's descriptor (then *fd = -1; none when it is -1 already) and the map
// itself, with its lock, close before the move. Elsewhere nothing happens,
// so the lock lasts through the move. 1, or 0 with errno set when closing
// *fd reported a failure.
int close_before_move(int *fd, map_file *m);

// Moves new_path over path in one step, making the rename durable. With a
// backup name (a new one, from choose_backup), the previous map is kept
// there first; the name is taken only where nothing has it (else EEXIST).
// 1, or 0 with errno set and nothing moved (EBUSY where another program
// holds the map open without letting it be moved).
int move_into_place(const char *path, const char *new_path, const std::string &backup);

// move_into_place with the backup choose_backup gave (fresh: BACKUP_NEW;
// otherwise no backup is written): where another program took its name
// meanwhile, the name after it, and *backup says which was taken.
int move_keeping_backup(const char *path, const char *new_path, std::string *backup, bool fresh);

// The system's reason for an error number in words ("Permission denied").
const char *system_reason(int error);

// 1 when something is at path, even a dangling symbolic link or a file we
// may not read; 0 when nothing is there or the path cannot be examined (the
// writer that follows reports that case). The commands' overwrite guard.
int path_taken(const char *path);

// What a path names, for the level reader: 1 a regular file, 2 a folder, 3
// something else (a device, a pipe, a socket), 0 nothing there (or not
// reachable).
enum { PATH_NONE = 0, PATH_FILE = 1, PATH_FOLDER = 2, PATH_OTHER = 3 };
int path_kind(const char *path);

// The characters that end a folder's name in a path: "/", and on Windows
// "\\" and a drive's ":" too.
const char *path_separators();

// path made absolute against the current folder, "." and ".." names taken
// out as written (links are not followed). "" when the current folder
// cannot be found.
std::string full_path(const char *path);

// Whether two paths name one file (the same device and file number where
// the system tells them, else the same full name as path_key has it). False
// when either cannot be examined.
bool same_file(const char *a, const char *b);

// The key a file is known by: its path, ignoring case and the kind of slash
// where the file system does (a map spelled two ways is still one map).
std::string path_key(std::string path);

// Makes a stream write its bytes as they are: Windows would turn each line
// feed of a text-mode stream into CR LF.
void binary_output(std::FILE *stream);

// Calls fn with the name of each entry of a folder ("." and ".." left out).
// 1 on success, 0 when the folder cannot be listed.
int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context);
