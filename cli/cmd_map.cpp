// The map commands of tessaline: prefab, append and has-path. Each is the
// editor's save command or its check without the questions, over the same
// writers; refusals print the editor's message texts.
#include "cli/cli.h"

#include "ops/map_ops.h"
#include "io/file_ops.h"
#include "mapfile/mapfile.h"
#include "path/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Same bound as the editor's file messages.
enum { MESSAGE_SIZE = HP_MESSAGE_SIZE };

// prefab FILE [SETTINGS] [--force]. The command cannot ask the overwrite
// question, so anything already at FILE (even a file it may not read) is
// kept unless --force is given.
int cmd_prefab(cli_args &a)
{
    if (!cli_build(a))
        return CLI_FAILED;
    // A path that cannot even be examined is left to the writer to report.
    bool taken = path_taken(a.file);
    if (taken && !a.force) {
        cli_error(a, "'%s' already exists; give --force to replace it", a.file);
        return CLI_FAILED;
    }
    return hp_write_prefab(a.file) ? CLI_OK : CLI_FAILED;
}

// append MAP [SETTINGS]: the save command's map mode without the backup
// reminder. A path anywhere in the map's level refuses it.
int cmd_append(cli_args &a)
{
    if (!cli_build(a))
        return CLI_FAILED;
    // The writer makes the same checks again once it holds the map's lock.
    // The level is read only for a map that places others: a map alone is
    // read once, however large.
    bool places_maps = false;
    if (!hp_check_append_map_places(a.file, &places_maps) ||
        (places_maps && !hp_check_level_append(a.file, a.prefabs, cli_warning)))
        return CLI_FAILED;
    return hp_write_append_map(a.file) ? CLI_OK : CLI_FAILED;
}

// has-path MAP: 0 with "has a path", 1 with "no path", 2 when the map or its
// level cannot be read. A path in the map itself is found as in a single
// file; one in a placed prefab adds a line saying where it lies.
int cmd_has_path(cli_args &a)
{
    bool places_maps = false;
    int found = file_has_hp(a.file, &places_maps);
    if (found != 0 && found != 1) {
        int error = errno;
        char message[MESSAGE_SIZE];
        if (found == HP_MAP_IN_USE)
            hp_format_map_in_use(message, sizeof message, a.file);
        else if (found == HP_MAP_NOT_REGULAR)
            hp_format_about(message, sizeof message, "cannot read '%s': not a regular file", a.file);
        else
            std::snprintf(message, sizeof message, "cannot read '%s': %s", a.file, std::strerror(error));
        cli_error(a, "%s", message);
        return CLI_USAGE;
    }
    std::string answer = found ? "has a path\n" : "no path\n";
    if (!found && places_maps) {
        level lv;
        int read = hp_read_level(a.file, a.prefabs, &lv, cli_warning, "", level_named_as_path_node);
        if (read == 0)
            return CLI_USAGE;
        level_path_place where;
        if (read > 0 && level_find_placed_path(lv, &where)) {
            found = 1;
            answer = "has a path\n" + hp_level_place_text(lv, where) + "\n";
        }
    }
    if (std::fputs(answer.c_str(), a.out) < 0 || std::fflush(a.out) != 0) {
        cli_error(a, "cannot write to standard output");
        return CLI_USAGE;
    }
    return found ? CLI_OK : CLI_FAILED;
}
