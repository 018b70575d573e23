/*
 * Runs the command line's print, --help and refusal paths and compares standard output, standard
 * error and exit status with exact expectations. For print, the expected text comes from the
 * generator itself: a test fills the global hp through init_hp() and direct field writes,
 * hp_create() builds the global node table from it, and table_texts() joins what the table holds.
 * Refused calls are driven by a table of arguments and whole messages. Since hp and nodes are
 * shared by the tests, each expectation starts from init_hp() and reads the table only after
 * hp_create() has succeeded.
 */
#include "cli_test.h"

#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins the texts in table order with nothing between them, so a separator, header or trailing
// line added by print would show up as a difference. Entries whose used is not 1 are skipped,
// because the table has a fixed size and a path need not fill it. Call it only after hp_create(),
// as it reads whatever path was built last.
std::string table_texts()
{
    std::string all;
    for (const hp_node &n : nodes)
        if (n.used == 1)
            all += n.text;
    return all;
}

TEST(CliPrint, PrintsExactlyTheTableTexts)
{
    // The output is held in r before the table is built again below, so the expected text comes
    // from a build this test makes itself.
    cli_result r = run_cli({"print"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    init_hp();
    // ASSERT rather than EXPECT: if the build fails, the table is no valid expectation and the
    // comparison below would mean nothing.
    ASSERT_NE(0, hp_create());
    EXPECT_EQ(table_texts(), r.out);
    // A find result of 0 means the output begins with this text. It pins the start independently
    // of the generator, which the comparison above cannot do because both sides come from the same
    // code.
    EXPECT_EQ(0u, r.out.find("// Circle path node 1\n{\n"));

    // Mixes both spellings, value as the next word and value after '='. It also shows that "-1000"
    // after --x1 is taken as a value although it begins with a dash, and that leading zeros are
    // decimal padding: "0005" must equal the 5 set below.
    r = run_cli({"print", "--x1", "-1000", "--x2=3000", "--nodes-circle", "3", "--delay-circle=7",
                 "--airspeed-crash", "0005"});
    EXPECT_EQ(0, r.status) << r.err;
    init_hp();
    hp.x1 = -1000;
    hp.x2 = 3000;
    hp.nodes_circle = 3;
    hp.delay_circle = 7;
    hp.airspeed_crash = 5;
    ASSERT_NE(0, hp_create());
    EXPECT_EQ(table_texts(), r.out);
}

struct usage_case {
    const char *name;
    std::vector<const char *> args;
    // Compared for equality, so the final newline belongs to it and a second message would fail
    // the case.
    const char *message;  // standard error, whole
};

// The limits in the count messages follow from nodes = circle + 3 x approach + 6, at most 256.
// With 200 circle nodes, approach may be (250 - 200) / 3 = 16, rounded down; with 20 approach
// nodes, circle may be 250 - 60 = 190. Changing the table size or the formula changes these texts.
// "000000000001" has the value 1, well in range, and is refused for its 12 characters alone.
const usage_case usage_cases[] = {
    {"refused count", {"print", "--nodes-approach", "2"},
     "tessaline: --nodes-approach '2' refused: must be a whole number of at least 3\n"},
    {"refused text", {"print", "--x1=12a"},
     "tessaline: --x1 '12a' refused: must be a whole number from -2147483648 to 2147483647\n"},
    {"out of range", {"print", "--zmax", "2147483648"},
     "tessaline: --zmax '2147483648' refused: must be a whole number from 0 to 2147483647\n"},
    // The editor takes these fields in digits only: the command takes no minus either.
    {"negative height", {"print", "--zmax", "-500"},
     "tessaline: --zmax '-500' refused: must be a whole number from 0 to 2147483647\n"},
    {"negative airspeed", {"print", "--airspeed-circle=-40"},
     "tessaline: --airspeed-circle '-40' refused: must be a whole number from 0 to 2147483647\n"},
    {"longer than the field", {"print", "--x1", "000000000001"},
     "tessaline: --x1 '000000000001' refused: must be a whole number from -2147483648 to 2147483647 in at "
     "most 11 characters\n"},
    {"circle one", {"print", "--nodes-circle", "1"},
     "tessaline: --nodes-circle '1' refused: must be a whole number of at least 2\n"},
    // The node counts share the table of 256 nodes: past it, the count given
    // last is refused, its limit told with the other count, whatever the order.
    {"circle past the table", {"print", "--nodes-circle", "236"},
     "tessaline: --nodes-circle '236' refused: must be at most 235 with 5 approach nodes\n"},
    {"approach past the table", {"print", "--nodes-approach", "81"},
     "tessaline: --nodes-approach '81' refused: must be at most 80 with 8 circle nodes\n"},
    {"circle past it with the approach given after", {"print", "--nodes-circle", "242", "--nodes-approach=3"},
     "tessaline: --nodes-approach '3' refused: must be at most 2 with 242 circle nodes\n"},
    {"approach given after a circle too large for it", {"print", "--nodes-circle", "200", "--nodes-approach", "20"},
     "tessaline: --nodes-approach '20' refused: must be at most 16 with 200 circle nodes\n"},
    {"circle given after an approach too large for it", {"print", "--nodes-approach", "20", "--nodes-circle=200"},
     "tessaline: --nodes-circle '200' refused: must be at most 190 with 20 approach nodes\n"},
    {"far past the table", {"print", "--nodes-circle", "2147483647"},
     "tessaline: --nodes-circle '2147483647' refused: must be at most 235 with 5 approach nodes\n"},
    {"missing value", {"print", "--y2"}, "tessaline: option '--y2' needs a value\n"},
    {"unknown option", {"print", "--speed", "3"},
     "tessaline: unknown option '--speed' for 'print' (try 'tessaline --help')\n"},
    {"unknown command", {"draw"}, "tessaline: unknown command 'draw' (try 'tessaline --help')\n"},
    {"no command", {}, "tessaline: no command given (try 'tessaline --help')\n"},
    {"stray argument", {"print", "file.map"}, "tessaline: unexpected argument 'file.map'\n"},
};

TEST(CliUsage, RefusalsExitTwoWithOneMessage)
{
    for (const usage_case &c : usage_cases) {
        SCOPED_TRACE(c.name);
        cli_result r = run_cli(c.args);
        // Status 2 is for wrong usage, and standard output must stay empty so that a refused call
        // never passes on part of a path.
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.message, r.err);
    }
}

// The counts up to the node table's limit build whole paths, in whichever
// order they are given (a count refused alone fits with the other given
// after it); nothing says the settings will be reset.
TEST(CliPrint, CountsUpToTheNodeLimitBuildWholePaths)
{
    const struct {
        const char *name;
        std::vector<const char *> args;
        // Expected total, circle + 3 x approach + 6: 235 + 15 + 6 = 256 fills the table, while 8 +
        // 240 + 6 = 254 is the most for 8 circle nodes, since one more approach node costs three
        // entries and would need 257. In the last row 900 would not fit, but only the final 10
        // counts: 10 + 15 + 6 = 31.
        size_t nodes;
    } rows[] = {
        {"circle at its limit", {"print", "--nodes-circle", "235"}, 256},
        {"approach at its limit", {"print", "--nodes-approach", "80"}, 254},
        {"both at the table's end, circle first", {"print", "--nodes-circle", "241", "--nodes-approach", "3"}, 256},
        {"both at the table's end, approach first", {"print", "--nodes-approach", "3", "--nodes-circle", "241"}, 256},
        {"a count given twice, the last wins", {"print", "--nodes-circle", "900", "--nodes-circle", "10"}, 31},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        cli_result r = run_cli(row.args);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        size_t blocks = 0;
        // Each node's entity has one "classname" key, so counting the key counts nodes. Searching
        // again from at + 1 moves past the match just found; from at itself the loop would never
        // end.
        for (size_t at = r.out.find("\"classname\""); at != std::string::npos; at = r.out.find("\"classname\"", at + 1))
            blocks++;
        EXPECT_EQ(row.nodes, blocks);
    }
}

TEST(CliHelp, HelpAndVersion)
{
    cli_result r = run_cli({"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("tessaline print"));
    EXPECT_NE(std::string::npos, r.out.find("--nodes-approach"));
    EXPECT_NE(std::string::npos, r.out.find("--delay-circle"));
    r = run_cli({"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("tessaline "));
}

// The settings part of --help, whole: one line per field, in record order,
// each with the rule the command applies and the default it starts from.
TEST(CliHelp, SettingsSectionListsEachOptionWithItsRuleAndDefault)
{
    cli_result r = run_cli({"--help"});
    // The assertions here and below stop the test before substr, which throws when its start is
    // npos.
    ASSERT_EQ(0, r.status);
    size_t begin = r.out.find("SETTINGS,");
    size_t end = r.out.find("  --corners-from MAP");
    ASSERT_NE(std::string::npos, begin);
    ASSERT_NE(std::string::npos, end);
    // The slice ends just before the --corners-from line, so the expected text includes the
    // newline that closes the paragraph on the node limit.
    EXPECT_EQ(R"(SETTINGS, each followed by an integer as the next word or after '=':
  --x1                  a whole number from -2147483648 to 2147483647 (default 1000)
  --y1                  a whole number from -2147483648 to 2147483647 (default 1000)
  --x2                  a whole number from -2147483648 to 2147483647 (default -1000)
  --y2                  a whole number from -2147483648 to 2147483647 (default -1000)
  --zmax                a whole number from 0 to 2147483647 (default 0)
  --zoffset             a whole number from 0 to 2147483647 (default 1000)
  --nodes-approach      a whole number of at least 3 (default 5)
  --nodes-circle        a whole number of at least 2 (default 8)
  --xradius-expand      a whole number from -2147483648 to 2147483647 (default -100)
  --yradius-expand      a whole number from -2147483648 to 2147483647 (default -100)
  --airspeed-approach   a whole number from 0 to 2147483647 (default 50)
  --airspeed-circle     a whole number from 0 to 2147483647 (default 40)
  --airspeed-crash      a whole number from 0 to 2147483647 (default 60)
  --accel-approach      a whole number from 0 to 2147483647 (default 20)
  --accel-circle        a whole number from 0 to 2147483647 (default 15)
  --accel-crash         a whole number from 0 to 2147483647 (default 30)
  --delay-circle        a whole number from 0 to 2147483647 (default 3)
  The path has nodes-circle + 3 x nodes-approach + 6 nodes, at most 256: nodes-circle is at
  most 250 - 3 x nodes-approach (at most 235 with 5 approach nodes), nodes-approach at most
  (250 - nodes-circle) / 3 (at most 80 with 8 circle nodes).
)",
              r.out.substr(begin, end - begin));
}

// Each option --help lists sets its own field: the option's lowest value
// (or, where any value goes, one off the default) prints the same table as
// the field set to it directly, and the value below is refused with the
// option's name and rule.
TEST(CliOptions, EachSettingOptionSetsItsOwnField)
{
    for (const hp_field_info &row : hp_fields) {
        SCOPED_TRACE(row.option);
        std::string option = std::string("--") + row.option;
        // A field with a negative minimum takes any integer, so its default less 7 is used, such
        // as 993 for x1 or -107 for xradius-expand. The others use their lowest value, such as 3
        // for nodes-approach, which also proves that the bound itself is accepted.
        int32_t value = row.min < 0 ? row.default_value - 7 : row.min;
        std::string text = std::to_string(value);
        cli_result r = run_cli({"print", option.c_str(), text.c_str()});
        EXPECT_EQ(0, r.status) << r.err;
        // Clears the field set by the previous row; without it the changes would pile up in hp and
        // the expected path would differ in several settings.
        init_hp();
        *hp_field_ref(&hp, row.field) = value;
        ASSERT_NE(0, hp_create());
        EXPECT_EQ(table_texts(), r.out);

        // Widened before subtracting, because the lowest 32-bit minimum less 1 would overflow. The
        // result, -2147483649, is 11 characters long, so it is refused for its range and not its
        // length.
        std::string below = std::to_string((long long)row.min - 1);
        r = run_cli({"print", option.c_str(), below.c_str()});
        EXPECT_EQ(CLI_USAGE, r.status);
        // Only the beginning is compared, so text after the rule is allowed here; the usage cases
        // above check whole messages.
        EXPECT_EQ(0u, r.err.find("tessaline: " + option + " '" + below + "' refused: must be " + row.rule)) << r.err;
    }
}

} // namespace
