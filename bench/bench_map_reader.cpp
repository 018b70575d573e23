// Throughput of the map reader on a map file: the file mapped (from the page
// cache), then map_scan over it, each entity handed over and dropped; once
// listing brushes and patches (as the level reader does) and once without
// (as the replace and the corners read a map). Beside it, in the same run, a walk
// that only finds each line break with memchr: the floor for any reader
// that knows line numbers. Then map_scan_stream, as the replace and the
// corners read a map: the file read in pieces through read(2), each round
// from its start, so every round pays what a command pays. Wall and
// processor times, since a shared machine's wall clock says little on its own.
// Exits 1 when the reader, whole or in pieces, reads less than 2 GB/s.
// Usage: bench_map_reader FILE [ROUNDS]
#include "mapfile/map_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct counter : map_visitor {
    bool with_blocks = true;
    size_t entities = 0, pairs = 0, blocks = 0;
    bool wants_blocks() const override { return with_blocks; }
    void entity(const map_entity &e) override
    {
        entities++;
        pairs += e.pairs.size();
        blocks += e.blocks.size();
    }
};

struct times {
    double wall = 1e30, cpu = 1e30;
};

// One timed run, kept when it is the best so far.
template <class F> void timed(times *t, F run)
{
    auto start = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    run();
    double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (wall.count() < t->wall)
        t->wall = wall.count();
    if (cpu < t->cpu)
        t->cpu = cpu;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_map_reader FILE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = (size_t)st.st_size;
    void *m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const char *data = static_cast<const char *>(m);

    counter count;
    bool ok = true;
    std::string error;
    times reader, bare, lines, stream;
    struct source {
        int fd;
        static long read_piece(void *context, char *data, size_t size)
        {
            return (long)read(static_cast<source *>(context)->fd, data, size);
        }
    } src{fd};
    counter streamed;
    size_t line_count = 0;
    // The rounds take each way in turn, a tenth of a second apart, so that
    // a slow spell of a shared machine does not fall on one way's rounds only.
    for (int round = 0; round < rounds; round++) {
        if (round > 0)
            usleep(100000);
        timed(&bare, [&] {
            counter c;
            c.with_blocks = false;
            ok = ok && map_scan(data, size, c, &error);
        });
        timed(&reader, [&] {
            count = counter();
            ok = ok && map_scan(data, size, count, &error);
        });
        timed(&stream, [&] {
            streamed = counter();
            streamed.with_blocks = false;
            size_t length = 0;
            ok = ok && lseek(fd, 0, SEEK_SET) == 0 &&
                 map_scan_stream(source::read_piece, &src, streamed, &length, &error) == 1 && length == size;
        });
        timed(&lines, [&] {
            line_count = 0;
            for (const char *p = data, *end = data + size; p < end; line_count++) {
                const char *n = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
                p = n ? n + 1 : end;
            }
        });
    }
    munmap(m, size);
    if (streamed.entities != count.entities || streamed.pairs != count.pairs)
        ok = false, error = "the streamed scan saw other entities";
    if (!ok) {
        std::fprintf(stderr, "bench_map_reader: %s\n", error.c_str());
        return 1;
    }
    std::printf("map reader: %.1f MiB, %zu entities, %zu pairs, %zu brushes and patches, %zu lines\n",
                size / 1048576.0, count.entities, count.pairs, count.blocks, line_count);
    std::printf("  map_scan:       %.3f s wall (%.0f MB/s), %.3f s processor (%.0f MB/s), best of %d\n", reader.wall,
                size / reader.wall / 1e6, reader.cpu, size / reader.cpu / 1e6, rounds);
    std::printf("  without blocks: %.3f s wall (%.0f MB/s), %.3f s processor (%.0f MB/s)\n", bare.wall,
                size / bare.wall / 1e6, bare.cpu, size / bare.cpu / 1e6);
    std::printf("  streamed:       %.3f s wall (%.0f MB/s), %.3f s processor (%.0f MB/s), without blocks, "
                "read in pieces\n",
                stream.wall, size / stream.wall / 1e6, stream.cpu, size / stream.cpu / 1e6);
    std::printf("  line breaks:    %.3f s wall (%.0f MB/s), %.3f s processor (%.0f MB/s)\n", lines.wall,
                size / lines.wall / 1e6, lines.cpu, size / lines.cpu / 1e6);
    // The goal: at least 2 GB/s, whole and read in pieces.
    double slowest = reader.wall > bare.wall ? reader.wall : bare.wall;
    if (stream.wall > slowest)
        slowest = stream.wall;
    bool met = size / slowest >= 2e9;
    std::printf("  goal, at least 2000 MB/s each way: %s (slowest %.0f MB/s)\n", met ? "met" : "missed",
                size / slowest / 1e6);
    return met ? 0 : 1;
}
