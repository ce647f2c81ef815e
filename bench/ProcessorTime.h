#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

// The whole process's processor time across a benchmark's loop, reported per iteration as "user_us" and
// "sys_us": the CPU column counts the benchmark's own thread only, and leaves out work the measured code
// hands to worker threads.
class ProcessorTime {
public:
    ProcessorTime()
        : m_start(now()) {}

    void report(benchmark::State& state) const {
        const rusage end = now();
        const double iterations = state.iterations() > 0 ? double(state.iterations()) : 1;
        state.counters["user_us"] = (micros(end.ru_utime) - micros(m_start.ru_utime)) / iterations;
        state.counters["sys_us"] = (micros(end.ru_stime) - micros(m_start.ru_stime)) / iterations;
    }

private:
    static rusage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage;
    }
    static double micros(const timeval& time) { return double(time.tv_sec) * 1e6 + double(time.tv_usec); }

    rusage m_start;
};
