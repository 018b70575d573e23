// Map output: the node table as a new prefab map, or appended to an existing
// map, and the two checks the save command makes before writing. Every "\n"
// reaches the file as CR LF, on every platform. Failures reach the user
// through hp_report, after a "file error: ..." line on stderr; nothing here
// shows a window or exits. Every int result is non-zero on success.
#pragma once

#include "mapfile/map_text.h"

#include <cstddef>

// 1 if the file can be opened for reading, else 0 with errno as the failed
// open left it.
int file_exists(const char *path);

// Results of file_has_hp besides 1 (a path) and 0 (none).
enum {
    HP_MAP_UNREADABLE = 2,   // cannot be opened or read: errno tells why
    HP_MAP_NOT_REGULAR = 3,  // a device, a pipe or a socket: never opened for reading
    HP_MAP_IN_USE = 4,       // another program holds it
};

// 1 if the map holds a path already: "heli_loop_start" anywhere (in any
// line, however long, case-sensitive, also inside a longer word), or a point
// entity named as the generator names path nodes. 0 if not, else one of the
// HP_MAP_ results above. When places_maps is not null, it tells (for a 0)
// whether the map places others ("misc_prefab"), whose level may hold one.
int file_has_hp(const char *path, bool *places_maps = nullptr);

// The checks before a path is appended, shared by the editor and the command
// line: the map can be read, is a regular file, is a map the reader takes
// whole, and holds no path yet. 1, or 0 after reporting why not.
int hp_check_append_map(const char *path);
// The same, telling in places_maps whether the map places others
// ("misc_prefab"): then its level is to be checked as well.
int hp_check_append_map_places(const char *path, bool *places_maps);

// Writes a whole file through emit: into a new file beside path, synced,
// then moved over path in one step (a link's target, keeping an existing
// file's mode and, where permitted, owner). On any failure an existing file
// stays whole. Refuses folders, devices, pipes, a write-protected file and a
// file another program holds. Returns 1, or 0 after reporting.
typedef int (*hp_emit_fn)(void *what, hp_sink_fn sink, void *sink_context);
int hp_write_whole_file(const char *path, hp_emit_fn emit, void *what);

// The prefab header and every used node's block, written as
// hp_write_whole_file writes. Prints the trace line "hp_write_prefab <path>"
// first. Returns 1 when every byte reached the file, 0 after reporting.
int hp_write_prefab(const char *path);

// Appends one line break and every used node's block to an existing regular
// file; never creates a file. Holds the OS lock on the map from the checks
// of hp_check_append_map, made again through the same handle, to the last
// write. On any failure the file is cut back to its former length, so it
// stays byte for byte as it was, unless the report says that even the cut
// failed. Returns 1 on success, 0 after reporting.
int hp_write_append_map(const char *path);

// The refusals of a map that cannot take a path, shared by the editor and
// the command line: the map cannot be opened (with the error number the
// failed open left), or it holds a path already. Bounded to size bytes.
void hp_format_missing_map(char *text, size_t size, const char *path, int error);
void hp_format_map_has_path(char *text, size_t size, const char *path);

// The one message for a map that another program holds, for every command
// and the editor: "the map is in use by another program (is the level
// editor open?)" and the path.
void hp_format_map_in_use(char *text, size_t size, const char *path);

// Formats a message about path into text[size]: format holds one "%s",
// which takes the path. A path too long for the bound is shortened in its
// middle ("...") so that the rest of the message always fits whole.
void hp_format_about(char *text, size_t size, const char *format, const char *path);
