// A level read for a command or the editor: the top map and every map it
// places, through the one door, with the one refusal of each way the read
// can fail (level_refusal). The command line and the editor both call it;
// it prints nothing and shows nothing: refusals come back as text, warnings
// go to the caller's warning function.
#pragma once

#include "level/level.h"

#include <memory>
#include <string>

// Receives one level warning (a missing or unreadable prefab, an unusable
// placement, shapes that could not be drawn); null drops them.
typedef void (*level_warning_fn)(const char *text);

// Reads the level of map, prefab paths found under prefabs_root when not
// null, keeping the entities keep accepts (all when null). Returns 1 with
// each warning handed to warn, or 0 with the refusal in *refusal. With
// progress, the reading is counted into it and stops once it is cancelled
// (the refusal is then level_cancelled).
int op_read_level(const char *map, const char *prefabs_root, level_keep_fn keep, level *lv, level_warning_fn warn,
                  std::string *refusal, level_progress *progress = nullptr);

// The same for a top map already read (level_file_read): only the maps it
// places are opened.
int op_read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level_keep_fn keep, level *lv,
                   level_warning_fn warn, std::string *refusal);
