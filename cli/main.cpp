#include "cli/cli.h"

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Results are the same bytes on every platform: "print" writes line
    // feeds, not the CR LF that a text-mode stdout would make of them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return cli_main(argc, argv, stdout, stderr);
}
