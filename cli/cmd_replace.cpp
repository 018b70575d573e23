// The commands over the map reader: corners, which prints a map's minimap
// corners ready to paste, and replace, which swaps the path inside a map.
#include "cli/cli.h"

#include "ops/hand_made.h"
#include "mapfile/mapfile.h"
#include "ops/map_ops.h"
#include "path/report.h"

#include <cstdio>
#include <memory>
#include <string>

// corners MAP: "--x1 A --y1 B --x2 C --y2 D", from anywhere in MAP's level.
int cmd_corners(cli_args &a)
{
    int32_t c[4];
    if (op_corners(a.file, a.prefabs, c, cli_warning) != OP_DONE)
        return CLI_FAILED;
    if (std::fprintf(a.out, "--x1 %d --y1 %d --x2 %d --y2 %d\n", (int)c[0], (int)c[1], (int)c[2], (int)c[3]) < 0 ||
        std::fflush(a.out) != 0) {
        cli_error(a, "cannot write to standard output");
        return CLI_FAILED;
    }
    return CLI_OK;
}

// replace MAP [SETTINGS] [--no-backup] [--hand-made]: prints what went and
// what came, and the backup that keeps the previous map; a path placed by hand goes only with --hand-made, and its
// entities are named. A path that lies in a prefab the map places is that
// prefab's to replace.
int cmd_replace(cli_args &a)
{
    if (!cli_build(a))
        return CLI_FAILED;
    std::unique_ptr<hp_replace_plan> planned;
    if (op_plan_replace(a.file, a.prefabs, &planned, cli_warning, a.hand_made) != OP_DONE)
        return CLI_FAILED;
    const hp_replace_plan &plan = *planned;
    if (!hp_write_replace(a.file, plan, !a.no_backup))
        return CLI_FAILED;
    std::string went = std::to_string(plan.removal.entities) + " path entities";
    if (!plan.hand_made.empty())
        went = std::to_string(plan.removal.entities) + " hand-placed path entities (" + op_names_text(plan.names) + ")";
    std::string kept;
    if (!plan.backup.empty())
        kept = "; the previous map is kept as " + escape_controls(hp_backup_shown(a.file, plan.backup));
    if (std::fprintf(a.out, "removed %s, added %d%s\n", went.c_str(), plan.added, kept.c_str()) < 0 ||
        std::fflush(a.out) != 0 || std::ferror(a.out)) {
        cli_error(a, "the path was replaced, but its summary could not be written to standard output");
        return CLI_FAILED;
    }
    return CLI_OK;
}
