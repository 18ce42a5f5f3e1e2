#pragma once

#include <QtGlobal>

// A tiny run: with KESTROX_BENCH_TINY=1 in the environment (the test suite's run of every
// benchmark, which checks that each still produces its figures) a benchmark measures once
// and at its smallest size. Such figures say nothing about speed.
class BenchTiny
{
public:
    static bool on() { return qEnvironmentVariableIntValue("KESTROX_BENCH_TINY") != 0; }
    // `full` in an ordinary run, `tiny` in a tiny one.
    template<typename T>
    static T size(T full, T tiny)
    {
        return on() ? tiny : full;
    }
};
