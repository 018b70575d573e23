// The map commands over a map and its level. Each command opens its map
// once through the door; the level reader then takes the map from what was
// read (level_file_read through the open handle, or the text already read
// and parsed), so a map is never opened twice by one command and a locked
// map stays locked while its level is read.
#include "ops/map_ops.h"

#include "level/check.h"
#include "mapfile/map_edit.h"
#include "ops/hand_made.h"
#include "mapfile/map_messages.h"
#include "mapfile/mapfile.h"
#include "path/node_names.h"
#include "path/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

// --- Reports ---

static void report_text(const std::string &text)
{
    hp_report(text.c_str());
}

static void report_unreadable(const char *map, int status, int error)
{
    char message[HP_MESSAGE_SIZE];
    hp_format_unreadable_map(message, sizeof message, map, status, error);
    hp_report(message);
}

std::string op_place_text(const level &lv, const level_path_place &where)
{
    return escape_controls(where.file->path) + " line " + std::to_string(where.line) +
           level_placed_by(lv, where.placement);
}

std::string op_corner_places(const level &lv)
{
    std::string places;
    level_for_each_entity(lv, [&](const level_entity &le) {
        if (le.own_keys && map_is_minimap_corner(*le.entity)) {
            level_path_place p = {le.file, le.entity->line, le.placement};
            places += (places.empty() ? "" : "; ") + op_place_text(lv, p);
        }
        return true;
    });
    return places;
}

// Reads the level whose top map is already read (top), reporting a refusal:
// OP_DONE or OP_UNREADABLE.
static int read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level_keep_fn keep, level *lv,
                       level_warning_fn warn)
{
    std::string refusal;
    if (op_read_placed(std::move(top), prefabs_root, keep, lv, warn, &refusal))
        return OP_DONE;
    report_text(refusal);
    return OP_UNREADABLE;
}

// --- has-path ---

namespace {

static constexpr char node_prefix[] = "heli_";  // every generated node's name begins so
static constexpr char prefab_class[] = "misc_prefab";

// A block small enough to stay in a core's L2 cache between the read that
// fills it and the search (measured faster than 1 MiB on a 512 MiB map),
// large enough that the calls cost nothing. Each block is searched after the
// last CARRIED bytes of the one before, more than the longest name searched,
// so a name that crosses a block boundary is seen whole.
enum {
    SCAN_BLOCK = 1 << 18,
    SCAN_LANES = 64,
    CARRIED = 31,
    NODE_PREFIX_LENGTH = sizeof node_prefix - 1,
    PREFAB_LENGTH = sizeof prefab_class - 1,
};

// What the bytes of a map show without reading it as a map.
struct byte_finds {
    bool loop_start = false;  // the loop start's name, anywhere
    bool node = false;        // the beginning of some other generated node's name
    bool prefab = false;      // the placement class, anywhere
};

// Looks at a "heli_" at p, with n bytes from p on. A beginning cut off by
// the block's end is left for the next block, which carries it whole.
void look_at_node(const unsigned char *p, size_t n, byte_finds *finds)
{
    for (int kind = 0; kind < HP_KIND_COUNT; kind++) {
        const char *beginning = hp_node_names[kind].name;
        size_t length = std::strlen(beginning);
        if (n >= length && std::memcmp(p, beginning, length) == 0) {
            if (kind == HP_KIND_LOOP_START)
                finds->loop_start = true;
            else
                finds->node = true;
        }
    }
}

void look_at(const unsigned char *data, size_t size, size_t i, byte_finds *finds)
{
    if (size - i >= NODE_PREFIX_LENGTH && std::memcmp(data + i, node_prefix, NODE_PREFIX_LENGTH) == 0)
        look_at_node(data + i, size - i, finds);
    else if (size - i >= PREFAB_LENGTH && std::memcmp(data + i, prefab_class, PREFAB_LENGTH) == 0)
        finds->prefab = true;
}

// One pass over data[0, size). Both searched words have '_' as their fifth
// letter: it and the first letter are compared at SCAN_LANES positions at
// once without a branch, which the compiler turns into vector compares; only
// a group where some position has such a pair is looked at in full. Map text
// has many of these letters, few pairs.
static_assert(node_prefix[4] == '_' && prefab_class[4] == '_', "the fifth letter is compared");
void scan_bytes(const unsigned char *data, size_t size, byte_finds *finds)
{
    const unsigned char h = (unsigned char)node_prefix[0], m = (unsigned char)prefab_class[0];
    size_t i = 0;
    for (; i + SCAN_LANES + 4 <= size; i += SCAN_LANES) {
        unsigned char pair = 0;
        for (size_t k = 0; k < SCAN_LANES; k++)
            pair |= (unsigned char)((data[i + k + 4] == '_') & ((data[i + k] == h) | (data[i + k] == m)));
        if (pair)
            for (size_t k = 0; k < SCAN_LANES; k++)
                look_at(data, size, i + k, finds);
    }
    for (; i < size; i++)
        look_at(data, size, i, finds);
}

unsigned char scan_buffer[CARRIED + SCAN_BLOCK];

// One pass over the bytes of the map m holds, stopping at the loop start's
// name: a map_status, with finds filled.
int scan_map_bytes(const map_file &m, byte_finds *finds)
{
    map_pieces pieces{&m, 0};
    size_t kept = 0;
    for (;;) {
        long got = map_pieces::read(&pieces, (char *)scan_buffer + kept, SCAN_BLOCK);
        if (got < 0)
            return map_pieces_failure(pieces);
        if (got == 0)
            return MAP_OK;
        size_t size = kept + (size_t)got;
        scan_bytes(scan_buffer, size, finds);
        if (finds->loop_start)
            return MAP_OK;
        kept = size < (size_t)CARRIED ? size : (size_t)CARRIED;
        std::memmove(scan_buffer, scan_buffer + size - kept, kept);
    }
}

// Whether the map m holds begins with the "iwmap" line: a map_status,
// with *begins set when MAP_OK.
int read_header(const map_file &m, bool *begins)
{
    char start[sizeof "iwmap " - 1];
    size_t have = 0;
    map_pieces pieces{&m, 0};
    while (have < sizeof start) {
        long got = map_pieces::read(&pieces, start + have, (unsigned)(sizeof start - have));
        if (got < 0)
            return map_pieces_failure(pieces);
        if (got == 0)
            break;
        have += (size_t)got;
    }
    *begins = map_has_header(std::string_view(start, have));
    return MAP_OK;
}

} // namespace

