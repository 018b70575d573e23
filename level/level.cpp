// The level reader: placements are expanded breadth first from a work list
// (never by recursion, so no nesting depth can exhaust the stack), each
// placed map read and parsed at most once, found through a cache keyed by
// its "model" text. Cycles and deep nesting stop the reading with the chain
// that caused them. Folder listings for case-insensitive names come from
// mapfile/file_ops, the one place with platform code.
#include "level/level.h"

#include "mapfile/file_ops.h"
#include "mapfile/map_edit.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

enum { MAX_DEPTH = 32, MAX_PLACEMENTS = 1000000 };

// --- Transforms ---

level_transform level_identity()
{
    level_transform t = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    return t;
}

level_transform level_placement_transform(const double origin[3], const double angles[3], double scale)
{
    const double to_radians = 3.14159265358979323846 / 180.0;
    double p = angles[0] * to_radians, y = angles[1] * to_radians, r = angles[2] * to_radians;
    double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
           cr = std::cos(r);
    const double forward[3] = {cp * cy, cp * sy, -sp};
    const double left[3] = {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp};
    const double up[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    level_transform t;
    for (int i = 0; i < 3; i++) {
        t.m[i][0] = forward[i] * scale;
        t.m[i][1] = left[i] * scale;
        t.m[i][2] = up[i] * scale;
        t.t[i] = origin[i];
    }
    return t;
}

level_transform level_compose(const level_transform &outer, const level_transform &inner)
{
    level_transform t;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            t.m[i][j] = outer.m[i][0] * inner.m[0][j] + outer.m[i][1] * inner.m[1][j] + outer.m[i][2] * inner.m[2][j];
        t.t[i] = outer.m[i][0] * inner.t[0] + outer.m[i][1] * inner.t[1] + outer.m[i][2] * inner.t[2] + outer.t[i];
    }
    return t;
}

void level_apply(const level_transform &t, const double p[3], double out[3])
{
    double x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; i++)
        out[i] = t.m[i][0] * x + t.m[i][1] * y + t.m[i][2] * z + t.t[i];
}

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

static bool same_ignoring_case(const std::string &a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x != y && std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

namespace {

struct resolver {
    std::vector<std::string> roots;  // folders to look under, in turn
    std::unordered_map<std::string, std::string> found;  // "model" -> path, "" when missing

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

    // The path of name under folder, exact or matched ignoring case; "" if none.
    static std::string child(const std::string &folder, const std::string &name, bool last)
    {
        // Under the current folder a name stays as short as the user would
        // type it. Elsewhere the folder's own separator joins them, so that a
        // path from a Windows dialog does not come back with both kinds.
        const bool backslashes = folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos;
        const char separator = backslashes ? '\\' : '/';
        std::string prefix;
        if (folder != ".")
            prefix = is_separator(folder.back()) ? folder : folder + separator;
        std::string exact = prefix + name;
        int want = last ? 1 : 2;
        if (path_kind(exact.c_str()) == want)
            return exact;
        struct search {
            const std::string *name;
            std::string match;
        } s{&name, std::string()};
        list_folder(folder.c_str(),
                    [](void *context, const char *entry) {
                        search *s = static_cast<search *>(context);
                        if (s->match.empty() && same_ignoring_case(*s->name, entry))
                            s->match = entry;
                    },
                    &s);
        if (s.match.empty())
            return std::string();
        std::string path = prefix + s.match;
        return path_kind(path.c_str()) == want ? path : std::string();
    }

    std::string resolve(const std::string &model)
    {
        auto it = found.find(model);
        if (it != found.end())
            return it->second;
        std::vector<std::string> names;
        size_t i = 0;
        while (i < model.size()) {
            size_t j = i;
            while (j < model.size() && !is_separator(model[j]))
                j++;
            std::string name = model.substr(i, j - i);
            if (!name.empty() && name != ".")
                names.push_back(name);
            i = j + 1;
        }
        std::string result;
        for (const std::string &root : roots) {
            if (names.empty())
                break;
            std::string path = root;
            for (size_t n = 0; n < names.size() && !path.empty(); n++)
                path = child(path, names[n], n + 1 == names.size());
            if (!path.empty()) {
                result = path;
                break;
            }
        }
        found.emplace(model, result);
        return result;
    }
};

} // namespace

std::string level_resolve(const std::string &top_map, const char *prefabs_root, const std::string &model)
{
    resolver r(top_map, prefabs_root);
    return r.resolve(model);
}

// --- Reading ---

const char level_cancelled[] = "cancelled";

// A large file is read in pieces of this size, so that progress moves and a
// cancel is seen while it is read.
enum { READ_PIECE = 4 << 20 };

// The whole file into text, read straight into it (no second copy); false
// with errno set, or with text empty and ECANCELED once progress is
// cancelled.
static bool read_whole(const char *path, std::string *text, level_progress *progress)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    size_t expected = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long length = std::ftell(f);
        expected = length > 0 ? (size_t)length : 0;
        std::fseek(f, 0, SEEK_SET);
    }
    // One byte more than expected, so that a file grown since shows up.
    text->resize(expected + 1);
    size_t have = 0;
    for (;;) {
        size_t want = text->size() - have;
        if (progress && want > READ_PIECE)
            want = READ_PIECE;
        size_t got = std::fread(&(*text)[have], 1, want, f);
        have += got;
        if (progress) {
            progress->bytes_read.fetch_add(got, std::memory_order_relaxed);
            if (progress->cancelled()) {
                std::fclose(f);
                text->clear();
                errno = ECANCELED;
                return false;
            }
        }
        if (got < want)
            break;
        if (have == text->size())
            text->resize(text->size() * 2);
    }
    text->resize(have);
    bool failed = std::ferror(f) != 0;
    int error = errno;
    std::fclose(f);
    errno = error ? error : EIO;
    return !failed;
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

