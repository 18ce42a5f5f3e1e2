#pragma once

#include "BenchTiny.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

// Google Benchmark reports a run that called SkipWithError among the others and still ends
// the program with success, so ctest would count a benchmark that could not measure as
// passed. This reporter prints as the console one does and counts such runs; a program
// that ran with it exits with failure when there was one (runBenchmarks).
class BenchFailures : public benchmark::ConsoleReporter
{
public:
    // Colours on a terminal only, as the library's own console output has them.
    BenchFailures() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                ++failed;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs the benchmarks the command line selects: 0 when every one measured, 1 otherwise.
    // A tiny run (BenchTiny) times one iteration of each where the benchmark sets none.
    static int runBenchmarks(int argc, char **argv)
    {
        std::vector<char *> arguments(argv, argv + argc);
        char oneIteration[] = "--benchmark_min_time=0.000001";
        if (BenchTiny::on())
            arguments.insert(arguments.begin() + 1, oneIteration);
        argc = int(arguments.size());
        arguments.push_back(nullptr);
        argv = arguments.data();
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
