// Time of one full path build, for the defaults and for a full table.
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <chrono>
#include <cstdio>

static double time_builds(int rounds)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        if (!hp_create())
            return -1;
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

int main()
{
    const int rounds = 20000;
    init_hp();
    time_builds(100);  // warm up
    double defaults = time_builds(rounds);
    init_hp();
    hp.nodes_circle = 235;  // 235 + 3 * 5 + 6 = 256 nodes, the whole table
    double full = time_builds(rounds);
    std::printf("hp_create, defaults (29 nodes):   %8.2f us per build\n", defaults);
    std::printf("hp_create, full table (256 nodes): %8.2f us per build\n", full);
    return defaults < 0 || full < 0;
}
