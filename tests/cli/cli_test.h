// Runs the command in-process with its output and messages captured.
#pragma once

#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

struct cli_result {
    int status;
    std::string out, err;
};

// Takes over f: reading starts from the beginning, wherever the writer stopped, and the stream is
// closed here, so the caller must not use it again.
inline std::string slurp(FILE *f)
{
    std::string s;
    std::rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        s.append(buffer, n);
    std::fclose(f);
    return s;
}

inline cli_result run_cli(std::vector<const char *> args)
{
    // The program name goes in as argv[0], so callers pass only the words after it.
    args.insert(args.begin(), "tessaline");
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    cli_result r;
    r.status = cli_main((int)args.size(), args.data(), out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}
