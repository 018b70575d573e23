/*
 * Turns one command line into a run of one command. The words are matched against the command
 * table and the settings table: settings go straight into the global hp, the other options into a
 * cli_args that the command's function receives. Values that depend on each other, the two node
 * counts and the corners taken from a map, are settled only after the last word is read, and then
 * the command runs. Results go to the out stream and messages to err, while callbacks that carry
 * no context find err through a file-wide stream pointer.
 */
#include "cli/cli.h"

#include "generated/version.h"
#include "io/file_ops.h"
#include "ops/map_ops.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/report.h"
#include "path/settings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// --- Messages ---

static FILE *report_stream;

// The path model's and writers' messages, as one "tessaline: " message.
static void report_to_err(const char *text)
{
    // The callback gets only the text, so the stream comes from report_stream, which cli_main sets
    // before it installs this function.
    std::fprintf(report_stream, "tessaline: %s\n", text);
    std::fflush(report_stream);
}

// Has the plain text signature that op_corners takes as its warning callback, so it too writes
// through report_stream instead of a cli_args.
void cli_warning(const char *text)
{
    std::fprintf(report_stream, "tessaline: warning: %s\n", text);
    std::fflush(report_stream);
}

// Adds the prefix and the newline itself, so formats carry neither. Words from the command line
// are passed as arguments, never as the format, and callers put them through escape_controls
// first.
void cli_error(const cli_args &a, const char *format, ...)
{
    std::fputs("tessaline: ", a.err);
    va_list args;
    va_start(args, format);
    std::vfprintf(a.err, format, args);
    va_end(args);
    std::fputc('\n', a.err);
    std::fflush(a.err);
}

int cli_build(const cli_args &)
{
    // Reads the global hp, so it must come after the options and any corners from a map have been
    // stored there.
    return hp_create();
}

// Writes the whole buffer to a stream and flushes it; 0 on any failure.
static int write_all(FILE *f, const char *data, size_t size)
{
    // The flush makes a failure of buffered output show here rather than at exit, and ferror also
    // catches an error left on the stream by an earlier write. After a short write the && skips
    // the flush.
    return std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0 && !std::ferror(f);
}

// --- Commands ---

static int cmd_print(cli_args &a)
{
    // No message here: the path model has already reported the reason through report_to_err.
    if (!cli_build(a))
        return CLI_FAILED;
    // Goes through the whole table and skips unused slots, so blocks come out in table order. Each
    // is flushed on its own: after a failed write, the blocks before it have already gone out.
    for (int i = 0; i < HP_MAX_NODES; i++) {
        if (nodes[i].used != 1)
            continue;
        if (!write_all(a.out, nodes[i].text, std::strlen(nodes[i].text))) {
            cli_error(a, "cannot write to standard output");
            return CLI_FAILED;
        }
    }
    return CLI_OK;
}

// One bit for each argument or option a command accepts; cli_main tests them against the command's
// takes. An option whose bit is missing is refused as unknown for that command. A new entry needs
// the next free power of two.
enum {
    TAKES_FILE = 1,      // one FILE or MAP argument
    TAKES_SETTINGS = 2,  // the 17 settings options
    TAKES_FORCE = 4,
    TAKES_NO_BACKUP = 8,
    TAKES_SIZE = 16,
    TAKES_CLEARANCE = 32,
    TAKES_PREFABS = 64,  // --prefabs DIR, for the commands that read a level
    TAKES_LEVEL = 128,   // --level MAP: the level drawn beneath the preview
    TAKES_ROLES = 256,   // --roles: the preview's nodes filled by their roles
    TAKES_HAND_MADE = 512,  // --hand-made: replace takes out a path placed by hand
};

struct command {
    const char *name;
    const char *usage;    // the arguments, for the synopsis
    const char *summary;  // one line for --help
    int (*run)(cli_args &);
    unsigned takes;
    int unreadable;       // the exit when its map or level cannot be read (memory run out included)
};