int op_has_path(const char *map, const char *prefabs_root, level_warning_fn warn, int *found, std::string *where)
{
    *found = 0;
    if (where)
        where->clear();
    map_file m;
    int status = map_file_open(map, MAP_READ, &m);
    // One pass over the bytes answers for most maps: the loop start means a
    // path; no beginning of another node's name and no placement means none.
    // Only a map with either is read as a map, with its level.
    byte_finds finds;
    bool begins = false;
    if (status == MAP_OK)
        status = read_header(m, &begins);
    if (status == MAP_OK && begins)
        status = scan_map_bytes(m, &finds);
    if (status != MAP_OK) {
        int error = errno;
        map_file_close(&m);
        report_unreadable(map, status, error);
        return OP_UNREADABLE;
    }
    if (!begins) {
        map_file_close(&m);
        char message[HP_MESSAGE_SIZE];
        hp_format_no_header(message, sizeof message, map);
        hp_report(message);
        return OP_UNREADABLE;
    }
    if (finds.loop_start || (!finds.node && !finds.prefab)) {
        map_file_close(&m);
        *found = finds.loop_start;
        return OP_DONE;
    }
    auto top = std::make_unique<level_file>();
    level_error error;
    int read = level_file_read(map, &m, level_named_as_path_node, top.get(), &error);
    map_file_close(&m);
    if (!read) {
        report_text(level_refusal(map, error));
        return OP_UNREADABLE;
    }
    level lv;
    if (read_placed(std::move(top), prefabs_root, level_named_as_path_node, &lv, warn) != OP_DONE)
        return OP_UNREADABLE;
    level_path_place place;
    if (level_find_path(lv, &place)) {
        *found = 1;
        if (where && place.placement > 0)
            *where = op_place_text(lv, place);
        return OP_DONE;
    }
    if (lv.left_out) {
        char message[HP_MESSAGE_SIZE];
        std::string problem = std::to_string(lv.left_out) +
                              (lv.left_out == 1 ? " placement was" : " placements were") +
                              " left out (see the warnings), so whether it holds a path is not known";
        hp_format_unreadable_level(message, sizeof message, map, problem);
        hp_report(message);
        return OP_UNREADABLE;
    }
    return OP_DONE;
}

