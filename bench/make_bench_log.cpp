// Writes a log of realistic QSOs through the engine, for trying the program
// on a big log:  make_bench_log <data path (.MST)> [count, default 1000000]
#include "bench/BenchLog.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data path .MST> [count]\n", argv[0]);
        return 2;
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 1000000;
    if (n < 0 || !nubrix::bench::WriteBenchLog(argv[1], n)) {
        std::fprintf(stderr, "%s: could not write the log\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d QSOs\n", argv[1], n);
    return 0;
}
