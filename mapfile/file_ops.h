// The file operations the map appender needs that standard C++ lacks: the
// kind and length of an open file, a seek to its end past 2 GiB, and cutting
// it back to a length. Used only by mapfile.cpp; one section per platform.
#pragma once

#include <cstdio>

// 1 when f is a regular file, its length then in *length; 0 when it is
// something else (a folder, a device, a pipe); -1 when the query failed,
// with errno set.
int regular_file_length(FILE *f, long long *length);

// Moves f's position to the end of its file. 1 on success, 0 with errno set.
int seek_file_end(FILE *f);

// Cuts f's file back to length bytes. 1 on success, 0 with errno set.
// f must be unbuffered, so that nothing waits to be written after the cut.
int cut_file(FILE *f, long long length);

// What a path names, for the level reader: 1 a regular file, 2 a folder, 0
// nothing there (or not reachable).
int path_kind(const char *path);

// Calls fn with the name of each entry of a folder ("." and ".." left out).
// 1 on success, 0 when the folder cannot be listed.
int list_folder(const char *path, void (*fn)(void *context, const char *name), void *context);