// --- Corners ---

// The corners a finder collected from map alone, with their messages.
static int corners_found(const char *map, const map_corner_finder &finder, int32_t corners[4])
{
    std::string problem;
    int found = finder.result(corners, &problem);
    if (found < 0) {
        char message[HP_MESSAGE_SIZE];
        hp_format_text_about(message, sizeof message, "The map's minimap corners cannot be used: " + problem, map);
        hp_report(message);
        return OP_REFUSED;
    }
    if (found != 2) {
        std::string lines;
        for (size_t line : finder.lines)
            lines += (lines.empty() ? "" : ", ") + std::to_string(line);
        if (found > 0)
            lines = (found == 1 ? " It is on line " : " They are on lines ") + lines + ".";
        char around[HP_MESSAGE_SIZE];
        std::snprintf(around, sizeof around,
                      "Found %d minimap corner%s in the map, 2 are needed (\"script_origin\" entities whose "
                      "\"targetname\" is \"minimap_corner\").%s\n\n%%s",
                      found, found == 1 ? "" : "s", lines.c_str());
        char message[HP_MESSAGE_SIZE];
        hp_format_about(message, sizeof message, around, map);
        hp_report(message);
        return OP_REFUSED;
    }
    return OP_DONE;
}

int op_level_corners(const level &lv, const char *map, int32_t corners[4])
{
    if (lv.placements.size() == 1) {
        // The map alone: its corners as the map's own messages give them.
        map_corner_finder finder;
        for (const map_entity &e : lv.files[0]->entities)
            finder.entity(e);
        return corners_found(map, finder, corners);
    }
    std::string problem;
    int found = level_corners(lv, corners, &problem);
    if (found < 0) {
        report_text("The level's minimap corners cannot be used: " + problem + "\n\n" + escape_controls(map));
        return OP_REFUSED;
    }
    if (found != 2) {
        std::string message = "Found " + std::to_string(found) + (found == 1 ? " minimap corner" : " minimap corners") +
                              " in the level, 2 are needed (\"script_origin\" entities whose "
                              "\"targetname\" is \"minimap_corner\").";
        if (found > 0)
            message += (found == 1 ? " It is on " : " They are on ") + op_corner_places(lv) + ".";
        report_text(message + "\n\n" + escape_controls(map));
        return OP_REFUSED;
    }
    return OP_DONE;
}

int op_corners(const char *map, const char *prefabs_root, int32_t corners[4], level_warning_fn warn)
{
    level lv;
    std::string refusal;
    if (!op_read_level(map, prefabs_root, map_is_minimap_corner, &lv, warn, &refusal)) {
        report_text(refusal);
        return OP_UNREADABLE;
    }
    return op_level_corners(lv, map, corners);
}

// --- Append ---

// The append's judgement of the map in file (read whole, not yet parsed):
// the "iwmap" line, the map reader, no path. OP_DONE with file's entities
// all parsed, else OP_REFUSED or OP_UNREADABLE after reporting.
static int judge_append(const char *map, level_file *file)
{
    if (!map_has_header(file->text)) {
        char message[HP_MESSAGE_SIZE];
        hp_format_no_header(message, sizeof message, map);
        hp_report(message);
        return OP_UNREADABLE;
    }
    std::string problem;
    bool is_map;
    try {
        is_map = map_read(file->text.data(), file->text.size(), &file->entities, &problem);
    } catch (const std::bad_alloc &) {
        file->entities = std::vector<map_entity>();
        report_unreadable(map, MAP_FAILED, ENOMEM);
        return OP_UNREADABLE;
    }
    if (!is_map) {
        char message[HP_MESSAGE_SIZE];
        hp_format_not_a_map(message, sizeof message, map, problem);
        hp_report(message);
        return OP_UNREADABLE;
    }
    if (map_path_line(file->entities, file->text, false)) {
        char message[HP_MESSAGE_SIZE];
        hp_format_map_has_path(message, sizeof message, map);
        hp_report(message);
        return OP_REFUSED;
    }
    return OP_DONE;
}

