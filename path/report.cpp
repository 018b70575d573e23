#include "report.h"

#include <cstdio>

static void report_to_stderr(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

static hp_report_fn report_fn = report_to_stderr;

void hp_report(const char *text)
{
    report_fn(text);
}

hp_report_fn hp_set_report(hp_report_fn fn)
{
    hp_report_fn previous = report_fn;
    report_fn = fn ? fn : report_to_stderr;
    return previous;
}
