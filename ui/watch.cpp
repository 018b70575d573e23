// Following the level on disk: the files the drawn level and the last check
// were read from, polled once a second on the window's thread. A change of
// the level's files reloads it (form and path untouched); a change of the
// checked level's files marks the findings window out of date. Polling, not
// the system's change notification: it needs no thread, it looks at exactly
// the files read (a notification is per folder, and fires for every .bak and
// temporary file there), and it works the same under Wine on every file
// system, network shares included, where inotify may say nothing.
#include "ui/editor.h"

#include <vector>

namespace {

struct watched_file {
    std::string path;
    file_stamp stamp;
};

std::vector<watched_file> level_files, check_files;

bool same(const file_stamp &a, const file_stamp &b)
{
    return a.exists == b.exists && a.size == b.size && a.written == b.written;
}

// The top map with the stamp it had as the job started, then every other
// file read, as it is now.
void watch(std::vector<watched_file> *list, const editor_work &work, const std::vector<std::string> &files)
{
    list->clear();
    list->push_back({work.request.map, work.map_stamp});
    for (const std::string &path : files)
        if (path != work.request.map)
            list->push_back({path, file_stamp_of(path)});
}

bool changed(const std::vector<watched_file> &list)
{
    for (const watched_file &f : list)
        if (!same(f.stamp, file_stamp_of(f.path)))
            return true;
    return false;
}

void update_timer()
{
    if (!main_window)
        return;
    if (level_files.empty() && check_files.empty())
        KillTimer(main_window, TIMER_WATCH);
    else
        SetTimer(main_window, TIMER_WATCH, WATCH_INTERVAL_MS, NULL);
}

} // namespace

file_stamp file_stamp_of(const std::string &path)
{
    file_stamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return stamp;
    stamp.exists = true;
    stamp.size = ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    stamp.written = ((unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    return stamp;
}

void WatchLevel(const editor_work &work, const std::vector<std::string> &files)
{
    watch(&level_files, work, files);
    update_timer();
}

void WatchCheck(const editor_work &work, const std::vector<std::string> &files)
{
    watch(&check_files, work, files);
    update_timer();
}

void WatchRefresh(const std::string &path)
{
    for (std::vector<watched_file> *list : {&level_files, &check_files})
        for (watched_file &f : *list)
            if (f.path == path)
                f.stamp = file_stamp_of(path);
}

void WatchNothing()
{
    level_files.clear();
    check_files.clear();
    update_timer();
}

void WatchLevelAccepted()
{
    for (watched_file &f : level_files)
        f.stamp = file_stamp_of(f.path);
}

void WatchTick()
{
    // A load under way (the user's or a reload) hands over a new list.
    if (!level_files.empty() && !load_work.job && changed(level_files))
        LoadLevel(level_map.c_str(), false, true);
    // Without a findings window there is nothing to mark.
    if (!findings_window) {
        check_files.clear();
    } else if (!check_files.empty() && !check_work.job && changed(check_files)) {
        FindingsOutOfDate();
        check_files.clear();
    }
    update_timer();
}