// Row order is the order of both lists in the help. print reads no map of its own but takes
// TAKES_PREFABS, because --corners-from may read a level for it. has-path, settings and check use
// exit 1 for an answer of their own, so an unreadable map must give CLI_USAGE there to stay
// distinguishable.
static const command commands[] = {
    {"print", "[SETTINGS]", "print the entity blocks of the whole path", cmd_print, TAKES_SETTINGS | TAKES_PREFABS,
     CLI_FAILED},
    {"prefab", "FILE [SETTINGS] [--force]", "write the path as a new prefab map (replace FILE only with --force)",
     cmd_prefab, TAKES_FILE | TAKES_SETTINGS | TAKES_FORCE | TAKES_PREFABS, CLI_FAILED},
    {"append", "MAP [SETTINGS] [--force]", "append the path to an existing map whose level holds no path yet",
     cmd_append, TAKES_FILE | TAKES_SETTINGS | TAKES_FORCE | TAKES_PREFABS, CLI_FAILED},
    {"has-path", "MAP", "tell whether MAP's level holds a path: exit 0 'has a path', 1 'no path', 2 unreadable",
     cmd_has_path, TAKES_FILE | TAKES_PREFABS, CLI_USAGE},
    {"preview", "FILE.svg [SETTINGS] [--size WIDTHxHEIGHT] [--level MAP] [--roles] [--force]",
     "write the editor's preview as SVG (default size 884x612; replace FILE only with --force)", cmd_preview,
     TAKES_FILE | TAKES_SETTINGS | TAKES_SIZE | TAKES_FORCE | TAKES_LEVEL | TAKES_PREFABS | TAKES_ROLES, CLI_FAILED},
    {"corners", "MAP", "print the two minimap corners of MAP's level as the four corner options", cmd_corners,
     TAKES_FILE | TAKES_PREFABS, CLI_FAILED},
    {"settings", "MAP",
     "print the settings MAP's level tells: all 17 from this tool's path, else corners and --zmax",
     cmd_settings, TAKES_FILE | TAKES_PREFABS, CLI_USAGE},
    {"replace", "MAP [SETTINGS] [--no-backup] [--hand-made]",
     "replace the path that MAP holds (or add one), keeping the previous map as a backup", cmd_replace,
     TAKES_FILE | TAKES_SETTINGS | TAKES_NO_BACKUP | TAKES_HAND_MADE | TAKES_PREFABS, CLI_FAILED},
    {"check", "MAP [--clearance N]",
     "check the helicopter path of MAP's level: exit 0 no error, 1 errors, 2 unreadable", cmd_check,
     TAKES_FILE | TAKES_CLEARANCE | TAKES_PREFABS, CLI_USAGE},
};

