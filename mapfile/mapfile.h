// Map output: the node table as a new prefab map, or appended to an existing
// map, and the two checks the save command makes before writing. Every "\n"
// reaches the file as CR LF, on every platform. Failures reach the user
// through hp_report, after a "file error: ..." line on stderr; nothing here
// shows a window or exits. Every int result is non-zero on success.
#pragma once

#include <cstddef>

// 1 if the file can be opened for reading, else 0 with errno as the failed
// open left it.
int file_exists(const char *path);

// 1 if the map holds "heli_loop_start" anywhere (a path is there already):
// in any line, however long, case-sensitive, also inside a longer word.
// 0 if not. 2 if it cannot be opened or read, with errno telling why.
int file_has_hp(const char *path);

// Creates or empties the file and writes the prefab header and every used
// node's block. Prints the trace line "hp_write_prefab <path>" first.
// Returns 1 when every byte reached the file, 0 after reporting a failure;
// a failure after the open leaves the file emptied or incomplete.
int hp_write_prefab(const char *path);

// Appends one line break and every used node's block to an existing regular
// file; never creates a file. On any failure the file is cut back to its
// former length, so it stays byte for byte as it was, unless the report says
// that even the cut failed. Returns 1 on success, 0 after reporting.
int hp_write_append_map(const char *path);

// The refusals of a map that cannot take a path, shared by the editor and
// the command line: the map cannot be opened (with the error number the
// failed open left), or it holds a path already. Bounded to size bytes.
void hp_format_missing_map(char *text, size_t size, const char *path, int error);
void hp_format_map_has_path(char *text, size_t size, const char *path);
