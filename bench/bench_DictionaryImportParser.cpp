// Parsing a pasted list of 1,000,000 bytes of short lines (what the add sheet re-parses while the user
// edits), beside dictionaryNormalized applied to the same lines, the least work any parse does per line.
// Both run in turn in one loop; the ratio counter is the goal's measure (at most 3).
#include "PairedTimes.h"

#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryText.h>

#include <QStringList>

#include <benchmark/benchmark.h>
#include <chrono>

using namespace OrvoKeyboard;
using Clock = PairedTimes::Clock;

namespace {

QString shortLines(qsizetype bytes) {
    QString text;
    text.reserve(bytes);
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("Term  %1 Example\n").arg(i);
    text.truncate(bytes);
    return text;
}

void BM_ParseCoreBesideNormalized(benchmark::State& state) {
    const QString input = shortLines(1'000'000);
    const QStringList lines = input.split(QLatin1Char('\n'));
    PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const DictionaryImportParseResult result =
            DictionaryImportParser::parseCore(input, DictionaryImportSourceKind::text);
        const Clock::time_point parsed = Clock::now();
        qsizetype normalizedSize = 0;
        for (const QString& line : lines)
            normalizedSize += dictionaryNormalized(line).size();
        const Clock::time_point normalized = Clock::now();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(normalizedSize);
        times.measured += parsed - start;
        times.reference += normalized - parsed;
    }
    times.report<std::milli>(state, "parse_ms", "normalized_ms");
}
BENCHMARK(BM_ParseCoreBesideNormalized)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
