// Tests of 'tessaline preview': the file it writes, its --size rule, and
// the failures that leave no file behind.
#include "cli_test.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "preview/geometry.h"
#include "preview/svg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The document for the current hp at the given size, built in memory.
std::string expected_svg(int32_t width, int32_t height)
{
    static pv_geometry g;
    EXPECT_NE(0, hp_create());
    preview_geometry(hp, nodes, width, height, struct_arrow, &g);
    return preview_svg_string(g, nodes, width, height);
}

TEST(CliPreview, WritesThePreviewOfTheSettings)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");

    cli_result r = run_cli({"preview", path.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    init_hp();
    std::string defaults = expected_svg(884, 612);
    EXPECT_EQ(defaults, read_file(path));
    EXPECT_NE(std::string::npos, defaults.find("<rect class=\"frame\" x=\"407\" y=\"94\" width=\"423\" height=\"423\"/>"));

    r = run_cli({"preview", "--size=1000x5", path.c_str(), "--x1", "-3000", "--nodes-circle=3", "--size", "1200x700",
                 "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    init_hp();
    hp.x1 = -3000;
    hp.nodes_circle = 3;
    std::string changed = expected_svg(1200, 700);  // the last --size counts
    EXPECT_EQ(changed, read_file(path));
    EXPECT_NE(defaults, changed);
}

TEST(CliPreview, SizeBoundsAreAccepted)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");
    struct size_case {
        const char *text;
        int32_t width, height;
    };
    const size_case cases[] = {
        {"0x0", 0, 0}, {"65535x65535", 65535, 65535}, {"310x20", 310, 20}, {"00884x0612", 884, 612}, {"1x65535", 1, 65535},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.text);
        cli_result r = run_cli({"preview", path.c_str(), "--size", c.text, "--force"});
        EXPECT_EQ(0, r.status) << r.err;
        init_hp();
        EXPECT_EQ(expected_svg(c.width, c.height), read_file(path));
    }
}

TEST(CliPreview, MalformedSizeIsAUsageError)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");
    for (const char *size : {"", "884", "884x", "x612", "884x612x", "884X612", "-1x612", "+884x612", "884x-612",
                             " 884x612", "884 x612", "65536x612", "884x65536", "99999999999x1", "0x1e3"}) {
        SCOPED_TRACE(size);
        cli_result r = run_cli({"preview", path.c_str(), "--size", size});
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::string("tessaline: --size '") + size +
                      "' refused: must be WIDTHxHEIGHT, each a whole number from 0 to 65535\n",
                  r.err);
        EXPECT_FALSE(exists(path));
    }
    cli_result r = run_cli({"preview", "--size", "884x612"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("tessaline: 'preview' needs a file name (try 'tessaline --help')\n", r.err);
}

TEST(CliPreview, FailuresWriteNothing)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");

    // The capacity message, exit 1, and no file.
    cli_result r = run_cli({"preview", path.c_str(), "--nodes-circle", "251"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("tessaline: Exceeded maximum number of nodes: 256\nSettings will be reset!\n", r.err);
    EXPECT_FALSE(exists(path));

    std::string missing = dir.file("no-such-folder/out.svg");
    r = run_cli({"preview", missing.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Error opening file for writing (2: No such file or directory)\n\n" + missing + "\n", r.err);
    EXPECT_FALSE(exists(missing));
}

} // namespace
