// The level reader: placements are expanded breadth first from a work list
// (never by recursion, so no nesting depth can exhaust the stack), each
// placed map read and parsed at most once, found through a cache keyed by
// its "model" text. Cycles and deep nesting stop the reading with the chain
// that caused them. Every file comes through io/'s door, and folder listings
// for case-insensitive names from io/ too, the one place with platform code.
#include "level/level.h"

#include "io/file_ops.h"
#include "io/name_fold.h"
#include "mapfile/map_edit.h"
#include "mapfile/map_messages.h"
#include "path/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

enum { MAX_DEPTH = 32, MAX_PLACEMENTS = 1000000 };

// --- Finding files ---

static bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

namespace {

// One name of a folder, and its fold (the name as matched ignoring case).
struct folder_entry {
    std::string name, folded;
};

// What a "model" resolved to: the path to open ("" when there is none), and
// the names that matched it alike ("" when no two did).
struct resolution {
    std::string path;
    std::string twins;
};

struct resolver {
    std::vector<std::string> roots;  // folders to look under, in turn
    std::unordered_map<std::string, resolution> found;  // by "model"
    // Each folder is listed once; null when it cannot be listed.
    std::unordered_map<std::string, std::unique_ptr<std::vector<folder_entry>>> listings;

    resolver(const std::string &top_map, const char *prefabs_root)
    {
        if (prefabs_root) {
            roots.push_back(prefabs_root);
            return;
        }
        // The top map's folder, then each ancestor: those of the file a
        // link names, where its prefabs lie.
        const std::string top_file = link_target(top_map.c_str());
        std::string folder = top_file;
        size_t cut = folder.size();
        while (cut > 0 && !is_separator(folder[cut - 1]))
            cut--;
        folder.resize(cut);
        while (!folder.empty() && is_separator(folder.back()) && folder.size() > 1)
            folder.pop_back();
        bool absolute = !top_file.empty() && (is_separator(top_file[0]) || (top_file.size() > 1 && top_file[1] == ':'));
        if (folder.empty())
            folder = ".";
        for (;;) {
            roots.push_back(folder);
            if (folder == "." || folder == "..")
                break;
            size_t slash = folder.find_last_of("/\\");
            if (slash == std::string::npos) {
                folder = ".";
            } else if (slash == 0 || (slash == 2 && folder[1] == ':')) {
                if (folder.size() > slash + 1) {
                    folder.resize(slash + 1);
                    roots.push_back(folder);
                }
                break;
            } else {
                folder.resize(slash);
            }
        }
        if (!absolute) {
            // A relative path knows no ancestors beyond the current folder
            // but through "..": a few are enough for any level layout.
            std::string up = "..";
            for (int i = 0; i < 6; i++, up += "/..")
                roots.push_back(up);
        }
    }

    // Whether a path's kind is what a name of a model stands for: a folder
    // before the last name; the last any file, which the door then judges
    // (a pipe or a device is named as such, not as missing).
    static bool fits(const std::string &path, bool last)
    {
        int kind = path_kind(path.c_str());
        return last ? kind == PATH_FILE || kind == PATH_OTHER : kind == PATH_FOLDER;
    }

    const std::vector<folder_entry> *listing(const std::string &folder)
    {
        auto it = listings.find(folder);
        if (it != listings.end())
            return it->second.get();
        auto entries = std::make_unique<std::vector<folder_entry>>();
        bool listed = list_folder(folder.c_str(),
                                  [](void *context, const char *entry) {
                                      static_cast<std::vector<folder_entry> *>(context)->push_back(
                                          {entry, fold_name(entry)});
                                  },
                                  entries.get()) != 0;
        if (!listed)
            entries.reset();
        return listings.emplace(folder, std::move(entries)).first->second.get();
    }

