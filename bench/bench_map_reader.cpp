// Throughput of the map reader on a map file, as the replace reads it: the
// file mapped afresh in each round (from the page cache), then map_read over
// it. Usage: bench_map_reader FILE [ROUNDS]
#include "mapfile/map_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_map_reader FILE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = (size_t)st.st_size;

    double best = 1e30;
    size_t count = 0;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        void *m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (m == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        std::vector<map_entity> entities;
        std::string error;
        int ok = map_read(static_cast<const char *>(m), size, &entities, &error);
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        munmap(m, size);
        if (!ok) {
            std::fprintf(stderr, "bench_map_reader: %s\n", error.c_str());
            return 1;
        }
        if (spent.count() < best)
            best = spent.count();
        count = entities.size();
    }
    std::printf("map reader: %.1f MiB, %zu entities, %.3f s, %.0f MB/s (best of %d)\n", size / 1048576.0, count,
                best, size / best / 1e6, rounds);
    return 0;
}
