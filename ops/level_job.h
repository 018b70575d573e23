// Long work on a level run on a worker thread while the thread that asked
// for it goes on: the level read with its top view and its current path
// (and the minimap corners, or the level itself, when asked), or its path
// checked. The editor starts one per load, reload
// and check; the tests drive it with std::thread alone.
//
// What each thread may touch. The worker works on copies and on the job
// alone: it reads the map files, fills the job's result and moves its
// progress counters on; it never touches a global of its caller (the
// editor's settings, node table, form or level stay the window thread's),
// and what it would report is collected into the result. The starting
// thread reads the progress counters at any time and may cancel at any
// time; it reads the result only once level_job_done has said so, and then
// takes it whole. Either side may let go of the job first: the worker holds
// its own reference, so the starter never waits for a worker to stop.
#pragma once

#include "level/check.h"
#include "level/level.h"
#include "level/top_view.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum level_job_kind {
    LEVEL_JOB_LOAD,   // read the level and build its top view
    LEVEL_JOB_CHECK,  // check the level's path as `check` does
};

struct level_job_request {
    level_job_kind kind = LEVEL_JOB_LOAD;
    std::string map;       // the top map; prefabs are found from its folder up
    bool corners = false;  // LOAD: the level's two minimap corners too
    bool settings = false; // LOAD: the level itself too, for what it tells of the settings
};

// What the worker hands over.
struct level_job_result {
    bool cancelled = false;
    int read = 0;                        // 1 when the level was read
    std::string error;                   // why not, when read is 0 and the job was not cancelled
    lv_top_view view;                    // LOAD: the finished top view
    std::vector<std::string> warnings;   // LOAD: the level's warnings, then the top view's
    bool corners_found = false;          // LOAD with corners: exactly two usable corners
    int32_t corners[4] = {0, 0, 0, 0};   // x1, y1, x2, y2 when corners_found
    current_path current;                // LOAD, once read: the path the level holds now
    // LOAD with settings, once read: the level as read. What it tells of the
    // settings is read back on the starter's thread (level_read_settings):
    // reading a path back builds paths in the process's one node table.
    level lv;
    check_report report;                 // CHECK
    std::vector<std::string> messages;   // what the work reported, in order, for the starter to show
    std::vector<std::string> files;      // every map file the level was read from, as opened
};

struct level_job {
    level_job_request request;        // set before the worker starts, then only read
    std::function<void()> notify;     // likewise
    level_progress progress;          // shared, see level_progress
    std::atomic<bool> finished{false};
    level_job_result result;          // the worker's until finished, then the starter's
};

// Does the work of request on the calling thread: the worker's whole task,
// there for the tests to compare with.
void level_job_run(const level_job_request &request, level_progress *progress, level_job_result *result);

// Starts request on a new thread and returns at once. notify, when set, is
// called on that thread once, after the result is complete (the editor
// posts a message to its window with it). A thread that cannot be started
// gives a job that is done at once, with the reason as its error.
std::shared_ptr<level_job> level_job_start(const level_job_request &request, std::function<void()> notify);

// Asks the worker to stop; its result then says cancelled. Any thread.
void level_job_cancel(level_job *job);

// Whether the worker has finished: from then on the result is the starter's.
bool level_job_done(const level_job &job);

// The result, moved out of a job that is done.
level_job_result level_job_take(level_job *job);
