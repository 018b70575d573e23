// The map writers and the two file checks of the save command, over files
// opened in binary (map_text.cpp makes the bytes, CR LF included). Called by
// the editor's save command and the tessaline command; every failure is
// reported through hp_report, and nothing here shows a window or exits.
#include "mapfile/mapfile.h"

#include "mapfile/file_ops.h"
#include "mapfile/map_text.h"
#include "path/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Messages are bounded to 640 bytes with the terminator; a path from the save
// dialog (at most 511 characters) always fits.
enum { MESSAGE_SIZE = 640 };

// --- Reports ---

// The error report on stderr ("file error: <description of error>"), then
// the formatted message to the user.
static void report_error(int error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

static void report_error(int error, const char *format, ...)
{
    char message[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    errno = error;
    std::perror("file error");
    hp_report(message);
}

// Open failures: the access-denied text for EPERM and EACCES, the general
// one for every other error number.
static const char prefab_open_denied[] = "Access denied for opening file for writing (%d)\n\n%s";
static const char prefab_open_failed[] = "Error opening file for writing (%d)\n\n%s";
static const char append_open_denied[] = "Access denied for opening file for appending (%d)\n\n%s";
static const char append_open_failed[] = "Error opening file for appending (%d)\n\n%s";

static void report_open_failure(int error, const char *path, const char *denied_format,
                                const char *general_format)
{
    // EPERM and EACCES both mean the user may not open it.
    const char *format = (error == EPERM || error == EACCES) ? denied_format : general_format;
    char message[MESSAGE_SIZE];
    std::snprintf(message, sizeof message, format, error, path);
    errno = error;
    std::perror("file error");
    hp_report(message);
}

// A refusal that no error number explains: the message alone.
static void report_plain(const char *format, const char *path)
{
    char message[MESSAGE_SIZE];
    std::snprintf(message, sizeof message, format, path);
    hp_report(message);
}

void hp_format_missing_map(char *text, size_t size, const char *path, int error)
{
    std::snprintf(text, size, "File does not exist or no permission!\n\n%s\n\nError code: 0x%.8x", path,
                  (unsigned)error);
}

void hp_format_map_has_path(char *text, size_t size, const char *path)
{
    std::snprintf(text, size, "Map file already has a heli path!\n\n%s", path);
}

// --- Checks ---

int file_exists(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);  // opened for reading only: nothing to lose at the close
    return 1;
}

static const char loop_start[] = "heli_loop_start";
// A block small enough to stay in a core's L2 cache between the read that
// fills it and the search (measured faster than 1 MiB on a 512 MiB map),
// large enough that the calls cost nothing.
enum {
    NAME_LENGTH = sizeof loop_start - 1,
    SCAN_BLOCK = 1 << 18,
    SCAN_LANES = 64,
};

// Whether data[0, size) holds the loop start name. The first and last letter
// are compared at SCAN_LANES positions at once without a branch, which the
// compiler turns into vector compares; only a group where some position has
// both is compared in full. Map text has many of either letter, few pairs.
static bool holds_loop_start(const unsigned char *data, size_t size)
{
    if (size < NAME_LENGTH)
        return false;
    const size_t starts = size - NAME_LENGTH + 1;  // positions a name can begin at
    const unsigned char first = (unsigned char)loop_start[0];
    const unsigned char last = (unsigned char)loop_start[NAME_LENGTH - 1];
    size_t i = 0;
    for (; i + SCAN_LANES <= starts; i += SCAN_LANES) {
        unsigned char pair = 0;
        for (size_t k = 0; k < SCAN_LANES; k++)
            pair |= (unsigned char)((data[i + k] == first) & (data[i + k + NAME_LENGTH - 1] == last));
        if (pair)
            for (size_t k = 0; k < SCAN_LANES; k++)
                if (std::memcmp(data + i + k, loop_start, NAME_LENGTH) == 0)
                    return true;
    }
    for (; i < starts; i++)
        if (std::memcmp(data + i, loop_start, NAME_LENGTH) == 0)
            return true;
    return false;
}

// Each block is read after the last NAME_LENGTH - 1 bytes of the one before,
// so a name that crosses a block boundary is seen whole. Line breaks play no
// part: the name holds none, so it is found however long its line is.
static unsigned char scan_buffer[NAME_LENGTH - 1 + SCAN_BLOCK];

int file_has_hp(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 2;
    // Unbuffered, so each large read goes straight into scan_buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    size_t kept = 0;
    int result = 0;
    for (;;) {
        size_t got = std::fread(scan_buffer + kept, 1, SCAN_BLOCK, f);
        if (got == 0) {
            // A map that could not be read through is not known to be free of
            // a path: a folder, an I/O error.
            if (std::ferror(f))
                result = 2;
            break;
        }
        size_t size = kept + got;
        if (holds_loop_start(scan_buffer, size)) {
            result = 1;
            break;
        }
        kept = size < NAME_LENGTH - 1 ? size : NAME_LENGTH - 1;
        std::memmove(scan_buffer, scan_buffer + size - kept, kept);
    }
    int error = errno;
    std::fclose(f);
    errno = error;
    return result;
}

// --- Writers ---

namespace {

struct file_sink {
    FILE *f;
    int error;  // errno of the first failed write, 0 while all went well
};

} // namespace

static int write_to_file(void *context, const char *data, size_t size)
{
    file_sink *s = (file_sink *)context;
    errno = 0;
    if (std::fwrite(data, 1, size, s->f) == size)
        return 1;
    s->error = errno ? errno : EIO;
    return 0;
}

// After the sink: the flush and the stream's error flag. 0 with *error set
// on a failure, so that the close comes last.
static int finish_writes(int emitted, file_sink &s, int *error)
{
    if (!emitted) {
        *error = s.error;
        return 0;
    }
    errno = 0;
    if (std::fflush(s.f) != 0 || std::ferror(s.f)) {
        *error = errno ? errno : EIO;
        return 0;
    }
    return 1;
}

int hp_write_prefab(const char *path)
{
    hp_trace("hp_write_prefab %s\n", path);
    std::fflush(stdout);

    FILE *f = std::fopen(path, "wb");
    if (!f) {
        report_open_failure(errno, path, prefab_open_denied, prefab_open_failed);
        return 0;
    }
    // Unbuffered: a write that fails is seen at the call that made it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    file_sink s = {f, 0};
    int error = 0;
    int ok = finish_writes(hp_emit_prefab(write_to_file, &s), s, &error);
    errno = 0;
    if (std::fclose(f) != 0 && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    if (!ok) {
        report_error(error, "Error writing file (%d)\n\n%s\n\nThe file is incomplete.", error, path);
        return 0;
    }
    return 1;
}

// The report after a failed append, once the cut has been tried.
static void report_append_failure(int error, const char *path, int cut, int cut_error, long long length)
{
    if (cut)
        report_error(error, "Error appending to file (%d)\n\n%s\n\nThe map file was left as it was.", error,
                     path);
    else
        report_error(error,
                     "Error appending to file (%d)\n\n%s\n\nThe map file could not be cut back to its "
                     "former length of %lld bytes (error %d).",
                     error, path, length, cut_error);
}

int hp_write_append_map(const char *path)
{
    // "r+" rather than "a": it never creates a file, and the write position
    // is set once, at the end.
    FILE *f = std::fopen(path, "r+b");
    if (!f) {
        report_open_failure(errno, path, append_open_denied, append_open_failed);
        return 0;
    }
    // Unbuffered: after a failed write nothing waits in the stream that the
    // close could still write behind the cut.
    std::setvbuf(f, nullptr, _IONBF, 0);
    long long length = 0;
    int kind = regular_file_length(f, &length);
    if (kind != 1) {
        int error = errno;
        std::fclose(f);  // nothing was written
        if (kind < 0)
            report_open_failure(error, path, append_open_denied, append_open_failed);
        else
            report_plain("Not a regular file, nothing was appended\n\n%s", path);
        return 0;
    }

    file_sink s = {f, 0};
    int error = 0;
    int ok;
    if (!seek_file_end(f)) {
        error = errno ? errno : EIO;
        ok = 0;
    } else {
        ok = finish_writes(hp_emit_append(write_to_file, &s), s, &error);
    }
    if (!ok) {
        int cut = cut_file(f, length);
        int cut_error = errno;
        std::fclose(f);  // unbuffered: there is nothing left to write
        report_append_failure(error, path, cut, cut_error, length);
        return 0;
    }
    errno = 0;
    if (std::fclose(f) != 0) {
        // The stream is gone; cut back through a new one.
        error = errno ? errno : EIO;
        int cut = 0;
        int cut_error = 0;
        FILE *again = std::fopen(path, "r+b");
        if (again) {
            cut = cut_file(again, length);
            cut_error = errno;
            std::fclose(again);
        } else {
            cut_error = errno;
        }
        report_append_failure(error, path, cut, cut_error, length);
        return 0;
    }
    return 1;
}