    // The path of name under folder: of the folder's names that match it
    // ignoring case (and are of the kind wanted), the one spelled exactly
    // so, else the first in byte order, whatever order the folder lists
    // them in; where two or more match, *twins says so. The choice is made
    // name by name, never tried again with the other twin, so the work
    // stays linear in the names however the folders are linked. Failing
    // any match (a folder that cannot be listed, a name that only the
    // system knows, such as a short 8.3 name), the name as written. "" when
    // none is there.
    std::string child(const std::string &folder, const std::string &name, bool last, std::string *twins)
    {
        // Under the current folder a name stays as short as the user would
        // type it. Elsewhere the folder's own separator joins them, so that a
        // path from a Windows dialog does not come back with both kinds.
        const bool backslashes = folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos;
        const char separator = backslashes ? '\\' : '/';
        std::string prefix;
        if (folder != ".")
            prefix = is_separator(folder.back()) ? folder : folder + separator;
        std::vector<std::string> matches;
        if (const std::vector<folder_entry> *entries = listing(folder)) {
            const std::string key = fold_name(name);
            for (const folder_entry &entry : *entries)
                if (entry.folded == key && fits(prefix + entry.name, last))
                    matches.push_back(entry.name);
        }
        if (matches.empty()) {
            std::string exact = prefix + name;
            return fits(exact, last) ? exact : std::string();
        }
        std::sort(matches.begin(), matches.end());
        auto exact = std::find(matches.begin(), matches.end(), name);
        if (exact != matches.end())
            std::rotate(matches.begin(), exact, exact + 1);
        if (matches.size() > 1) {
            std::string names;
            for (size_t i = 0; i < matches.size(); i++) {
                const char *between = i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ";
                names += between + escape_controls(prefix + matches[i]);
            }
            if (!twins->empty())
                *twins += "; ";
            *twins += "\"" + shown_value(name) + "\" matches " + names + ", which differ only by case; " +
                      escape_controls(prefix + matches[0]) + " is used";
        }
        return prefix + matches[0];
    }

    // The names of a model, ".." taken back against the name before it;
    // false when it is absolute or climbs above the folder it starts in.
    static bool names_of(const std::string &model, std::vector<std::string> *names)
    {
        if (model.empty() || is_separator(model[0]) || (model.size() > 1 && model[1] == ':'))
            return false;
        size_t i = 0;
        while (i < model.size()) {
            size_t j = i;
            while (j < model.size() && !is_separator(model[j]))
                j++;
            std::string name = model.substr(i, j - i);
            if (name == "..") {
                if (names->empty())
                    return false;
                names->pop_back();
            } else if (!name.empty() && name != ".") {
                names->push_back(name);
            }
            i = j + 1;
        }
        return true;
    }

    // Whether a model stays inside the folder it is looked for under.
    static bool inside(const std::string &model)
    {
        std::vector<std::string> names;
        return names_of(model, &names);
    }

    const resolution &resolve(const std::string &model)
    {
        auto it = found.find(model);
        if (it != found.end())
            return it->second;
        std::vector<std::string> names;
        if (!names_of(model, &names))
            names.clear();
        // Twins met on the way are told even when the model is not found:
        // the file may lie under the twin that was not taken.
        resolution result;
        for (const std::string &root : roots) {
            if (names.empty())
                break;
            std::string path = root, twins;
            for (size_t n = 0; n < names.size() && !path.empty(); n++)
                path = child(path, names[n], n + 1 == names.size(), &twins);
            if (!path.empty()) {
                result = {path, twins};
                break;
            }
            if (result.twins.empty())
                result.twins = twins;
        }
        return found.emplace(model, result).first->second;
    }
};

} // namespace

std::string level_resolve(const std::string &top_map, const char *prefabs_root, const std::string &model,
                          std::string *twins)
{
    resolver r(top_map, prefabs_root);
    const resolution &found = r.resolve(model);
    if (twins)
        *twins = found.twins;
    return found.path;
}

// --- Reading ---

const char level_cancelled[] = "cancelled";

// Counts a piece of a map read into the progress; false once the work is
// cancelled, which stops the read.
static bool count_piece(void *context, size_t bytes)
{
    level_progress *progress = static_cast<level_progress *>(context);
    progress->bytes_read.fetch_add(bytes, std::memory_order_relaxed);
    return !progress->cancelled();
}

static void cancelled(level_error *error)
{
    error->failure = LEVEL_CANCELLED;
    error->status = MAP_OK;
    error->error = 0;
    error->text = level_cancelled;
}

