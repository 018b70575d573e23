// Map output: the node table as a new prefab map, or appended to an existing
// map, and the save command's check before it replaces a file. Every "\n"
// reaches the file as CR LF, on every platform. Failures reach the user
// through hp_report, after a "file error: ..." line on stderr; nothing here
// shows a window or exits. Every int result is non-zero on success. The
// checks of a map before a path goes into it are the command's (ops/).
#pragma once

#include "io/file_ops.h"
#include "mapfile/map_text.h"

#include <cstddef>
#include <string>

// 1 if something is at path that the door opens or names (a pipe or a
// device counts, never being opened for reading); else 0 with errno as the
// failed open left it.
int file_exists(const char *path);

// Writes a whole file through emit: into a new file beside path, synced,
// then moved over path in one step (a link's target, keeping an existing
// file's mode and, where permitted, owner). On any failure an existing file
// stays whole. Refuses folders, devices, pipes, a write-protected file,
// another user's file (the new one would become ours), a file with more
// than one hard link (a new file would part them) and a file another
// program holds. With keep_backup, an existing file is kept as a backup
// first (beside a link's target): PATH.bak, or where backups are there
// already the name after the newest (PATH.1.bak, PATH.2.bak, ...), never
// over one; where the newest holds the same bytes already, it is the
// backup. *kept, when not null, names the backup ("" where none was kept).
// Returns 1, or 0 after reporting.
typedef int (*hp_emit_fn)(void *what, hp_sink_fn sink, void *sink_context);
int hp_write_whole_file(const char *path, hp_emit_fn emit, void *what, bool keep_backup = false,
                        std::string *kept = nullptr);

// The backup that writing over path would keep, for a question asked
// before: as hp_write_whole_file chooses it; "" where nothing can be read
// at path.
std::string hp_backup_name(const char *path);

// A backup's name as a message shows it: in the folder path was given in,
// as it was written ("maps/level.map.1.bak" for "maps/level.map"), or where
// path is a symbolic link, where the backup lies beside the link's target.
std::string hp_backup_shown(const char *path, const std::string &backup);

// The prefab header and every used node's block, written as
// hp_write_whole_file writes, keeping a file it replaces as a backup (*kept
// names it). Prints the trace line "hp_write_prefab <path>" first. Returns
// 1 when every byte reached the file, 0 after reporting.
int hp_write_prefab(const char *path);
int hp_write_prefab_kept(const char *path, std::string *kept);

// Appends one line break and every used node's block to the map that m
// holds open and locked (map_file_open with MAP_WRITE_LOCK), length bytes
// long as it was read and judged; never creates a file. The map with the
// path is written beside it, synced and moved over it in one step, as the
// replace writes, so the map is either as it was or whole with the path,
// whatever stops the process. Refused as the replace refuses: a map that is
// write-protected, another user's, or has more than one hard link. Closes
// m. Returns 1 on success, 0 after reporting.
int hp_write_append_map(const char *path, map_file *m, long long length);

// The refusal of a map that could not be opened for an append (a status and
// error number from map_file_open with MAP_WRITE_LOCK): the writer's
// access-denied text where writing is not allowed, else the one refusal of
// a map that cannot be read.
void hp_report_append_open_failure(int status, int error, const char *path);
