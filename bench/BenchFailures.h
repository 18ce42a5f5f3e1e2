#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

// Google Benchmark reports a run that called SkipWithError among the others and still ends
// the program with success, so ctest would count a benchmark that could not measure as
// passed. This reporter prints as the console one does and counts such runs; a program
// that ran with it exits with failure when there was one (runBenchmarks).
class BenchFailures : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                ++failed;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs the benchmarks the command line selects: 0 when every one measured, 1 otherwise.
    static int runBenchmarks(int argc, char **argv)
    {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        BenchFailures reporter;
        const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        if (reporter.failed > 0)
            std::fprintf(stderr, "%d benchmark runs could not measure\n", reporter.failed);
        return ran == 0 || reporter.failed > 0 ? 1 : 0;
    }

    int failed = 0;
};
