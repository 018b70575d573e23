// Level jobs: a load or a check run on a worker hands over exactly what the
// same work gives on one thread; progress only grows and ends at the
// level's own counts; a cancel at every point where the work looks for one
// hands over nothing but the cancel; the starter may let go of a job first;
// what the worker reports is collected, never shown. The test's thread plays
// the window's, touching the editor's globals while the worker runs, so a
// ThreadSanitizer build (scripts/test.sh) sees any access the rule forbids.
#include "ops/level_job.h"

#include "level/game_walk.h"
#include "level/level_view.h"
#include "ops/map_ops.h"
#include "ops/settings_ops.h"
#include "path/generator.h"
#include "path/report.h"

#include "common/test_support.h"
#include "level/level_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The job's notify, awaited as the editor's window awaits its message. Held
// by a shared pointer in the notify, so a worker that outlives the test's
// wait still finds it.
struct finished_signal {
    std::mutex m;
    std::condition_variable c;
    int calls = 0;

    bool wait(int seconds)
    {
        std::unique_lock<std::mutex> lock(m);
        return c.wait_for(lock, std::chrono::seconds(seconds), [this] { return calls > 0; });
    }
};

std::function<void()> notify_into(const std::shared_ptr<finished_signal> &signal)
{
    return [signal] {
        std::lock_guard<std::mutex> lock(signal->m);
        signal->calls++;
        signal->c.notify_all();
    };
}

// An axis-aligned box brush, x0..x1, y0..y1, z 0..top.
std::string box(int x0, int y0, int x1, int y1, int top)
{
    return brush_text({
        {{{0, 0, (double)top}, {0, 64, (double)top}, {64, 0, (double)top}}, "caulk"},
        {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, "caulk"},
        side_face(x1, y0, x1, y1),
        side_face(x0, y1, x0, y0),
        side_face(x1, y1, x0, y1),
        side_face(x0, y0, x1, y0),
    });
}

std::string corner_entity(const char *origin)
{
    return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"" +
           std::string(origin) + "\"\n}\n";
}

// A level of `prefabs` maps of `brushes` boxes each, every prefab placed
// twice by the top map, which holds `corners` minimap corners. Its top map's
// path.
std::string write_level(const temp_dir &dir, int prefabs, int brushes, int corners = 2)
{
    std::map<std::string, std::string> files;
    std::string top = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box(-900, -900, 900, 900, 8) + "}\n";
    if (corners > 0)
        top += corner_entity("-1000 1000 0");
    if (corners > 1)
        top += corner_entity("1000 -1000 0");
    // One text for every prefab: building it is what costs.
    std::string text = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n";
    for (int b = 0; b < brushes; b++)
        text += box(b * 8, 0, b * 8 + 6, 6, 16 + b);
    text += "}\n";
    for (int p = 0; p < prefabs; p++) {
        std::string name = "prefabs/part" + std::to_string(p) + ".map";
        files[name] = text;
        for (int copy = 0; copy < 2; copy++)
            top += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + name + "\"\n\"origin\" \"" +
                   std::to_string(copy * 3000) + " 0 0\"\n}\n";
    }
    files["top.map"] = top;
    write_tree(dir, files);
    return dir.file("top.map");
}

void expect_same_view(const lv_top_view &want, const lv_top_view &got)
{
    ASSERT_EQ(want.outlines.size(), got.outlines.size());
    ASSERT_EQ(want.points.size(), got.points.size());
    for (size_t i = 0; i < want.points.size(); i++) {
        EXPECT_EQ(want.points[i].x, got.points[i].x) << i;
        EXPECT_EQ(want.points[i].y, got.points[i].y) << i;
    }
    for (size_t i = 0; i < want.outlines.size(); i++) {
        EXPECT_EQ(want.outlines[i].first, got.outlines[i].first) << i;
        EXPECT_EQ(want.outlines[i].count, got.outlines[i].count) << i;
        EXPECT_EQ(want.outlines[i].grey, got.outlines[i].grey) << i;
    }
}

// What the window's thread does while a job runs: edits the settings,
// rebuilds the path and reports, as the editor would.
void touch_the_editors_globals(int round)
{
    init_hp();
    hp.nodes_circle = 2 + round % 20;
    hp_create();
    hp_report("the window's own message");
}