namespace {

// Keeps the entities that keep accepts and those that place maps.
struct kept_entities : map_visitor {
    level_keep_fn keep;
    std::vector<map_entity> *entities;
    size_t total;  // the map's length
    kept_entities(level_keep_fn k, std::vector<map_entity> *e, size_t t) : keep(k), entities(e), total(t) {}
    void entity(const map_entity &e) override
    {
        if (keep(e) || map_places_map(e)) {
            map_entities_room(entities, e.end, total);
            entities->push_back(e);
        }
    }
};

} // namespace

// Reads the file's bytes through the door (through held's handle where it
// is not null), counting them into progress where it is not null. Returns
// 1, or 0 with error filled (LEVEL_TOP_UNREADABLE, or cancelled).
static int read_text(const char *path, const map_file *held, level_file *file, level_error *error,
                     level_progress *progress)
{
    file->path = path;
    file->entities.clear();
    map_file opened;
    int status = held ? MAP_OK : map_file_open(path, MAP_READ, &opened);
    const map_read_watch watch = {count_piece, progress};
    if (status == MAP_OK)
        status = map_file_read(held ? *held : opened, &file->text, progress ? &watch : nullptr);
    int number = errno;
    map_file_close(&opened);
    if (progress && progress->cancelled()) {
        file->text = std::string();
        cancelled(error);
        return 0;
    }
    if (status != MAP_OK) {
        error->failure = LEVEL_TOP_UNREADABLE;
        error->status = status;
        error->error = number;
        error->text = map_failure_reason(status, number);
        return 0;
    }
    map_line_ends(&file->text[0], file->text.size(), true);
    return 1;
}

// Parses the file's text, keeping what keep accepts. Returns 1, or 0 with
// error filled (LEVEL_TOP_NOT_A_MAP, or LEVEL_TOP_UNREADABLE when memory
// ran out).
static int parse_text(level_keep_fn keep, level_file *file, level_error *error, level_progress *progress)
{
    int parsed;
    try {
        if (!keep) {
            parsed = map_read(file->text.data(), file->text.size(), &file->entities, &error->text);
        } else {
            kept_entities kept(keep, &file->entities, file->text.size());
            parsed = map_scan(file->text.data(), file->text.size(), kept, &error->text);
        }
    } catch (const std::bad_alloc &) {
        file->entities = std::vector<map_entity>();
        file->text = std::string();
        error->failure = LEVEL_TOP_UNREADABLE;
        error->status = MAP_FAILED;
        error->error = ENOMEM;
        error->text = map_failure_reason(MAP_FAILED, ENOMEM);
        return 0;
    }
    if (!parsed) {
        file->entities.clear();
        error->failure = LEVEL_TOP_NOT_A_MAP;
    } else if (progress) {
        progress->paths.push_back(file->path);
        progress->files_read.fetch_add(1, std::memory_order_relaxed);
    }
    return parsed;
}

int level_file_read(const char *path, const map_file *held, level_keep_fn keep, level_file *file,
                    level_error *error, level_progress *progress)
{
    if (!read_text(path, held, file, error, progress))
        return 0;
    // Any file may be named (a text, a program, an empty file): without the
    // line every map begins with, it is not read as one.
    if (!map_has_header(file->text)) {
        error->failure = LEVEL_TOP_NOT_A_MAP;
        error->text = map_no_header;
        return 0;
    }
    return parse_text(keep, file, error, progress);
}

// "FILE line N" in a message, the file's name escaped as messages quote it.
static std::string where(const std::string &path, size_t line)
{
    return escape_controls(path) + " line " + std::to_string(line);
}

static std::string where(const level_file *file, size_t line)
{
    return where(file->path, line);
}

std::string level_chain(const level &lv, int placement, const std::function<std::string(const std::string &)> &file_name)
{
    std::vector<int> chain;
    for (int i = placement; i > 0; i = lv.placements[(size_t)i].parent)
        chain.push_back(i);
    std::string text;
    for (size_t k = chain.size(); k-- > 0;) {
        const level_placement &p = lv.placements[(size_t)chain[k]];
        if (!text.empty())
            text += ", ";
        text += where(file_name ? file_name(p.holder->path) : p.holder->path, p.line) + " places \"" +
                shown_value(p.model) + "\"";
    }
    return text;
}

std::string level_placed_by(const level &lv, int placement)
{
    return placement > 0 ? " (placed by " + level_chain(lv, placement) + ")" : std::string();
}

