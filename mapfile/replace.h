// Replacing the path inside a map, read whole with the map reader. The
// replace holds the OS lock on the map
// from the plan to the last write, writes the new map to a file beside it
// and moves it into place in one step, keeping the previous map as a
// backup (MAP.bak, then MAP.1.bak, MAP.2.bak, ..., never over an older
// one); on any failure the map and its backups stay as they were. Failures
// reach the user through hp_report.
#pragma once

#include "io/file_ops.h"
#include "map_edit.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct hp_replace_plan {
    path_removal removal;        // the path it holds (no ranges: none)
    int added = 0;               // nodes the append brings
    bool places_maps = false;    // the map places others: its level needs reading too
    // Where the map's path is not one this tool wrote and a path placed by
    // hand may be replaced: why it is not (the finder's words). The removal
    // is then empty until ops/ plans it from the map's level, with the names
    // of the entities that go, in file order.
    std::string hand_made;
    std::vector<std::string> names;
    std::string target;          // the file the map's name finally names (through links)
    // The map, open and locked from the plan to the last write (on Windows
    // to just before the move, which no open handle may hinder there).
    mutable map_file file;
    size_t size = 0;             // the map's length as read
    // The new map begun while the map is read: a thread copies the whole map
    // into a file beside it, which the write cuts back to where the path
    // begins (usually at the very end) and goes on from there.
    mutable std::thread early_copy;
    mutable std::string early_name;  // empty when no copy was begun
    mutable int early_fd = -1;
    mutable int early_ok = 0;        // set by the thread: all of the map copied
    mutable std::atomic<bool> early_stop{false};  // a plan given up: the thread stops soon
    // The backup the write keeps (hp_replace_backup), chosen once: a
    // BACKUP_NEW or BACKUP_SAME name, or 0 before it is chosen.
    mutable std::string backup;
    mutable int backup_choice = 0;
    hp_replace_plan() = default;
    hp_replace_plan(const hp_replace_plan &) = delete;
    hp_replace_plan &operator=(const hp_replace_plan &) = delete;
    ~hp_replace_plan();
};

// Opens and locks the map, reads it and finds its path. Returns 1, or after
// reporting 0 (a map that is write-protected, another user's or has more
// than one hard link, a path placed by hand) or -1 (a map that cannot be
// read: missing, not a regular file, held by another program, changed while
// read, a map the reader refuses). With hand_made, a path placed by hand is
// no refusal: 1 with plan->hand_made saying why it is not this tool's.
int hp_plan_replace(const char *path, hp_replace_plan *plan, bool hand_made = false);

// The backup the planned write keeps of the map, for the question before
// it: a new name after the newest backup there (MAP.bak where there is
// none), or the newest itself where it holds the map's bytes already. ""
// where the map's folder cannot be listed.
const std::string &hp_replace_backup(const hp_replace_plan &plan);

// Writes the map without the planned path and with the current node table
// appended, then moves it into place, the previous map kept as a backup
// (hp_replace_backup; plan.backup names the one kept, also where another
// program took that name meanwhile and the next was taken) when
// keep_backup is non-zero. Returns 1, or 0 after reporting.
int hp_write_replace(const char *path, const hp_replace_plan &plan, int keep_backup);