// Starts request and plays the window's thread until the job is done; seen,
// when given, follows the progress counters; kept, when given, keeps the job.
level_job_result run_on_a_worker(const level_job_request &request, level_progress *seen = nullptr,
                                 std::shared_ptr<level_job> *kept = nullptr)
{
    auto signal = std::make_shared<finished_signal>();
    std::shared_ptr<level_job> job = level_job_start(request, notify_into(signal));
    if (kept)
        *kept = job;
    report_capture shown;
    for (int round = 0; !level_job_done(*job); round++) {
        touch_the_editors_globals(round);
        if (seen) {
            // Every counter only grows.
            EXPECT_LE(seen->stage.load(), job->progress.stage.load());
            EXPECT_LE(seen->files_read.load(), job->progress.files_read.load());
            EXPECT_LE(seen->bytes_read.load(), job->progress.bytes_read.load());
            EXPECT_LE(seen->blocks_parsed.load(), job->progress.blocks_parsed.load());
            EXPECT_LE(seen->shapes_built.load(), job->progress.shapes_built.load());
            seen->stage = job->progress.stage.load();
            seen->files_read = job->progress.files_read.load();
            seen->bytes_read = job->progress.bytes_read.load();
            seen->blocks_parsed = job->progress.blocks_parsed.load();
            seen->blocks_total = job->progress.blocks_total.load();
            seen->shapes_built = job->progress.shapes_built.load();
        }
    }
    EXPECT_TRUE(signal->wait(60)) << "notify was not called";
    EXPECT_EQ(1, signal->calls);
    // Only the window's own messages reached the report function.
    for (const std::string &m : shown.messages)
        EXPECT_EQ("the window's own message", m);
    return level_job_take(job.get());
}

TEST(LevelJob, ALoadHandsOverWhatOneThreadBuilds)
{
    temp_dir dir;
    const std::string top = write_level(dir, 3, 4);

    level lv;
    level_error error;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &error)) << error.text;
    lv_top_view want;
    std::vector<std::string> warnings = lv.warnings;
    level_top_view(lv, &want, &warnings);
    int32_t corners[4];
    std::string problem;
    ASSERT_EQ(2, level_corners(lv, corners, &problem));

    level_job_request request;
    request.map = top;
    request.corners = true;
    const unsigned long opens = map_file_opens();
    level_job_result got = run_on_a_worker(request);
    // Each file once, through the door: the corners come from the same read.
    EXPECT_EQ(opens + lv.files.size(), map_file_opens());
    EXPECT_FALSE(got.cancelled);
    EXPECT_EQ(1, got.read);
    EXPECT_EQ("", got.error);
    expect_same_view(want, got.view);
    EXPECT_EQ(warnings, got.warnings);
    EXPECT_TRUE(got.corners_found);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(corners[i], got.corners[i]) << i;
    EXPECT_TRUE(got.messages.empty());
    std::vector<std::string> files;
    for (const auto &f : lv.files)
        files.push_back(f->path);
    EXPECT_EQ(files, got.files);
}

// "from map...": the level itself and its current path come from the job's
// one read; what the level tells of the settings, read back from the level
// handed over (on the starter's thread), is what one thread's read tells.
TEST(LevelJob, ALoadWithSettingsHandsOverTheLevelAndItsCurrentPath)
{
    temp_dir dir;
    std::filesystem::copy(fixture_dir() + "/check", dir.path, std::filesystem::copy_options::recursive);
    const std::string generated = dir.file("generated.map");
    write_file(generated, read_file(fixture_dir() + "/settings_level.map"));
    hp_settings written = hp_defaults();
    written.x1 = 1500, written.nodes_circle = 10, written.airspeed_crash = 65;
    init_hp();
    hp = written;
    ASSERT_NE(0, hp_create());
    ASSERT_EQ(OP_DONE, op_append(generated.c_str(), nullptr, nullptr, false));
    init_hp();
    hp_create();

    const struct {
        const char *name;
        std::string map;
        bool from_path;
    } rows[] = {
        {"a path placed by hand, in a prefab", dir.file("top.map"), false},
        {"a path this tool wrote", generated, true},
    };
    for (const auto &t : rows) {
        SCOPED_TRACE(t.name);
        level lv;
        level_error error;
        ASSERT_EQ(1, level_read(t.map.c_str(), nullptr, &lv, &error)) << error.text;
        lv_top_view view;
        std::vector<std::string> warnings = lv.warnings;
        level_top_view(lv, &view, &warnings);
        level_settings want;
        level_read_settings(lv, &view, &want);
        ASSERT_EQ(t.from_path, want.from_path);
        const current_path current = current_path_of(check_entities_of(lv));
        ASSERT_FALSE(current.nodes.empty());

        level_job_request request;
        request.map = t.map;
        request.settings = true;
        const unsigned long opens = map_file_opens();
        level_job_result got = run_on_a_worker(request);
        EXPECT_EQ(opens + lv.files.size(), map_file_opens()) << "one read for the view, the level and the path";
        ASSERT_EQ(1, got.read);
        ASSERT_EQ(lv.files.size(), got.lv.files.size());
        level_settings told;
        level_read_settings(got.lv, &got.view, &told);
        EXPECT_EQ(t.from_path, told.from_path);
        for (const hp_field_info &f : hp_fields)
            EXPECT_EQ(want.settings.*f.member, told.settings.*f.member) << f.name;
        EXPECT_EQ(want.notes, told.notes);
        if (t.from_path) {
            EXPECT_EQ(written.x1, told.settings.x1);
            EXPECT_EQ(written.nodes_circle, told.settings.nodes_circle);
        }
        ASSERT_EQ(current.nodes.size(), got.current.nodes.size());
        for (size_t i = 0; i < current.nodes.size(); i++)
            EXPECT_EQ(current.nodes[i].targetname, got.current.nodes[i].targetname) << i;
        EXPECT_EQ(current.links, got.current.links);
        EXPECT_TRUE(got.messages.empty());
    }
    // Without the flag the level stays the worker's; a map that cannot be
    // read has its refusal collected for the box.
    level_job_request plain;
    plain.map = generated;
    level_job_result got = run_on_a_worker(plain);
    EXPECT_TRUE(got.lv.files.empty());
    EXPECT_FALSE(got.current.nodes.empty());
    level_job_request missing;
    missing.map = dir.file("none.map");
    missing.settings = true;
    got = run_on_a_worker(missing);
    EXPECT_EQ(0, got.read);
    ASSERT_EQ(1u, got.messages.size());
    EXPECT_EQ(got.error, got.messages[0]);
}

