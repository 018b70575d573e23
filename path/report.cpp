#include "report.h"

#include <cstdarg>
#include <cstdio>

static void report_to_stderr(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

static hp_report_fn report_fn = report_to_stderr;
static thread_local std::vector<std::string> *collected;

void hp_report(const char *text)
{
    if (collected) {
        collected->push_back(text);
        return;
    }
    report_fn(text);
}

void hp_collect_reports(std::vector<std::string> *texts)
{
    collected = texts;
}

hp_report_fn hp_set_report(hp_report_fn fn)
{
    hp_report_fn previous = report_fn;
    report_fn = fn ? fn : report_to_stderr;
    return previous;
}

static std::FILE *trace_stream = stdout;

void hp_trace(const char *format, ...)
{
    if (!trace_stream)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(trace_stream, format, args);
    va_end(args);
    std::fflush(trace_stream);  // a GUI program's stdout may be a pipe
}

std::FILE *hp_set_trace_stream(std::FILE *stream)
{
    std::FILE *previous = trace_stream;
    trace_stream = stream;
    return previous;
}
