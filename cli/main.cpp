#include "cli/cli.h"

#include "io/file_ops.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Results are the same bytes on every platform: "print" writes line
    // feeds, not the CR LF that a text-mode stdout would make of them.
    binary_output(stdout);
    return cli_main(argc, argv, stdout, stderr);
}
