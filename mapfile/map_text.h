// The bytes of a prefab map and of an append, sent through a sink so that
// they can be checked in memory; mapfile.cpp is the thin layer that sends
// them into a file. Reads the node table, changes nothing, reports nothing.
#pragma once

#include <cstddef>

// Takes the next size bytes of the output. Returns 1 when it took all of
// them, 0 to stop the output there.
typedef int (*hp_sink_fn)(void *context, const char *data, size_t size);

// The prefab's fixed header with "\n" line breaks: seven lines, 92
// characters, 99 bytes once every "\n" is sent as CR LF.
extern const char hp_prefab_header[];

// Sends the header, then the text of every used node in table order, each
// "\n" as CR LF. Returns 1 when the sink took every byte, 0 as soon as it
// refused some (nothing more is sent then).
int hp_emit_prefab(hp_sink_fn sink, void *context);

// Sends one line break, then the used nodes' texts as hp_emit_prefab does.
int hp_emit_append(hp_sink_fn sink, void *context);