// Reads and parses one file, keeping the entities keep accepts (all when it
// is null); false with a message in problem.
static bool load(const std::string &path, level_keep_fn keep, level_file *file, std::string *problem,
                 level_progress *progress)
{
    file->path = path;
    if (!read_whole(path.c_str(), &file->text, progress)) {
        *problem = progress && progress->cancelled() ? level_cancelled : std::strerror(errno);
        return false;
    }
    bool parsed;
    if (!keep) {
        parsed = map_read(file->text.data(), file->text.size(), &file->entities, problem) != 0;
    } else {
        kept_entities kept(keep, &file->entities);
        parsed = map_scan(file->text.data(), file->text.size(), kept, problem) != 0;
        if (!parsed)
            file->entities.clear();
    }
    if (parsed && progress) {
        progress->paths.push_back(path);
        progress->files_read.fetch_add(1, std::memory_order_relaxed);
    }
    return parsed;
}

static std::string where(const level_file *file, size_t line)
{
    return file->path + " line " + std::to_string(line);
}

std::string level_chain(const level &lv, int placement)
{
    std::vector<int> chain;
    for (int i = placement; i >= 0; i = lv.placements[(size_t)i].parent)
        chain.push_back(i);
    std::string text;
    for (size_t k = chain.size(); k-- > 0;) {
        const level_placement &p = lv.placements[(size_t)chain[k]];
        if (!text.empty())
            text += ", ";
        text += where(p.holder, p.line) + " places \"" + std::string(p.model) + "\"";
    }
    return text;
}

level_transform level_placement_at(const level &lv, int placement)
{
    return placement < 0 ? level_identity() : lv.placements[(size_t)placement].transform;
}