std::string level_skipped_text(const level &lv, const level_skipped &s)
{
    std::string text = where(s.holder, s.line);
    text += s.model.empty() ? std::string(" places a prefab without a \"model\"")
                            : " places \"" + shown_value(s.model) + "\"";
    return text + level_placed_by(lv, s.parent);
}

// "1,000": a count as the warnings write it.
static std::string thousands(size_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

// Why a misc_prefab entity places nothing, judged once per entity of a file.
enum skip_cause {
    SKIP_NONE,
    SKIP_NO_MODEL,
    SKIP_ORIGIN,      // "origin" not numbers
    SKIP_ANGLES,      // "angles" not numbers
    SKIP_SCALE,       // "modelscale" not a number
    SKIP_SCALE_SIZE,  // "modelscale" 0 or below: the prefab would collapse or turn inside out
    SKIP_OUTSIDE,     // "model" absolute or climbing above the folder searched
    SKIP_FILE,        // the file is missing, unreadable or not a map: warned once per file
    SKIP_CAUSES
};

// One misc_prefab entity of a file, judged once: every placement of the
// file places it alike.
struct prefab_entry {
    size_t line;
    std::string_view model;
    const level_file *file;  // the placed map; null when skipped
    lv_transform local;      // the placed map -> its holder's axes
};

// The skipped entities of one file and cause: one warning tells them all.
struct skipped_tally {
    size_t count = 0;
    size_t line = 0;          // the first one's
    std::string_view model;   // and its "model"
    std::string_view value;   // and the value at fault
    size_t slot = 0;          // its warning's place in level::warnings
};

struct reader {
    level *lv;
    resolver paths;
    std::unordered_map<std::string, const level_file *> by_path;  // resolved path -> file, null if unusable
    std::unordered_set<std::string> twins_told;  // models whose names matched twins, warned once
    std::unordered_map<const level_file *, std::vector<prefab_entry>> judged;  // each file's misc_prefabs
    std::vector<int> depth;  // per placement
    size_t counted = 0;      // placements met in all, skipped ones too: what the limit bounds
    level_keep_fn keep;
    level_progress *progress;

    reader(level *l, const std::string &top, const char *root, level_keep_fn k, level_progress *p)
        : lv(l), paths(top, root), keep(k), progress(p)
    {
    }

    // The placement text of " (placed by ...)" for messages about a map
    // that the placement `parent` brought in.
    std::string placed_by(int parent) const
    {
        return level_placed_by(*lv, parent);
    }

    void skip(const level_file *holder, size_t line, std::string model, int parent)
    {
        lv->skipped.push_back(level_skipped{holder, line, std::move(model), parent});
        lv->left_out++;
    }

    static void broken(level_error *error, const std::string &text)
    {
        error->failure = LEVEL_BROKEN;
        error->text = text;
    }

    // The file a model names, read at its first use; null after a warning
    // (once per missing model and once per file that cannot be used).
    const level_file *file_for(const std::string &model, const level_file *holder, size_t line, int parent)
    {
        const resolution &found = paths.resolve(model);
        const std::string &path = found.path;
        if (!found.twins.empty() && twins_told.insert(model).second)
            lv->warnings.push_back(where(holder, line) + ": " + found.twins + placed_by(parent));
        if (path.empty()) {
            if (by_path.emplace("\n" + model, nullptr).second)
                lv->warnings.push_back(where(holder, line) + ": the prefab \"" + shown_value(model) +
                                       "\" was not found" + placed_by(parent) +
                                       "; the rest of the level is read without it");
            return nullptr;
        }
        std::string key = path_key(path);
        auto it = by_path.find(key);
        if (it != by_path.end())
            return it->second;
        auto file = std::make_unique<level_file>();
        level_error problem;
        const level_file *result = nullptr;
        if (!read_text(path.c_str(), nullptr, file.get(), &problem, progress)) {
            lv->warnings.push_back(where(holder, line) + ": the prefab " + escape_controls(path) +
                                   " cannot be read as a map (" + problem.text + ")" + placed_by(parent) +
                                   "; the rest of the level is read without it");
        } else if (!map_has_header(file->text)) {
            // Any file may be named (a program, a text): without the line
            // every map begins with, it is not read as one.
            lv->warnings.push_back(where(holder, line) + ": the prefab " + escape_controls(path) +
                                   " is not a map (no \"iwmap\" header)" + placed_by(parent) +
                                   "; the rest of the level is read without it");
        } else if (!parse_text(keep, file.get(), &problem, progress)) {
            lv->warnings.push_back(where(holder, line) + ": the prefab " + escape_controls(path) +
                                   " cannot be read as a map (" + problem.text + ")" + placed_by(parent) +
                                   "; the rest of the level is read without it");
        } else {
            result = file.get();
            lv->files.push_back(std::move(file));
        }
        by_path.emplace(key, result);
        return result;
    }

    // The warning of the entities of file skipped for cause: one line
    // tells them all, naming the first.
    std::string skipped_warning(int cause, const level_file *file, const skipped_tally &t, int parent) const
    {
        static const struct {
            const char *key;     // the key at fault
            const char *fault;   // what is wrong with its value
        } causes[SKIP_CAUSES] = {
            {"", ""},
            {"", ""},
            {"origin", "is not numbers"},
            {"angles", "is not numbers"},
            {"modelscale", "is not a number"},
            {"modelscale", "is not above 0"},
            {"model", "leads outside the level's folder"},
            {"", ""},
        };
        const std::string value = cause == SKIP_OUTSIDE ? std::string() : " (\"" + shown_value(t.value) + "\")";
        if (cause == SKIP_NO_MODEL)
            return t.count == 1 ? where(file, t.line) + ": a misc_prefab without a \"model\"" + placed_by(parent) +
                                      " is skipped"
                                : thousands(t.count) + " placements in " + escape_controls(file->path) +
                                      " are skipped: they have no \"model\"; the first on line " +
                                      std::to_string(t.line) + placed_by(parent);
        if (t.count == 1)
            return where(file, t.line) + ": the placement of \"" + shown_value(t.model) + "\" is skipped, its \"" +
                   causes[cause].key + "\" " + causes[cause].fault + value + placed_by(parent);
        return thousands(t.count) + " placements in " + escape_controls(file->path) + " are skipped: their \"" + causes[cause].key +
               "\" " + causes[cause].fault + "; the first on line " + std::to_string(t.line) + ", of \"" +
               shown_value(t.model) + "\"" + value + placed_by(parent);
    }

    // The misc_prefab entities of the map of placement `parent`, judged at
    // the file's first placement: their warnings name that placement.
    const std::vector<prefab_entry> &judge(int parent)
    {
        const level_file *file = lv->placements[(size_t)parent].file;
        auto found = judged.find(file);
        if (found != judged.end())
            return found->second;
        std::vector<prefab_entry> &entries = judged[file];
        skipped_tally tallies[SKIP_CAUSES];
        for (const map_entity &e : file->entities) {
            if (!map_places_map(e))
                continue;
            prefab_entry entry = {e.line, std::string_view(), nullptr, lv_identity};
            const std::string_view *model = map_value(e, "model");
            double origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, scale = 1;
            const std::string_view *o = map_value(e, "origin"), *a = map_value(e, "angles"),
                                   *m = map_value(e, "modelscale");
            int cause = SKIP_NONE;
            std::string_view value;
            if (!model || model->empty())
                cause = SKIP_NO_MODEL;
            else if (o && !map_numbers(*o, origin, 3))
                cause = SKIP_ORIGIN, value = *o;
            else if (a && !map_numbers(*a, angles, 3))
                cause = SKIP_ANGLES, value = *a;
            else if (m && !map_numbers(*m, &scale, 1))
                cause = SKIP_SCALE, value = *m;
            else if (!(scale > 0))
                cause = SKIP_SCALE_SIZE, value = *m;
            else if (!resolver::inside(std::string(*model)))
                cause = SKIP_OUTSIDE;
            if (model)
                entry.model = *model;
            if (cause == SKIP_NONE) {
                entry.file = file_for(std::string(*model), file, e.line, parent);
                entry.local = lv_placement(origin, angles, scale);
                if (!entry.file)
                    cause = SKIP_FILE;
            } else {
                skipped_tally &t = tallies[cause];
                if (t.count++ == 0) {
                    t.line = e.line;
                    t.model = entry.model;
                    t.value = value;
                    t.slot = lv->warnings.size();
                    lv->warnings.emplace_back();  // written once all are counted, in the order first met
                }
            }
            entries.push_back(entry);
        }
        for (int cause = 0; cause < SKIP_CAUSES; cause++)
            if (tallies[cause].count)
                lv->warnings[tallies[cause].slot] = skipped_warning(cause, file, tallies[cause], parent);
        return entries;
    }

    // The placements that the map of placement `parent` holds.
    bool expand(int parent, level_error *error)
    {
        if (progress && progress->cancelled()) {
            cancelled(error);
            return false;
        }
        const std::vector<prefab_entry> &entries = judge(parent);
        if (progress && progress->cancelled()) {
            cancelled(error);
            return false;
        }
        const level_file *file = lv->placements[(size_t)parent].file;
        const lv_transform outer = lv->placements[(size_t)parent].transform;
        int level_depth = depth[(size_t)parent];
        for (const prefab_entry &entry : entries) {
            // Skipped placements count too: a level of a million unusable
            // placements is as large as one of a million usable ones.
            if (++counted > MAX_PLACEMENTS) {
                std::string chain = level_chain(*lv, parent);
                broken(error, "the level grows past " + std::to_string((long)MAX_PLACEMENTS) +
                                  " placements, more than any level holds: " + chain + (chain.empty() ? "" : ", ") +
                                  where(file, entry.line) + " places \"" + shown_value(entry.model) + "\"");
                return false;
            }
            if (!entry.file) {
                skip(file, entry.line, std::string(entry.model), parent);
                continue;
            }
            level_placement p;
            p.parent = parent;
            p.holder = file;
            p.line = entry.line;
            p.model = entry.model;
            p.file = entry.file;
            p.transform = lv_compose(outer, entry.local);
            lv->placements.push_back(std::move(p));
            int index = (int)lv->placements.size() - 1;
            depth.push_back(level_depth + 1);

            // The chain up to the top map, which is placement 0.
            bool cycle = false;
            for (int i = parent; i >= 0 && !cycle; i = lv->placements[(size_t)i].parent)
                cycle = lv->placements[(size_t)i].file == entry.file;
            if (cycle) {
                broken(error, "a map places itself: " + level_chain(*lv, index));
                return false;
            }
            if (level_depth + 1 > MAX_DEPTH) {
                broken(error, "placements nest deeper than " + std::to_string((int)MAX_DEPTH) + ": " +
                                  level_chain(*lv, index));
                return false;
            }
        }
        return true;
    }
};

} // namespace