TEST(LevelJob, ProgressOnlyGrowsAndEndsAtTheLevelsCounts)
{
    temp_dir dir;
    const std::string top = write_level(dir, 6, 30);
    size_t bytes = 0;
    for (const char *name : {"top.map", "prefabs/part0.map", "prefabs/part1.map", "prefabs/part2.map",
                             "prefabs/part3.map", "prefabs/part4.map", "prefabs/part5.map"})
        bytes += read_file(dir.file(name)).size();

    level_job_request request;
    request.map = top;
    level_progress seen;
    std::shared_ptr<level_job> job;
    level_job_result got = run_on_a_worker(request, &seen, &job);
    ASSERT_EQ(1, got.read) << got.error;
    // The counters as the worker left them.
    const level_progress &end = job->progress;
    EXPECT_EQ(level_progress::PLACING, end.stage.load());
    EXPECT_EQ(7u, end.files_read.load());
    EXPECT_EQ(bytes, end.bytes_read.load());
    EXPECT_EQ(1u + 6u * 30u, end.blocks_total.load()) << "each file's blocks once";
    EXPECT_EQ(end.blocks_total.load(), end.blocks_parsed.load());
    EXPECT_EQ(1u + 2u * 6u * 30u, end.shapes_built.load()) << "each placement's shapes";
    EXPECT_EQ(got.view.outlines.size(), end.shapes_built.load());
}

// Each point where the work looks for a cancel, with the cancel already
// there: nothing read, built or found, and "cancelled" as the reason.
TEST(LevelJob, EveryStageStopsOnACancel)
{
    temp_dir dir;
    const std::string top = write_level(dir, 2, 3);
    level lv;
    level_error error;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &error));

    level_progress cancelled;
    cancelled.cancel = true;
    {
        SCOPED_TRACE("reading");
        level part;
        EXPECT_EQ(0, level_read(top.c_str(), nullptr, &part, &error, nullptr, &cancelled));
        EXPECT_EQ(LEVEL_CANCELLED, error.failure);
        EXPECT_EQ("cancelled", level_refusal(top.c_str(), error));
        EXPECT_EQ(0u, cancelled.files_read.load());
    }
    {
        SCOPED_TRACE("top view");
        lv_top_view view;
        std::vector<std::string> warnings;
        level_top_view(lv, &view, &warnings, &cancelled);
        EXPECT_TRUE(view.outlines.empty());
        EXPECT_TRUE(warnings.empty());
    }
    {
        SCOPED_TRACE("ground beneath");
        std::vector<int> found;
        std::vector<double> tops;
        level_tops_beneath(lv, {{3, 3}, {0, 0}}, &found, &tops, nullptr, &cancelled);
        EXPECT_EQ((std::vector<int>{0, 0}), found);
    }
    {
        SCOPED_TRACE("check");
        check_options options;
        options.progress = &cancelled;
        check_report report;
        EXPECT_EQ(0, check_level(top.c_str(), nullptr, options, &report));
        EXPECT_EQ("cancelled", report.error);
        EXPECT_TRUE(report.findings.empty());
    }
    for (level_job_kind kind : {LEVEL_JOB_LOAD, LEVEL_JOB_CHECK}) {
        SCOPED_TRACE(kind == LEVEL_JOB_LOAD ? "load job" : "check job");
        level_job_request request;
        request.kind = kind;
        request.map = top;
        request.corners = true;
        level_job_result result;
        level_job_run(request, &cancelled, &result);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(0, result.read);
        EXPECT_EQ("cancelled", result.error);
        EXPECT_TRUE(result.view.outlines.empty());
        EXPECT_FALSE(result.corners_found);
        EXPECT_TRUE(result.messages.empty());
    }
}