// The command lists and the settings list are generated from their tables, so new rows appear by
// themselves. The other options and the exit statuses are written out by hand and must be kept in
// step with the TAKES_ bits and the commands' exits.
static void print_help(FILE *out)
{
    std::fputs("Usage:\n", out);
    for (const command &c : commands)
        std::fprintf(out, "  tessaline %-8s %s\n", c.name, c.usage);
    std::fputs("  tessaline --help | --version\n\nCommands:\n", out);
    for (const command &c : commands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fputs("\nSETTINGS, each followed by an integer as the next word or after '=':\n", out);
    // The option names, rules and defaults are those of the settings table.
    for (const hp_field_info &f : hp_fields)
        std::fprintf(out, "  --%-19s %s (default %d)\n", f.option, f.rule, (int)f.default_value);
    // The node counts share the node table.
    const hp_settings d = hp_defaults();
    // The limits in brackets are worked out from the defaults in d, not from hp, because --help
    // may follow options that have already changed hp.
    std::fprintf(out,
                 "  The path has nodes-circle + 3 x nodes-approach + 6 nodes, at most %d: nodes-circle is at\n"
                 "  most %d - 3 x nodes-approach (%s), nodes-approach at most\n"
                 "  (%d - nodes-circle) / 3 (%s).\n",
                 HP_MAX_NODES, HP_MAX_NODES - 6, hp_refused_rule(hp_field::nodes_circle, HP_TEXT_TOO_MANY_NODES, d).c_str(),
                 HP_MAX_NODES - 6, hp_refused_rule(hp_field::nodes_approach, HP_TEXT_TOO_MANY_NODES, d).c_str());
    std::fputs("  --corners-from MAP    set the four corners from the minimap corners of MAP's level; a\n"
               "                        corner option given as well wins over it\n"
               "\nOther options:\n"
               "  --force               prefab, preview: replace an existing FILE (prefab keeps it as a\n"
               "                        backup; a preview never replaces a map); append: append\n"
               "                        although a prefab that the map places cannot be read\n"
               "  --no-backup           replace: keep no backup of the previous map\n"
               "                        (backups: FILE.bak, then FILE.1.bak, FILE.2.bak, ..., never\n"
               "                        written over)\n"
               "  --hand-made           replace: take out a path placed by hand (the entities of the five\n"
               "                        roles and every node their targets lead to)\n"
               "  --size WIDTHxHEIGHT   preview: the editor's client size, each 0 to 65535 (default 884x612)\n"
               "  --clearance N         check: least height at which the helicopter flies (30 units above\n"
               "                        each node) above the level geometry beneath, a whole number of\n"
               "                        units (default 0)\n"
               "  --level MAP           preview: draw MAP's level (its brushes and patches, prefabs placed)\n"
               "                        in top view beneath the path, darker where higher, paler outside\n"
               "                        the frame, and the level's current path, grey and dashed\n"
               "  --roles               preview: fill each node by its role in the path, with a legend,\n"
               "                        and give each node's position, target and speeds in its title\n"
               "  --prefabs DIR         every command that reads a map's level (has-path, corners,\n"
               "                        settings, append, replace, check, preview --level, --corners-from):\n"
               "                        the folder that prefab paths are relative to (default: the map's\n"
               "                        folder, then each folder above it)\n"
               "\nExit status: 0 done (has-path: the map holds a path; check: no error), 1 refused or failed\n"
               "(has-path: no path; check: errors found; settings: nothing could be told), 2 usage error\n"
               "(has-path, check, settings: the map or its level cannot be read).\n",
               out);
}

// The help or version text is the result: one that did not reach standard
// output is a failure.
static int flushed(const cli_args &a)
{
    // The flush catches text that was still buffered, ferror an fprintf or fputs that failed
    // earlier and whose result was not looked at.
    if (std::fflush(a.out) != 0 || std::ferror(a.out)) {
        cli_error(a, "cannot write to standard output");
        return CLI_FAILED;
    }
    return CLI_OK;
}

static int help(const cli_args &a)
{
    print_help(a.out);
    return flushed(a);
}

// --- Parsing ---

static const command *find_command(const char *name)
{
    for (const command &c : commands)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// Returns the index into hp_fields, which cli_main also uses as the hp_field value and as the
// index into given, or -1. The length is needed because name may run on into "=value": "x1=5"
// comes with length 2. Comparing lengths first keeps a mere beginning of an option name from
// matching.
static int find_setting(const char *name, size_t length)
{
    for (int f = 0; f < HP_FIELD_COUNT; f++) {
        const char *option = hp_fields[f].option;
        if (std::strlen(option) == length && std::strncmp(option, name, length) == 0)
            return f;
    }
    return -1;
}

// A corner given as an option is skipped before its value is judged, so a map corner outside the
// allowed range is refused only if it would be used. On a refusal, corners handled earlier in the
// loop stay set in hp.
int cli_apply_corners(const cli_args &a, const char *map, const int32_t corners[4])
{
    const hp_field fields[4] = {hp_field::x1, hp_field::y1, hp_field::x2, hp_field::y2};
    for (int i = 0; i < 4; i++) {
        // The longest int32_t text, "-2147483648", has 11 characters and so fits with its
        // terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", (int)corners[i]);
        if (!a.given[(int)fields[i]] && !hp_apply_field_text(fields[i], text)) {
            cli_error(a, "corner value '%s' from '%s' refused", text, escape_controls(map).c_str());
            return 0;
        }
    }
    return 1;
}

// --corners-from MAP: the corners the map's level marks, for each corner
// option not given explicitly. A map that --level names too is read once,
// by the preview, which takes its corners from that level.
static int apply_corners_from(cli_args &a, const char *map)
{
    // Nothing is read or applied in this case; the flag leaves that to the preview command.
    // a.level stays null for commands without --level, which then read the map below.
    if (a.level && same_file(a.level, map)) {
        a.corners_from_level = true;
        return 1;
    }
    int32_t corners[4];
    // corners has no values until op_corners returns OP_DONE, so the order of the two tests
    // matters.
    return op_corners(map, a.prefabs, corners, cli_warning) == OP_DONE && cli_apply_corners(a, map, corners);
}

// Works on the global hp and nodes and on report_stream, so one call must end before the next
// begins. Options are read left to right and the first refused one ends the run, before any map is
// opened.
int cli_main(int argc, const char *const *argv, FILE *out, FILE *err)
{
    // Zeroes every member: absent options are null or false, and the clearance is 0, the default
    // that the help states.
    cli_args a = {};
    a.out = out;
    a.err = err;
    report_stream = err;
    // Standard output carries only results: no trace lines.
    struct restore_channels {
        // The member initialisers install this run's channels and keep the former ones; the
        // destructor puts those back on every return below, the early ones included. Being
        // declared before init_hp, the object covers all work on the path model.
        hp_report_fn report = hp_set_report(report_to_err);
        FILE *trace = hp_set_trace_stream(nullptr);
        ~restore_channels()
        {
            hp_set_report(report);
            hp_set_trace_stream(trace);
        }
    } restore;

    // hp is global and still holds the settings of an earlier call, so the defaults must be loaded
    // before any option is applied.
    init_hp();

    if (argc < 2) {
        cli_error(a, "no command given (try 'tessaline --help')");
        return CLI_USAGE;
    }
    // "-h" counts as help only here. Later on the line it has no double dash and is taken as the
    // file name or refused.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        return help(a);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(out, "tessaline %s\n", TESSALINE_VERSION);
        return flushed(a);
    }
    const command *cmd = find_command(argv[1]);
    if (!cmd) {
        cli_error(a, "unknown command '%s' (try 'tessaline --help')", escape_controls(argv[1]).c_str());
        return CLI_USAGE;
    }

    const char *corners_from = nullptr;
    // Lives in this frame; a.given points to it, which holds for as long as the command runs.
    bool given[HP_FIELD_COUNT] = {};
    int last_count = -1;                    // the node count given last, or -1
    const char *last_count_text = nullptr;  // and its text
    a.given = given;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        // Help wins over the rest of the line, but not over a refusal further left, nor where the
        // word is consumed as the value of the option before it.
        if (std::strcmp(arg, "--help") == 0)
            return help(a);
        // Anything without a double dash is a file name, even if it starts with a single dash.
        // Only the first is accepted.
        if (std::strncmp(arg, "--", 2) != 0) {
            if ((cmd->takes & TAKES_FILE) && !a.file) {
                a.file = arg;
                continue;
            }
            cli_error(a, "unexpected argument '%s'", escape_controls(arg).c_str());
            return CLI_USAGE;
        }
        const char *name = arg + 2;
        // Splits at the first '=' only, so a value may itself hold one: "--level=a=b.map" has name
        // length 5 and the value "a=b.map".
        const char *eq = std::strchr(name, '=');
        size_t name_length = eq ? (size_t)(eq - name) : std::strlen(name);

        // A flag written with '=', such as "--force=1", does not match and ends as an unknown
        // option below.
        auto flag = [&](const char *flag_name, unsigned mask) {
            return (cmd->takes & mask) && !eq && std::strcmp(name, flag_name) == 0;
        };
        if (flag("force", TAKES_FORCE)) {
            a.force = true;
            continue;
        }
        if (flag("no-backup", TAKES_NO_BACKUP)) {
            a.no_backup = true;
            continue;
        }
        if (flag("roles", TAKES_ROLES)) {
            a.roles = true;
            continue;
        }
        if (flag("hand-made", TAKES_HAND_MADE)) {
            a.hand_made = true;
            continue;
        }

        // Options with a value: "--name value" or "--name=value". A value
        // may start with a minus sign ("--x1 -1000").
        int field = (cmd->takes & TAKES_SETTINGS) ? find_setting(name, name_length) : -1;
        // These names are compared by length and characters because name is not terminated at the
        // '='. Each test includes the command's bit, so at most the options it takes can match.
        bool is_size = (cmd->takes & TAKES_SIZE) && name_length == 4 && std::strncmp(name, "size", 4) == 0;
        bool is_corners_from = (cmd->takes & TAKES_SETTINGS) && name_length == 12 &&
                               std::strncmp(name, "corners-from", 12) == 0;
        bool is_clearance = (cmd->takes & TAKES_CLEARANCE) && name_length == 9 &&
                            std::strncmp(name, "clearance", 9) == 0;
        bool is_prefabs = (cmd->takes & TAKES_PREFABS) && name_length == 7 && std::strncmp(name, "prefabs", 7) == 0;
        bool is_level = (cmd->takes & TAKES_LEVEL) && name_length == 5 && std::strncmp(name, "level", 5) == 0;
        if (field < 0 && !is_size && !is_corners_from && !is_clearance && !is_prefabs && !is_level) {
            cli_error(a, "unknown option '--%s' for '%s' (try 'tessaline --help')",
                      escape_controls(std::string_view(name, name_length)).c_str(), cmd->name);
            return CLI_USAGE;
        }
        const char *value;
        // "--size=" gives an empty value and does not reach for the next word.
        if (eq) {
            value = eq + 1;
        } else if (i + 1 < argc) {
            // Moving i on keeps the value from being read again as an argument. The word is taken
            // whatever it looks like, even with a leading "--".
            value = argv[++i];
        } else {
            cli_error(a, "option '%s' needs a value", escape_controls(arg).c_str());
            return CLI_USAGE;
        }
        if (is_size) {
            a.size = value;
            continue;
        }
        if (is_corners_from) {
            corners_from = value;
            continue;
        }
        if (is_prefabs) {
            a.prefabs = value;
            continue;
        }
        if (is_level) {
            a.level = value;
            continue;
        }
        if (is_clearance) {
            // A whole number, by the same strict rule as the settings.
            if (!is_valid_int(value) || std::strlen(value) > 11) {
                cli_error(a, "--clearance '%s' refused: must be a whole number of units",
                          escape_controls(value).c_str());
                return CLI_USAGE;
            }
            // At most 11 characters of a whole number, which a double holds exactly.
            a.clearance = std::atof(value);
            continue;
        }
        given[field] = true;
        // The node counts are judged together once every option is read:
        // the limit of each depends on the other, whatever their order.
        const bool count = field == (int)hp_field::nodes_circle || field == (int)hp_field::nodes_approach;
        int32_t v;
        // A count is judged alone here and stored directly, past the rule that weighs both. Judged
        // in turn, a valid pair could fail because the first was measured against the other's
        // default. A count refused even alone falls through to the message below.
        if (count && hp_judge_field_text_alone((hp_field)field, value, &v) == HP_TEXT_OK) {
            *hp_field_ref(&hp, (hp_field)field) = v;
            last_count = field;
            last_count_text = value;
            continue;
        }
        if (count || !hp_apply_field_text((hp_field)field, value)) {
            // The editor's field holds no more characters: leading zeros
            // that make the text longer are refused there too.
            if (hp_judge_field_text_alone((hp_field)field, value, nullptr) == HP_TEXT_TOO_LONG)
                cli_error(a, "--%s '%s' refused: must be %s in at most %d characters", hp_fields[field].option,
                          escape_controls(value).c_str(), hp_field_rule((hp_field)field),
                          hp_field_text_limit((hp_field)field));
            else
                cli_error(a, "--%s '%s' refused: must be %s", hp_fields[field].option, escape_controls(value).c_str(),
                          hp_field_rule((hp_field)field));
            return CLI_USAGE;
        }
    }
    // A path past the node table is a refused value, as in the editor: the
    // count given last is told its limit with the other count.
    if (last_count >= 0 && hp_node_count(hp) > HP_MAX_NODES) {
        // Tested only if a count was given. By the formula in the help, 40 circle and 2 approach
        // nodes make 40 + 3 x 2 + 6 = 52 nodes to compare with HP_MAX_NODES. hp holds both counts
        // by now, so the limit in the message fits the other one.
        cli_error(a, "--%s '%s' refused: must be %s", hp_fields[last_count].option,
                  escape_controls(last_count_text).c_str(),
                  hp_refused_rule((hp_field)last_count, HP_TEXT_TOO_MANY_NODES, hp).c_str());
        return CLI_USAGE;
    }
    if ((cmd->takes & TAKES_FILE) && !a.file) {
        cli_error(a, "'%s' needs a file name (try 'tessaline --help')", cmd->name);
        return CLI_USAGE;
    }
    // A map too large for memory cannot be read, like any other: a refusal
    // with the command's exit for that, never an abort.
    try {
        // Must wait for the end of the loop: only then are given, a.level and a.prefabs complete,
        // whatever the order of the options. It must also precede the command, which builds its
        // path from hp.
        if (corners_from && !apply_corners_from(a, corners_from))
            return CLI_FAILED;
        return cmd->run(a);
    } catch (const std::bad_alloc &) {
        cli_error(a, "out of memory");
        return cmd->unreadable;
    } catch (const std::length_error &) {
        // Standard containers throw length_error, not bad_alloc, when asked for more than their
        // maximum size, so both are reported alike.
        cli_error(a, "out of memory");
        return cmd->unreadable;
    }
}