int level_read(const char *top_map, const char *prefabs_root, level *lv, level_error *error, level_keep_fn keep,
               level_progress *progress)
{
    *lv = level();
    auto top = std::make_unique<level_file>();
    if (!level_file_read(top_map, nullptr, keep, top.get(), error, progress))
        return 0;
    return level_read_placed(std::move(top), prefabs_root, lv, error, keep, progress);
}

std::string level_refusal(const char *top_map, const level_error &error)
{
    if (error.failure == LEVEL_CANCELLED)
        return level_cancelled;
    char message[HP_MESSAGE_SIZE];
    if (error.failure == LEVEL_TOP_UNREADABLE)
        hp_format_unreadable_map(message, sizeof message, top_map, error.status, error.error);
    else if (error.failure == LEVEL_TOP_NOT_A_MAP)
        hp_format_not_a_map(message, sizeof message, top_map, error.text);
    else
        hp_format_unreadable_level(message, sizeof message, top_map, error.text);
    return message;
}

static int read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level *lv, level_error *error,
                       level_keep_fn keep, level_progress *progress);

int level_read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level *lv, level_error *error,
                      level_keep_fn keep, level_progress *progress)
{
    try {
        return read_placed(std::move(top), prefabs_root, lv, error, keep, progress);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    *lv = level();
    error->failure = LEVEL_BROKEN;
    error->text = "out of memory";
    return 0;
}

static int read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level *lv, level_error *error,
                       level_keep_fn keep, level_progress *progress)
{
    *lv = level();
    const std::string top_map = top->path;
    lv->files.push_back(std::move(top));
    reader r(lv, top_map, prefabs_root, keep, progress);
    // The top map under the spellings the resolver would give it, so that a
    // map placing it is known for the cycle it is.
    size_t slash = top_map.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : top_map.substr(0, slash);
    r.by_path.emplace(path_key(top_map), lv->files[0].get());
    std::string beside = folder + "/" + (slash == std::string::npos ? top_map : top_map.substr(slash + 1));
    r.by_path.emplace(path_key(beside), lv->files[0].get());
    r.by_path.emplace(path_key(link_target(top_map.c_str())), lv->files[0].get());
    // The top map, placed as itself.
    level_placement self = {-1, nullptr, 0, std::string_view(), lv->files[0].get(), lv_identity};
    lv->placements.push_back(self);
    r.depth.push_back(0);
    // Breadth first: placements found are appended and expanded in turn.
    for (size_t i = 0; i < lv->placements.size(); i++)
        if (!r.expand((int)i, error))
            return 0;
    return 1;
}

