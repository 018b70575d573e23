// check MAP [--clearance N] [--prefabs DIR]: the helicopter path of a whole
// level checked the way the game's script will fly it. Findings go to the
// result stream as "FILE:LINE: error: ..." lines; problems reading the level
// itself go to the message stream.
#include "cli/cli.h"

#include "level/check.h"
#include "level/level.h"

#include <string>

int cmd_check(cli_args &a)
{
    level lv;
    std::string error;
    if (!level_read(a.file, a.prefabs, &lv, &error)) {
        cli_error(a, "%s", error.c_str());
        return CLI_USAGE;
    }
    for (const std::string &warning : lv.warnings)
        cli_error(a, "warning: %s", warning.c_str());

    check_options options;
    options.clearance = a.clearance;
    options.top_file = a.file;
    check_corners_of(lv, &options);
    std::vector<check_finding> findings = check_path(check_entities_of(lv), options);
    for (const check_finding &f : findings)
        if (std::fprintf(a.out, "%s\n", check_format(f).c_str()) < 0)
            break;
    if (std::fflush(a.out) != 0 || std::ferror(a.out)) {
        cli_error(a, "cannot write to standard output");
        return CLI_FAILED;
    }
    return check_error_count(findings) ? CLI_FAILED : CLI_OK;
}
