// The entry of every benchmark program: like the tests, the benchmarks run in a home of the
// process's own (Test_Home.h), so a benchmark that saves files leaves nothing in the user's home.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tests/support/Test_Home.h"

int main(int argc, char** argv) {
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