// --- What the commands ask of a level ---

void level_for_each_entity(const level &lv, const std::function<bool(const level_entity &)> &fn)
{
    for (size_t k = 0; k < lv.placements.size(); k++) {
        const level_placement &p = lv.placements[k];
        for (const map_entity &e : p.file->entities) {
            level_entity le;
            le.file = p.file;
            le.entity = &e;
            le.placement = (int)k;
            le.own_keys = true;
            if (k > 0) {
                const std::string_view *c = map_value(e, "classname");
                le.own_keys = !(c && *c == "worldspawn");
            }
            le.transform = &p.transform;
            if (!fn(le))
                return;
        }
    }
}

int level_entity_origin(const level_entity &le, double world[3])
{
    const std::string_view *o = le.own_keys ? map_value(*le.entity, "origin") : nullptr;
    double local[3];
    if (!o || !map_numbers(*o, local, 3))
        return 0;
    lv_apply(*le.transform, local, world);
    return 1;
}

bool level_named_as_path_node(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    return name && is_path_node_name(*name);
}

// From placement first on (0: the top map too).
static int find_path_from(const level &lv, size_t first, level_path_place *where_found)
{
    // Each file is judged once, by the one rule; the first placement (in
    // level order) of a file that holds a path wins.
    std::unordered_map<const level_file *, size_t> judged;
    for (size_t k = first; k < lv.placements.size(); k++) {
        const level_file *file = lv.placements[k].file;
        auto it = judged.find(file);
        if (it == judged.end())
            it = judged.emplace(file, map_path_line(file->entities, file->text, k > 0)).first;
        if (it->second == 0)
            continue;
        where_found->file = file;
        where_found->line = it->second;
        where_found->placement = (int)k;
        return 1;
    }
    return 0;
}

