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

// --- Placements ---

// Reads count numbers separated by blanks and nothing else; false otherwise.
static bool parse_numbers(std::string_view text, double *out, int count)
{
    char buffer[256];
    if (text.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    const char *p = buffer;
    for (int i = 0; i < count; i++) {
        char *end;
        errno = 0;
        out[i] = std::strtod(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(out[i]))
            return false;
        p = end;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == '\0';
}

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
        // The top map's folder, then each ancestor.
        std::string folder = top_map;
        size_t cut = folder.size();
        while (cut > 0 && !is_separator(folder[cut - 1]))
            cut--;
        folder.resize(cut);
        while (!folder.empty() && is_separator(folder.back()) && folder.size() > 1)
            folder.pop_back();
        bool absolute = !top_map.empty() && (is_separator(top_map[0]) || (top_map.size() > 1 && top_map[1] == ':'));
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
            *twins += "\"" + escape_controls(name) + "\" matches " + names + ", which differ only by case; " +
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
    kept_entities(level_keep_fn k, std::vector<map_entity> *e) : keep(k), entities(e) {}
    void entity(const map_entity &e) override
    {
        if (keep(e) || map_places_map(e))
            entities->push_back(e);
    }
};

} // namespace

int level_file_read(const char *path, const map_file *held, level_keep_fn keep, level_file *file,
                    level_error *error, level_progress *progress)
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
    int parsed;
    try {
        if (!keep) {
            parsed = map_read(file->text.data(), file->text.size(), &file->entities, &error->text);
        } else {
            kept_entities kept(keep, &file->entities);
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
        progress->paths.push_back(path);
        progress->files_read.fetch_add(1, std::memory_order_relaxed);
    }
    return parsed;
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
                escape_controls(p.model) + "\"";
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
    text += s.model.empty() ? std::string(" places a prefab without a \"model\"") : " places \"" + s.model + "\"";
    return text + level_placed_by(lv, s.parent);
}

namespace {

struct reader {
    level *lv;
    resolver paths;
    std::unordered_map<std::string, const level_file *> by_path;  // resolved path -> file, null if unusable
    std::unordered_set<std::string> twins_told;  // models whose names matched twins, warned once
    std::vector<int> depth;  // per placement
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

    // The file a model names, read at its first use; null after a warning.
    const level_file *file_for(const std::string &model, const level_file *holder, size_t line, int parent)
    {
        if (!resolver::inside(model)) {
            lv->warnings.push_back(where(holder, line) + ": the placement of \"" + escape_controls(model) +
                                   "\" is skipped, its \"model\" leads outside the level's folder" +
                                   placed_by(parent));
            return nullptr;
        }
        const resolution &found = paths.resolve(model);
        const std::string &path = found.path;
        if (!found.twins.empty() && twins_told.insert(model).second)
            lv->warnings.push_back(where(holder, line) + ": " + found.twins + placed_by(parent));
        if (path.empty()) {
            if (by_path.emplace("\n" + model, nullptr).second)
                lv->warnings.push_back(where(holder, line) + ": the prefab \"" + escape_controls(model) +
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
        if (level_file_read(path.c_str(), nullptr, keep, file.get(), &problem, progress)) {
            result = file.get();
            lv->files.push_back(std::move(file));
        } else {
            lv->warnings.push_back(where(holder, line) + ": the prefab " + escape_controls(path) +
                                   " cannot be read as a map (" + problem.text + ")" + placed_by(parent) +
                                   "; the rest of the level is read without it");
        }
        by_path.emplace(key, result);
        return result;
    }

    // The placements that the map of placement `parent` holds.
    bool expand(int parent, level_error *error)
    {
        if (progress && progress->cancelled()) {
            cancelled(error);
            return false;
        }
        const level_file *file = lv->placements[(size_t)parent].file;
        const lv_transform outer = lv->placements[(size_t)parent].transform;
        int level_depth = depth[(size_t)parent];
        for (const map_entity &e : file->entities) {
            const std::string_view *c = map_value(e, "classname");
            if (!c || *c != "misc_prefab")
                continue;
            const std::string_view *model = map_value(e, "model");
            if (!model || model->empty()) {
                lv->warnings.push_back(where(file, e.line) + ": a misc_prefab without a \"model\"" +
                                       placed_by(parent) + " is skipped");
                skip(file, e.line, std::string(), parent);
                continue;
            }
            double origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, scale = 1;
            const std::string_view *o = map_value(e, "origin"), *a = map_value(e, "angles"),
                                   *s = map_value(e, "modelscale");
            const char *bad = (o && !parse_numbers(*o, origin, 3))   ? "origin"
                              : (a && !parse_numbers(*a, angles, 3)) ? "angles"
                              : (s && !parse_numbers(*s, &scale, 1)) ? "modelscale"
                                                                     : nullptr;
            if (bad) {
                const std::string_view *v = std::strcmp(bad, "origin") == 0 ? o : std::strcmp(bad, "angles") == 0 ? a : s;
                lv->warnings.push_back(where(file, e.line) + ": the placement of \"" + escape_controls(*model) +
                                       "\" is skipped, its \"" + bad + "\" is not numbers (\"" + escape_controls(*v) +
                                       "\")" + placed_by(parent));
                skip(file, e.line, std::string(*model), parent);
                continue;
            }
            std::string model_text(*model);
            const level_file *placed = file_for(model_text, file, e.line, parent);
            if (progress && progress->cancelled()) {
                cancelled(error);
                return false;
            }
            if (!placed) {
                skip(file, e.line, model_text, parent);
                continue;
            }

            level_placement p;
            p.parent = parent;
            p.holder = file;
            p.line = e.line;
            p.model = *model;
            p.file = placed;
            p.transform = lv_compose(outer, lv_placement(origin, angles, scale));
            lv->placements.push_back(std::move(p));
            int index = (int)lv->placements.size() - 1;
            depth.push_back(level_depth + 1);

            // The chain up to the top map, which is placement 0.
            bool cycle = false;
            for (int i = parent; i >= 0 && !cycle; i = lv->placements[(size_t)i].parent)
                cycle = lv->placements[(size_t)i].file == placed;
            if (cycle) {
                broken(error, "a map places itself: " + level_chain(*lv, index));
                return false;
            }
            if (level_depth + 1 > MAX_DEPTH) {
                broken(error, "placements nest deeper than " + std::to_string((int)MAX_DEPTH) + ": " +
                                  level_chain(*lv, index));
                return false;
            }
            if (lv->placements.size() - 1 > MAX_PLACEMENTS) {
                broken(error, "the level grows past " + std::to_string((long)MAX_PLACEMENTS) +
                                  " placements, more than any level holds: " + level_chain(*lv, index));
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
    if (!o || !parse_numbers(*o, local, 3))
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

int level_corners(const level &lv, int32_t corners[4], std::string *error)
{
    int found = 0;
    level_for_each_entity(lv, [&](const level_entity &le) {
        if (!le.own_keys || !map_is_minimap_corner(*le.entity))
            return true;
        if (found < 2) {
            double world[3];
            bool usable = level_entity_origin(le, world) != 0;
            for (int i = 0; i < 2 && usable; i++) {
                double v = std::trunc(world[i]);
                usable = v >= -2147483648.0 && v <= 2147483647.0;
                if (usable)
                    corners[2 * found + i] = (int32_t)v;
            }
            if (!usable) {
                const std::string_view *o = map_value(*le.entity, "origin");
                *error = "the minimap corner on " + where(le.file, le.entity->line) + " has no usable origin (\"" +
                         (o ? escape_controls(*o) : std::string()) + "\")" +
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
