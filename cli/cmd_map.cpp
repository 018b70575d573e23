// The map commands of tessaline: prefab, append and has-path. Each is the
// editor's save command or its check without the questions, through the
// same operations; refusals print the editor's message texts.
#include "cli/cli.h"

#include "io/file_ops.h"
#include "mapfile/mapfile.h"
#include "ops/map_ops.h"
#include "path/report.h"

#include <cstdio>
#include <string>

// prefab FILE [SETTINGS] [--force]. The command cannot ask the overwrite
// question, so anything already at FILE (even a file it may not read) is
// kept unless --force is given; then the file it replaces is kept as a
// backup (FILE.bak, FILE.1.bak, ...), and the command says which.
int cmd_prefab(cli_args &a)
{
    if (!cli_build(a))
        return CLI_FAILED;
    // A path that cannot even be examined is left to the writer to report.
    bool taken = path_taken(a.file);
    if (taken && !a.force) {
        cli_error(a, "'%s' already exists; give --force to replace it", escape_controls(a.file).c_str());
        return CLI_FAILED;
    }
    std::string kept;
    if (!hp_write_prefab_kept(a.file, &kept))
        return CLI_FAILED;
    if (!kept.empty() && (std::fprintf(a.out, "the previous file is kept as %s\n",
                                       escape_controls(hp_backup_shown(a.file, kept)).c_str()) < 0 ||
                          std::fflush(a.out) != 0)) {
        cli_error(a, "the prefab was written, but what was kept could not be written to standard output");
        return CLI_FAILED;
    }
    return CLI_OK;
}

// append MAP [SETTINGS] [--force]: the save command's map mode without the
// backup reminder. A path anywhere in the map's level refuses it, and so,
// without --force, does a prefab it places that cannot be read (where the
// editor asks). The map is opened once, locked, for the checks and the write.
int cmd_append(cli_args &a)
{
    if (!cli_build(a))
        return CLI_FAILED;
    return op_append(a.file, a.prefabs, cli_warning, false, a.force) == OP_DONE ? CLI_OK : CLI_FAILED;
}

// has-path MAP: 0 with "has a path", 1 with "no path", 2 when the map or its
// level cannot be read. A path in the map itself is found as in a single
// file; one in a placed prefab adds a line saying where it lies.
int cmd_has_path(cli_args &a)
{
    int found;
    std::string where;
    if (op_has_path(a.file, a.prefabs, cli_warning, &found, &where) != OP_DONE)
        return CLI_USAGE;
    std::string answer = found ? "has a path\n" : "no path\n";
    if (!where.empty())
        answer += where + "\n";
    if (std::fputs(answer.c_str(), a.out) < 0 || std::fflush(a.out) != 0) {
        cli_error(a, "cannot write to standard output");
        return CLI_USAGE;
    }
    return found ? CLI_OK : CLI_FAILED;
}