// The key a file is known by: its path, ignoring case where the file
// system does (a map spelled two ways is still one map, read once).
static std::string file_key(std::string path)
{
#ifdef _WIN32
    for (char &c : path)
        c = (char)std::tolower((unsigned char)c);
    for (char &c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

namespace {

struct reader {
    level *lv;
    resolver paths;
    std::unordered_map<std::string, const level_file *> by_path;  // resolved path -> file, null if unusable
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
        return parent < 0 ? std::string() : " (placed by " + level_chain(*lv, parent) + ")";
    }

    // The file a model names, read at its first use; null after a warning.
    const level_file *file_for(const std::string &model, const level_file *holder, size_t line, int parent)
    {
        std::string path = paths.resolve(model);
        if (path.empty()) {
            if (by_path.emplace("\n" + model, nullptr).second)
                lv->warnings.push_back(where(holder, line) + ": the prefab \"" + model + "\" was not found" +
                                       placed_by(parent) + "; the rest of the level is read without it");
            return nullptr;
        }
        std::string key = file_key(path);
        auto it = by_path.find(key);
        if (it != by_path.end())
            return it->second;
        auto file = std::make_unique<level_file>();
        std::string problem;
        const level_file *result = nullptr;
        if (load(path, keep, file.get(), &problem, progress)) {
            result = file.get();
            lv->files.push_back(std::move(file));
        } else {
            lv->warnings.push_back(where(holder, line) + ": the prefab " + path + " cannot be read as a map (" +
                                   problem + ")" + placed_by(parent) + "; the rest of the level is read without it");
        }
        by_path.emplace(key, result);
        return result;
    }

    // The placements the map of placement `parent` (or the top map) holds.
    bool expand(const level_file *file, int parent, std::string *error)
    {
        if (progress && progress->cancelled()) {
            *error = level_cancelled;
            return false;
        }
        level_transform outer = level_placement_at(*lv, parent);
        int level_depth = parent < 0 ? 0 : depth[(size_t)parent];
        for (const map_entity &e : file->entities) {
            const std::string_view *c = map_value(e, "classname");
            if (!c || *c != "misc_prefab")
                continue;
            const std::string_view *model = map_value(e, "model");
            if (!model || model->empty()) {
                lv->warnings.push_back(where(file, e.line) + ": a misc_prefab without a \"model\"" +
                                       placed_by(parent) + " is skipped");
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
                lv->warnings.push_back(where(file, e.line) + ": the placement of \"" + std::string(*model) +
                                       "\" is skipped, its \"" + bad + "\" is not numbers (\"" + std::string(*v) +
                                       "\")" + placed_by(parent));
                continue;
            }
            std::string model_text(*model);
            const level_file *placed = file_for(model_text, file, e.line, parent);
            if (progress && progress->cancelled()) {
                *error = level_cancelled;
                return false;
            }
            if (!placed)
                continue;

            level_placement p;
            p.parent = parent;
            p.holder = file;
            p.line = e.line;
            p.model = *model;
            p.file = placed;
            p.transform = level_compose(outer, level_placement_transform(origin, angles, scale));
            lv->placements.push_back(std::move(p));
            int index = (int)lv->placements.size() - 1;
            depth.push_back(level_depth + 1);

            bool cycle = placed == lv->files[0].get();
            for (int i = parent; i >= 0 && !cycle; i = lv->placements[(size_t)i].parent)
                cycle = lv->placements[(size_t)i].file == placed;
            if (cycle) {
                *error = "a map places itself: " + level_chain(*lv, index);
                return false;
            }
            if (level_depth + 1 > MAX_DEPTH) {
                *error = "placements nest deeper than " + std::to_string((int)MAX_DEPTH) + ": " +
                         level_chain(*lv, index);
                return false;
            }
            if (lv->placements.size() > MAX_PLACEMENTS) {
                *error = "the level grows past " + std::to_string((long)MAX_PLACEMENTS) +
                         " placements, more than any level holds: " + level_chain(*lv, index);
                return false;
            }
        }
        return true;
    }
};

} // namespace

int level_read(const char *top_map, const char *prefabs_root, level *lv, std::string *error, level_keep_fn keep,
               level_progress *progress)
{
    lv->files.clear();
    lv->placements.clear();
    lv->warnings.clear();
    auto top = std::make_unique<level_file>();
    std::string problem;
    if (!load(top_map, keep, top.get(), &problem, progress)) {
        *error = progress && progress->cancelled() ? level_cancelled : std::string(top_map) + ": " + problem;
        return 0;
    }
    lv->files.push_back(std::move(top));
    reader r(lv, top_map, prefabs_root, keep, progress);
    // The top map under the spellings the resolver would give it, so that a
    // map placing it is known for the cycle it is.
    std::string name = top_map;
    size_t slash = name.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
    r.by_path.emplace(file_key(name), lv->files[0].get());
    std::string beside = folder + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
    r.by_path.emplace(file_key(beside), lv->files[0].get());
    if (!r.expand(lv->files[0].get(), -1, error))
        return 0;
    // Breadth first: placements found are appended and expanded in turn.
    for (size_t i = 0; i < lv->placements.size(); i++)
        if (!r.expand(lv->placements[i].file, (int)i, error))
            return 0;
    return 1;
}

// --- What the commands ask of a level ---

void level_for_each_entity(const level &lv, const std::function<bool(const level_entity &)> &fn)
{
    size_t count = lv.placements.size();
    for (size_t k = 0; k <= count; k++) {
        int placement = (int)k - 1;
        const level_file *file = placement < 0 ? lv.files[0].get() : lv.placements[k - 1].file;
        const level_transform *t = placement < 0 ? nullptr : &lv.placements[k - 1].transform;
        for (const map_entity &e : file->entities) {
            level_entity le;
            le.file = file;
            le.entity = &e;
            le.placement = placement;
            le.own_keys = true;
            if (placement >= 0) {
                const std::string_view *c = map_value(e, "classname");
                le.own_keys = !(c && *c == "worldspawn");
            }
            le.transform = t;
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
    if (le.transform)
        level_apply(*le.transform, local, world);
    else
        std::memcpy(world, local, sizeof local);
    return 1;
}

bool level_named_as_path_node(const map_entity &e)
{
    const std::string_view *name = map_value(e, "targetname");
    return name && is_path_node_name(*name);
}

// The line on which file holds a path by the one rule every command uses,
// 0 when it holds none: a point entity (no brush or patch) whose own
// "targetname" is a name the generator gives a node, else the first
// "heli_loop_start" anywhere in its text (a path whose nodes were renamed
// still names its loop start in a "target"). own_keys is false for a placed
// worldspawn, whose keys the level does not take.
static size_t path_line(const level_file &file, bool placed)
{
    for (const map_entity &e : file.entities) {
        if (!e.blocks.empty())
            continue;
        const std::string_view *c = map_value(e, "classname");
        if (placed && c && *c == "worldspawn")
            continue;
        if (level_named_as_path_node(e))
            return e.line;
    }
    std::string_view text(file.text);
    size_t at = text.find("heli_loop_start");
    if (at == std::string_view::npos)
        return 0;
    size_t line = 1;
    for (size_t i = 0; i < at; i++)
        line += text[i] == '\n';
    return line;
}

// From placement first - 1 on (0: the top map too).
static int find_path_from(const level &lv, size_t first, level_path_place *where_found)
{
    // Each file is judged once; the first placement (in level order) of a
    // file that holds a path wins.
    std::unordered_map<const level_file *, size_t> judged;
    size_t count = lv.placements.size();
    for (size_t k = first; k <= count; k++) {
        int placement = (int)k - 1;
        const level_file *file = placement < 0 ? lv.files[0].get() : lv.placements[k - 1].file;
        auto it = judged.find(file);
        if (it == judged.end())
            it = judged.emplace(file, path_line(*file, placement >= 0)).first;
        if (it->second == 0)
            continue;
        where_found->file = file;
        where_found->line = it->second;
        where_found->placement = placement;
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
                         (o ? std::string(*o) : std::string()) + "\")" +
                         (le.placement < 0 ? std::string() : " (placed by " + level_chain(lv, le.placement) + ")");
                found = -1;
                return false;
            }
        }
        found++;
        return true;
    });
    return found;
}
