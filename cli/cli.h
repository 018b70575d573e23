// The tessaline command: every capability of the editor from one command,
// for scripted map builds, tests and benchmarks. Calls the same settings
// rule, generator, writers and preview geometry as the editor.
#pragma once

#include <cstdint>
#include <cstdio>

// Exit statuses.
enum {
    CLI_OK = 0,      // done; for has-path: the map holds a path
    CLI_FAILED = 1,  // refused or failed; for has-path: no path
    CLI_USAGE = 2    // usage error, refused setting, unreadable map for has-path
};

// Runs one command line. Results go to out, messages (each prefixed
// "tessaline: ") to err. Loads the defaults first, so it can run repeatedly.
int cli_main(int argc, const char *const *argv, FILE *out, FILE *err);

// Parsed command line, shared by the commands.
struct cli_args {
    const char *file;          // the command's FILE or MAP argument, or null
    bool force;                // prefab, preview: replace an existing file; append: go on past unread prefabs
    bool no_backup;            // replace: keep no MAP.bak
    bool hand_made;            // replace: take out a path placed by hand
    const char *size;          // preview: WIDTHxHEIGHT, or null
    const char *prefabs;       // --prefabs DIR: the folder prefab paths are relative to, or null
    const char *level;         // preview: --level MAP, the level drawn beneath the path, or null
    bool roles;                // preview: nodes filled by their roles, a legend, full titles
    double clearance;          // check: least height of the path above the level geometry
    // preview: --corners-from names the --level map, whose corners are then
    // taken from the level read once for both; given says which corner
    // options were given (they win).
    bool corners_from_level;
    const bool *given;
    FILE *out, *err;
};

// Prints "tessaline: " and the formatted message to the error stream.
void cli_error(const cli_args &a, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Prints one level warning as "tessaline: warning: ..." to the message
// stream of the command line running now; the command goes on.
void cli_warning(const char *text);

// Builds the path from hp; on a full table the capacity message has been
// printed and the result is 0.
int cli_build(const cli_args &a);

// Sets each corner field not given as an option from corners (x1, y1, x2,
// y2), through the same rule as a typed value. 1, or 0 after a message.
int cli_apply_corners(const cli_args &a, const char *map, const int32_t corners[4]);

// preview FILE.svg [SETTINGS] [--size WIDTHxHEIGHT] [--level MAP [--prefabs DIR]] [--roles]
// (cli/cmd_preview.cpp).
int cmd_preview(cli_args &a);

// prefab FILE [SETTINGS] [--force], append MAP [SETTINGS] [--force], has-path MAP
// (cli/cmd_map.cpp).
int cmd_prefab(cli_args &a);
int cmd_append(cli_args &a);
int cmd_has_path(cli_args &a);

// corners MAP, replace MAP [SETTINGS] [--no-backup] [--hand-made] (cli/cmd_replace.cpp).
int cmd_corners(cli_args &a);
int cmd_replace(cli_args &a);

// settings MAP: the settings the map's level tells (cli/cmd_settings.cpp).
int cmd_settings(cli_args &a);

// check MAP [--clearance N] (cli/cmd_check.cpp).
int cmd_check(cli_args &a);
