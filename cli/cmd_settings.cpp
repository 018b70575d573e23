// settings MAP [--prefabs DIR]: what the map's level tells of the settings,
// as options ready to paste on one line: all 17 where its path is one this
// tool wrote, else the corners and z max. What could not be told goes to
// the message stream, one line each. The editor's "from map..." reads the
// same level_read_settings.
#include "cli/cli.h"

#include "ops/level_ops.h"
#include "ops/settings_ops.h"
#include "path/settings.h"

#include <string>

int cmd_settings(cli_args &a)
{
    level lv;
    std::string refusal;
    if (!op_read_level(a.file, a.prefabs, nullptr, &lv, cli_warning, &refusal)) {
        cli_error(a, "%s", refusal.c_str());
        return CLI_USAGE;
    }
    level_settings told;
    level_read_settings(lv, nullptr, &told);
    for (const std::string &w : told.warnings)
        cli_warning(w.c_str());
    for (const std::string &note : told.notes)
        cli_error(a, "%s", note.c_str());

    std::string line;
    for (const hp_field_info &f : hp_fields) {
        const int i = (int)f.field;
        const bool corner = i <= (int)hp_field::y2;
        if (told.from_path || (corner && told.has_corners) || (f.field == hp_field::zmax && told.has_zmax))
            line += (line.empty() ? "--" : " --") + std::string(f.option) + " " + std::to_string(told.settings.*f.member);
    }
    if (line.empty())
        return CLI_FAILED;
    line += "\n";
    if (std::fputs(line.c_str(), a.out) < 0 || std::fflush(a.out) != 0 || std::ferror(a.out)) {
        cli_error(a, "cannot write to standard output");
        return CLI_FAILED;
    }
    return CLI_OK;
}