int level_find_path(const level &lv, level_path_place *where_found)
{
    return find_path_from(lv, 0, where_found);
}

int level_find_placed_path(const level &lv, level_path_place *where_found)
{
    return find_path_from(lv, 1, where_found);
}

// The corners at their world positions; with cut, a corner whose x or y,
// cut toward zero, leaves the 32-bit range is unusable too.
static int corners_of(const level &lv, double corners[4], bool cut, std::string *error)
{
    int found = 0;
    level_for_each_entity(lv, [&](const level_entity &le) {
        if (!le.own_keys || !map_is_minimap_corner(*le.entity))
            return true;
        if (found < 2) {
            double world[3];
            bool usable = level_entity_origin(le, world) != 0;
            for (int i = 0; i < 2 && usable; i++) {
                double v = cut ? std::trunc(world[i]) : world[i];
                usable = !cut || (v >= -2147483648.0 && v <= 2147483647.0);
                corners[2 * found + i] = v;
            }
            if (!usable) {
                const std::string_view *o = map_value(*le.entity, "origin");
                *error = "the minimap corner on " + where(le.file, le.entity->line) + " has no usable origin (\"" +
                         (o ? shown_value(*o) : std::string()) + "\")" +
                         level_placed_by(lv, le.placement);
                found = -1;
                return false;
            }
        }
        found++;
        return true;
    });
    return found;
}

int level_corner_positions(const level &lv, double corners[4], std::string *error)
{
    return corners_of(lv, corners, false, error);
}

int level_corners(const level &lv, int32_t corners[4], std::string *error)
{
    double at[4];
    int found = corners_of(lv, at, true, error);
    for (int i = 0; i < 2 * (found < 2 ? found : 2); i++)
        corners[i] = (int32_t)at[i];
    return found;
}
