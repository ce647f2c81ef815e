#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line selects, once the program has set up what they share; a flag it
// does not know is refused rather than running every benchmark unfiltered.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