// The level of a map judged free of a path: refused when a placed prefab
// holds one, or, unless forced, when one could not be read (the path may
// lie there): reported, or where unread is not null listed there for the
// caller's question (OP_UNREAD_PREFABS). Takes file over.
static int judge_append_level(const char *map, const char *prefabs_root, std::unique_ptr<level_file> file,
                              level_warning_fn warn, bool force, std::vector<std::string> *unread)
{
    bool places = false;
    for (const map_entity &e : file->entities)
        places = places || map_places_map(e);
    if (!places)
        return OP_DONE;
    level lv;
    int read = read_placed(std::move(file), prefabs_root, level_named_as_path_node, &lv, warn);
    if (read != OP_DONE)
        return read;
    level_path_place where;
    if (level_find_placed_path(lv, &where)) {
        report_text("The level already has a heli path, in the prefab " + op_place_text(lv, where) +
                    ". Nothing was written.\n\n" + escape_controls(map));
        return OP_REFUSED;
    }
    if (lv.skipped.empty() || force)
        return OP_DONE;
    std::vector<std::string> skipped_at;
    for (const level_skipped &skipped : lv.skipped)
        skipped_at.push_back(level_skipped_text(lv, skipped));
    if (unread) {
        *unread = std::move(skipped_at);
        return OP_UNREAD_PREFABS;
    }
    std::string list = skipped_at[0];
    if (skipped_at.size() > 1)
        list += "; and " + std::to_string(skipped_at.size() - 1) + " more";
    report_text("The level's heli path may lie in a prefab that cannot be read (see the warnings): " + list +
                ". Nothing was written; append --force appends the path all the same.\n\n" + escape_controls(map));
    return OP_REFUSED;
}

// Reads the whole map m holds into a level file named map, reporting a refusal.
static int read_map(const char *map, const map_file &m, level_file *file)
{
    file->path = map;
    int status = map_file_read(m, &file->text);
    if (status != MAP_OK) {
        report_unreadable(map, status, errno);
        return OP_UNREADABLE;
    }
    map_line_ends(&file->text[0], file->text.size(), true);
    return OP_DONE;
}

int op_check_append(const char *map, const char *prefabs_root, level_warning_fn warn, bool force,
                    std::vector<std::string> *unread)
{
    map_file m;
    int status = map_file_open(map, MAP_READ, &m);
    if (status != MAP_OK) {
        report_unreadable(map, status, errno);
        return OP_UNREADABLE;
    }
    auto file = std::make_unique<level_file>();
    int read = read_map(map, m, file.get());
    map_file_close(&m);
    if (read != OP_DONE)
        return read;
    int judged = judge_append(map, file.get());
    if (judged != OP_DONE)
        return judged;
    return judge_append_level(map, prefabs_root, std::move(file), warn, force, unread);
}

int op_append(const char *map, const char *prefabs_root, level_warning_fn warn, bool level_checked, bool force)
{
    // Opened for reading and writing, never created; the lock is held from
    // the checks below to the last write, all through this one handle.
    map_file m;
    int status = map_file_open(map, MAP_WRITE_LOCK, &m);
    if (status != MAP_OK) {
        int error = errno;
        hp_report_append_open_failure(status, error, map);
        return status == MAP_FAILED && (error == EACCES || error == EPERM) ? OP_REFUSED : OP_UNREADABLE;
    }
    auto file = std::make_unique<level_file>();
    int judged = read_map(map, m, file.get());
    if (judged == OP_DONE)
        judged = judge_append(map, file.get());
    long long length = (long long)file->text.size();
    if (judged == OP_DONE && !level_checked)
        judged = judge_append_level(map, prefabs_root, std::move(file), warn, force, nullptr);
    file.reset();
    if (judged != OP_DONE) {
        map_file_close(&m);
        return judged;
    }
    return hp_write_append_map(map, &m, length) ? OP_DONE : OP_REFUSED;
}

// --- What a prefab would replace ---

namespace {

struct entity_counter : map_visitor {
    size_t entities = 0, placements = 0;
    void entity(const map_entity &e) override
    {
        entities++;
        placements += map_places_map(e);
    }
    bool wants_blocks() const override { return false; }
};

} // namespace

