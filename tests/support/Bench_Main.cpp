// The entry of every benchmark program: like the tests, the benchmarks run in a home of the
// process's own (Test_Home.h), so a benchmark that saves files leaves nothing in the user's home.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "tests/support/Bench_Brief.h"
#include "tests/support/Test_Home.h"

namespace {

// The console's report, counting the runs that ended in an error (SkipWithError): a smoke run that
// met one fails, so a benchmark that no longer works shows as a failed test, not only as a line.
class ErrorCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) ++errors;
        ConsoleReporter::ReportRuns(runs);
    }
    int errors = 0;
};

}  // namespace

int main(int argc, char** argv) {
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A smoke run reports to the console; a measuring run keeps the format it was asked for.
    if (!BenchBrief()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.errors > 0) std::fprintf(stderr, "%d benchmark runs ended in an error\n", reporter.errors);
    return reporter.errors > 0 ? 1 : 0;
}
