// Work on a worker thread: the level load (level.cpp hands its result over)
// and the check (check.cpp), each a level_job. This side only starts,
// shows progress, cancels and takes what a finished job hands over, all on
// the window's thread; the worker never touches the form, hp or any window
// (see ops/level_job.h). A finished worker posts WM_EDITOR_WORK_DONE; the
// progress timer shows the counters meanwhile and takes a hand-over that
// had to wait.
#include "ui/editor.h"

#include <cstdio>

editor_work load_work, check_work;

// --- Starting ---

void StartWork(editor_work *work, const level_job_request &request, bool keep_status)
{
    // The job replaced is let go of, not waited for: it stops on its own
    // and hands over nothing.
    if (work->job)
        level_job_cancel(work->job.get());
    work->job.reset();
    work->request = request;
    work->map_stamp = file_stamp_of(request.map);
    HWND window = main_window;
    work->job = level_job_start(request, [window] { PostMessageA(window, WM_EDITOR_WORK_DONE, 0, 0); });
    if (main_window)
        SetTimer(main_window, TIMER_PROGRESS, PROGRESS_INTERVAL_MS, NULL);
    // The start is the new event, its progress the status line's text;
    // unless it follows another event that stays above it.
    if (keep_status)
        ShowStatus();
    else
        set_status("");
}

bool editor_busy()
{
    return load_work.job || check_work.job;
}

// --- Progress ---

// "2 files read, 5.3 MB", then the stage the work has reached.
static std::string ProgressOf(const editor_work &work)
{
    const level_progress &p = work.job->progress;
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f MB", (double)p.bytes_read.load() / 1e6);
    std::string text = counted(p.files_read.load(), "file", "files") + " read, " + mb;
    int stage = p.stage.load();
    if (stage == level_progress::PARSING)
        text += ", " + std::to_string(p.blocks_parsed.load()) + " of " +
                counted(p.blocks_total.load(), "brush and patch", "brushes and patches") + " parsed";
    else if (stage == level_progress::PLACING)
        text += ", " + counted(p.shapes_built.load(), "shape", "shapes") + " built";
    return text;
}

static std::string ProgressLine(const editor_work &work)
{
    const char *doing = work.request.kind == LEVEL_JOB_CHECK ? "checking the level of "
                        : work.reload                         ? "reloading the level of "
                                                              : "reading the level of ";
    return doing + work.request.map + ": " + ProgressOf(work) + " (Escape cancels)";
}

std::string WorkProgress()
{
    std::string text;
    for (const editor_work *work : {&load_work, &check_work})
        if (work->job && !level_job_done(*work->job))
            text += (text.empty() ? "" : "\n") + ProgressLine(*work);
    return text;
}

// --- Cancel and close ---

void CancelWork()
{
    std::string text;
    for (editor_work *work : {&load_work, &check_work}) {
        if (!work->job || level_job_done(*work->job))
            continue;
        level_job_cancel(work->job.get());
        work->job.reset();
        if (work->reload)
            WatchLevelAccepted();
        text += (text.empty() ? "" : "\n") + std::string(work->request.kind == LEVEL_JOB_CHECK ? "checking" : "reading") +
                " the level of " + work->request.map + " cancelled";
    }
    if (!text.empty())
        set_status(text.c_str());
    if (!editor_busy() && main_window)
        KillTimer(main_window, TIMER_PROGRESS);
}

void DropWork()
{
    for (editor_work *work : {&load_work, &check_work}) {
        if (work->job)
            level_job_cancel(work->job.get());
        work->job.reset();
    }
}

// --- Hand-over ---

void TakeFinishedWork()
{
    // A hand-over shows boxes, whose loops may bring this back; and while a
    // command waits in a question, or a build's message is open, the form
    // and the path stay as they are: the timer tries again.
    static bool taking;
    if (taking || save_running || path_building)
        return;
    taking = true;
    for (editor_work *work : {&load_work, &check_work}) {
        if (!work->job || !level_job_done(*work->job))
            continue;
        std::shared_ptr<level_job> job = std::move(work->job);
        editor_work done = *work;
        level_job_result result = level_job_take(job.get());
        if (work == &load_work)
            LevelHandOver(done, &result);
        else
            CheckHandOver(done, &result);
    }
    taking = false;
    if (!editor_busy() && main_window)
        KillTimer(main_window, TIMER_PROGRESS);
    else
        ShowStatus();
}
