// The worker side of a level job and the hand-over: the level read once
// through ops (the one door, the one wording of each refusal), its corners,
// top view and current path taken from that one read (and the level handed
// over for its settings), or its check; then the finished
// flag, which publishes the result to the starting thread.
#include "ops/level_job.h"

#include "level/game_walk.h"
#include "level/level_view.h"
#include "ops/map_ops.h"
#include "path/report.h"

#include <system_error>
#include <thread>

static void run_load(const level_job_request &request, level_progress *progress, level_job_result *result)
{
    const char *map = request.map.c_str();
    level lv;
    // The door refuses a pipe or a device before it reads a byte: a read
    // could wait for ever.
    result->read = op_read_level(map, nullptr, nullptr, &lv, nullptr, &result->error, progress);
    result->files = progress->paths;
    if (progress->cancelled())
        return;
    if (request.corners) {
        // The messages of "from map..." as the command gives them:
        // the level's refusal, or what its corners lack.
        if (!result->read)
            hp_report(result->error.c_str());
        else
            result->corners_found = op_level_corners(lv, map, result->corners) == OP_DONE;
    }
    // "from map..." shows the level's refusal as the command gives it.
    if (request.settings && !request.corners && !result->read)
        hp_report(result->error.c_str());
    if (!result->read)
        return;
    result->warnings = lv.warnings;
    level_top_view(lv, &result->view, &result->warnings, progress);
    if (progress->cancelled())
        return;
    result->current = current_path_of(check_entities_of(lv));
    if (request.settings)
        result->lv = std::move(lv);
}

static void run_check(const level_job_request &request, level_progress *progress, level_job_result *result)
{
    check_options options;
    options.progress = progress;
    result->read = check_level(request.map.c_str(), nullptr, options, &result->report);
    if (!result->read)
        result->error = result->report.error;
    result->files = progress->paths;
}

void level_job_run(const level_job_request &request, level_progress *progress, level_job_result *result)
{
    *result = level_job_result();
    hp_collect_reports(&result->messages);
    if (request.kind == LEVEL_JOB_CHECK)
        run_check(request, progress, result);
    else
        run_load(request, progress, result);
    hp_collect_reports(nullptr);
    if (progress->cancelled()) {
        // Whatever was built before the cancel is dropped: a cancelled job
        // hands over nothing but that it was cancelled.
        *result = level_job_result();
        result->cancelled = true;
        result->error = level_cancelled;
    }
}

std::shared_ptr<level_job> level_job_start(const level_job_request &request, std::function<void()> notify)
{
    auto job = std::make_shared<level_job>();
    job->request = request;
    job->notify = std::move(notify);
    try {
        std::thread([job] {
            level_job_run(job->request, &job->progress, &job->result);
            job->finished.store(true, std::memory_order_release);
            if (job->notify)
                job->notify();
        }).detach();
    } catch (const std::system_error &e) {
        job->result.error = std::string("no thread could be started for the work: ") + e.what();
        job->finished.store(true, std::memory_order_release);
    }
    return job;
}

void level_job_cancel(level_job *job)
{
    job->progress.cancel.store(true, std::memory_order_relaxed);
}

bool level_job_done(const level_job &job)
{
    return job.finished.load(std::memory_order_acquire);
}

level_job_result level_job_take(level_job *job)
{
    return std::move(job->result);
}
