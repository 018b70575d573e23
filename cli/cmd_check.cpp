// check MAP [--clearance N] [--prefabs DIR]: the helicopter path of a whole
// level checked the way the game's script will fly it. Findings go to the
// result stream as "FILE:LINE: error: ..." lines; problems reading the level
// itself go to the message stream. The editor runs the same check_level.
#include "cli/cli.h"

#include "level/check.h"

#include <string>

int cmd_check(cli_args &a)
{
    check_options options;
    options.clearance = a.clearance;
    check_report report;
    if (!check_level(a.file, a.prefabs, options, &report)) {
        cli_error(a, "%s", report.error.c_str());
        return CLI_USAGE;
    }
    for (const std::string &warning : report.warnings)
        cli_error(a, "warning: %s", warning.c_str());

    for (const check_finding &f : report.findings)
        if (std::fprintf(a.out, "%s\n", check_format(f).c_str()) < 0)
            break;
    if (std::fflush(a.out) != 0 || std::ferror(a.out)) {
        cli_error(a, "cannot write to standard output");
        return CLI_FAILED;
    }
    return check_error_count(report.findings) ? CLI_FAILED : CLI_OK;
}
