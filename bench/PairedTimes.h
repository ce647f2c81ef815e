#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <ratio>
#include <string>

// The time a measured step and its reference take when every iteration runs both in turn, so that the
// machine's load falls on both alike. report() gives each per iteration under its own counter and "ratio",
// the measured step's time over the reference's.
struct PairedTimes {
    using Clock = std::chrono::steady_clock;

    Clock::duration measured{};
    Clock::duration reference{};

    // The counters in `Unit` (std::micro for "_us" counters, std::milli for "_ms" ones).
    template <typename Unit = std::micro>
    void report(benchmark::State& state, const std::string& measuredCounter,
                const std::string& referenceCounter) const {
        const auto perIteration = [&](Clock::duration total) {
            return std::chrono::duration<double, Unit>(total).count() / double(state.iterations());
        };
        state.counters[measuredCounter] = perIteration(measured);
        state.counters[referenceCounter] = perIteration(reference);
        state.counters["ratio"] = perIteration(measured) / perIteration(reference);
    }
};