// A large level cancelled at once, while the worker reads it; then the same
// with the starter letting go of the job before the worker has stopped.
TEST(LevelJob, ACancelledJobHandsOverOnlyTheCancelAndMayBeLetGoFirst)
{
    temp_dir dir;
    const std::string top = write_level(dir, 20, 400);
    level_job_request request;
    request.map = top;
    for (bool let_go : {false, true}) {
        SCOPED_TRACE(let_go ? "let go first" : "kept");
        auto signal = std::make_shared<finished_signal>();
        std::shared_ptr<level_job> job = level_job_start(request, notify_into(signal));
        level_job_cancel(job.get());
        if (let_go) {
            std::weak_ptr<level_job> seen = job;
            job.reset();
            ASSERT_TRUE(signal->wait(60));
            // The worker's own reference goes with the thread.
            for (int i = 0; i < 1000 && !seen.expired(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(seen.expired());
            continue;
        }
        ASSERT_TRUE(signal->wait(60));
        ASSERT_TRUE(level_job_done(*job));
        level_job_result got = level_job_take(job.get());
        EXPECT_TRUE(got.cancelled);
        EXPECT_EQ(0, got.read);
        EXPECT_TRUE(got.view.outlines.empty());
        EXPECT_TRUE(got.files.empty());
        EXPECT_LT(job->progress.files_read.load(), 21u) << "stopped before reading the whole level";
    }
}

TEST(LevelJob, ACheckHandsOverTheReportOfCheckLevel)
{
    temp_dir dir;
    write_tree(dir, {{"top.map", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n"
                                 "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_loop_start\"\n"
                                 "\"target\" \"nowhere\"\n\"origin\" \"0 0 0\"\n}\n"
                                 "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/gone.map\"\n}\n"}});
    const std::string top = dir.file("top.map");
    check_report want;
    ASSERT_EQ(1, check_level(top.c_str(), nullptr, check_options(), &want));

    level_job_request request;
    request.kind = LEVEL_JOB_CHECK;
    request.map = top;
    level_job_result got = run_on_a_worker(request);
    EXPECT_EQ(1, got.read);
    EXPECT_EQ(check_report_text(want), check_report_text(got.report));
    EXPECT_NE(std::string::npos, check_report_text(got.report).find("prefabs/gone.map")) << "the level's warning";
    EXPECT_EQ(std::vector<std::string>{top}, got.files);
}

TEST(LevelJob, WhatTheWorkerReportsIsCollectedForTheStarter)
{
    temp_dir dir;
    struct row {
        const char *name;
        int corners;
        const char *map;  // the file to ask for, "" for the level's top map
    } rows[] = {
        {"one corner", 1, ""},
        {"a missing map", 2, "missing.map"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string top = write_level(dir, 1, 1, r.corners);
        const std::string map = *r.map ? dir.file(r.map) : top;
        // The messages the same command reports on one thread.
        std::vector<std::string> want;
        {
            report_capture shown;
            int32_t corners[4];
            EXPECT_EQ(0, op_corners(map.c_str(), nullptr, corners, nullptr) == OP_DONE);
            want = shown.messages;
        }
        ASSERT_EQ(1u, want.size());
        level_job_request request;
        request.map = map;
        request.corners = true;
        level_job_result got = run_on_a_worker(request);
        EXPECT_FALSE(got.corners_found);
        EXPECT_EQ(want, got.messages);
    }
}

TEST(LevelJob, AMapThatIsNoFileIsRefusedUnread)
{
    temp_dir dir;
    std::vector<std::string> paths = {dir.path};
#ifndef _WIN32
    // A pipe with no writer: opening it would wait for ever.
    ASSERT_EQ(0, mkfifo(dir.file("pipe.map").c_str(), 0600));
    paths.push_back(dir.file("pipe.map"));
#endif
    for (const std::string &path : paths) {
        // The door's refusal, in the words every command gives.
        level lv;
        std::string want;
        ASSERT_EQ(0, op_read_level(path.c_str(), nullptr, nullptr, &lv, nullptr, &want));
        EXPECT_FALSE(want.empty());
        if (path != dir.path) {
            EXPECT_NE(std::string::npos, want.find("not a regular file"));
        }
        for (level_job_kind kind : {LEVEL_JOB_LOAD, LEVEL_JOB_CHECK}) {
            SCOPED_TRACE(path + (kind == LEVEL_JOB_LOAD ? " load" : " check"));
            level_job_request request;
            request.kind = kind;
            request.map = path;
            level_job_result got = run_on_a_worker(request);
            EXPECT_EQ(0, got.read);
            EXPECT_EQ(want, got.error);
        }
    }
}

} // namespace
