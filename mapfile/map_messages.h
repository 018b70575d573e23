// The texts that every command and the editor show about a map, one wording
// per refusal: a map that is missing or not ours to read, one that cannot
// be read (a folder, a pipe or a device, a file that changed while it was
// read, memory run out), one another program holds, a file that is no map,
// a level that cannot be read, a map that holds a path already. The command
// line prints them after "tessaline: ", the editor shows them in its box.
// Formats only; reports nothing.
#pragma once

#include <cstddef>
#include <string>

// Formats a message about path into text[size]: format holds one "%s",
// which takes the path, its control characters escaped (escape_controls).
// A path too long for the bound is shortened in its middle ("...") so that
// the rest of the message always fits whole.
void hp_format_about(char *text, size_t size, const char *format, const char *path);

// The same for a message that is text, not a format: message as it is
// (a '%' of a map's value included), a blank line, and the path. For every
// message that quotes what a map holds.
void hp_format_text_about(char *text, size_t size, const std::string &message, const char *path);

// A map that is not there or not ours to read (ENOENT, ENOTDIR, EACCES,
// EPERM): "File does not exist or no permission!", the path, and the error
// number as "Error code: 0x00000002".
void hp_format_missing_map(char *text, size_t size, const char *path, int error);

// "Map file already has a heli path!" and the path.
void hp_format_map_has_path(char *text, size_t size, const char *path);

// "the map is in use by another program (is the level editor open?)" and
// the path.
void hp_format_map_in_use(char *text, size_t size, const char *path);

// A write that failed: format takes the error number (%d), its reason (%s)
// and the path (%%s); EBUSY, another program holding the file without
// letting it be moved, is the in-use text instead.
void hp_format_write_failure(char *text, size_t size, const char *path, int error, const char *format);

// Why a map could not be opened or read, in words, from a map_status and
// the error number it left: the system's words ("Is a directory"), "not a
// regular file (a device, a pipe or a socket)", "it changed while being
// read", "out of memory". Also the reason a level's warning gives for a
// prefab.
std::string map_failure_reason(int status, int error);

// The one refusal of a map that could not be opened or read: the
// missing-map text, the in-use text, or "The map cannot be read: REASON."
// and the path.
void hp_format_unreadable_map(char *text, size_t size, const char *path, int status, int error);

// "The file cannot be read as a map: PROBLEM." and the path; PROBLEM is the
// map reader's ("line 3: '}' without an open entity").
void hp_format_not_a_map(char *text, size_t size, const char *path, const std::string &problem);

// The problem of a file without the "iwmap" line every map begins with.
extern const char map_no_header[];

// The same for such a file: PROBLEM is map_no_header.
void hp_format_no_header(char *text, size_t size, const char *path);

// "The level cannot be read: PROBLEM." and the top map's path: a map that
// places itself, placements nested too deep or too many, memory run out.
void hp_format_unreadable_level(char *text, size_t size, const char *path, const std::string &problem);