bool op_file_is_map(const char *path)
{
    map_file m;
    bool begins = false;
    if (map_file_open(path, MAP_READ, &m) == MAP_OK && read_header(m, &begins) != MAP_OK)
        begins = false;
    map_file_close(&m);
    return begins;
}

int op_file_kind_of(const char *path, op_file_kind *kind)
{
    *kind = op_file_kind();
    map_file m;
    if (map_file_open(path, MAP_READ, &m) != MAP_OK) {
        map_file_close(&m);
        return 0;
    }
    bool begins;
    if (read_header(m, &begins) != MAP_OK) {
        map_file_close(&m);
        return 0;
    }
    entity_counter counter;
    map_pieces pieces{&m, 0};
    size_t size;
    std::string problem;
    int scanned;
    try {
        scanned = map_scan_stream(map_pieces::read, &pieces, counter, &size, &problem);
    } catch (const std::bad_alloc &) {
        scanned = -1;
    }
    map_file_close(&m);
    if (scanned < 0)
        return 0;
    kind->is_map = scanned == 1 && begins;
    if (kind->is_map) {
        kind->entities = counter.entities;
        kind->placements = counter.placements;
    }
    return 1;
}

// --- Replace ---

// The hand-made plan: the locked map's level read with every entity that
// takes part in a path, its path's graph judged and planned. Resets *plan
// after reporting a refusal.
static int plan_hand_made(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                          level_warning_fn warn)
{
    hp_replace_plan &p = **plan;
    auto top = std::make_unique<level_file>();
    level_error error;
    if (!level_file_read(map, &p.file, check_takes_part, top.get(), &error)) {
        report_text(level_refusal(map, error));
        plan->reset();
        return OP_UNREADABLE;
    }
    level lv;
    if (read_placed(std::move(top), prefabs_root, check_takes_part, &lv, warn) != OP_DONE) {
        plan->reset();
        return OP_UNREADABLE;
    }
    std::string why;
    if (!op_hand_made_removal(lv, &p.removal, &p.names, &why)) {
        report_text("The map's path was placed by hand and cannot be replaced: " + why + ". Nothing was changed.\n\n" +
                    map);
        plan->reset();
        return OP_REFUSED;
    }
    return OP_DONE;
}

int op_plan_replace(const char *map, const char *prefabs_root, std::unique_ptr<hp_replace_plan> *plan,
                    level_warning_fn warn, bool hand_made)
{
    *plan = std::make_unique<hp_replace_plan>();
    int planned = hp_plan_replace(map, plan->get(), hand_made);
    if (planned <= 0)
        return planned < 0 ? OP_UNREADABLE : OP_REFUSED;
    if (!(*plan)->hand_made.empty())
        return plan_hand_made(map, prefabs_root, plan, warn);
    if (!(*plan)->places_maps)
        return OP_DONE;
    // The level, with the locked map as its top map: read through the lock's
    // handle, never opened a second time.
    auto top = std::make_unique<level_file>();
    level_error error;
    if (!level_file_read(map, &(*plan)->file, level_named_as_path_node, top.get(), &error)) {
        report_text(level_refusal(map, error));
        plan->reset();
        return OP_UNREADABLE;
    }
    level lv;
    if (read_placed(std::move(top), prefabs_root, level_named_as_path_node, &lv, warn) != OP_DONE) {
        plan->reset();
        return OP_UNREADABLE;
    }
    level_path_place where;
    if (level_find_placed_path(lv, &where)) {
        // The prefab's own path by the replace's rule: this tool's, or placed
        // by hand (its nodes are all that was kept of it, enough to tell).
        path_removal ours;
        std::string problem;
        bool by_hand = !map_find_path(where.file->text, where.file->entities, &ours, &problem);
        report_text("The level's heli path lies inside the prefab " + op_place_text(lv, where) +
                    (by_hand ? ", where it was placed by hand" : "") + "; run replace on that file: " +
                    op_replace_command(where.file->path, by_hand, prefabs_root) + "\nNothing was changed.\n\n" +
                    escape_controls(map));
        plan->reset();
        return OP_REFUSED;
    }
    return OP_DONE;
}
