#include <CommonKit/LogKit.h>

#include <benchmark/benchmark.h>
#include <memory>

using namespace CommonKit;

namespace {

class DiscardingLog : public UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override {
        benchmark::DoNotOptimize(line.size());
    }
};

const LogCategory category{QStringLiteral("Bench")};

// The common case on every key and audio path: a debug message below the production threshold.
void BM_LogBelowThreshold(benchmark::State& state) {
    LogKit logger(std::make_shared<DiscardingLog>());
    logger.setPrivacyMode(LogPrivacyMode::production);
    const QString message = QStringLiteral("Key event handled keyCode=63");
    for (auto _ : state)
        logger.debug(message, category);
}
BENCHMARK(BM_LogBelowThreshold);

// A production warning that runs the full redaction.
void BM_LogProductionRedacted(benchmark::State& state) {
    LogKit logger(std::make_shared<DiscardingLog>());
    logger.setPrivacyMode(LogPrivacyMode::production);
    const QString message = QStringLiteral(
        "Upload to https://example.com/upload/abc failed for jane@example.org in /home/jane/Music/file.ogg "
        "record=123e4567-e89b-12d3-a456-426614174000 app=com.example.editor status=503");
    for (auto _ : state)
        logger.warning(message, category);
}
BENCHMARK(BM_LogProductionRedacted);

void BM_SanitizeProductionMessage(benchmark::State& state) {
    const QString message = QStringLiteral("Recorder stopped after 12.5 s with 61 chunks, device=Built-in");
    for (auto _ : state)
        benchmark::DoNotOptimize(LogKit::sanitizeProductionMessage(message));
}
BENCHMARK(BM_SanitizeProductionMessage);

} // namespace

BENCHMARK_MAIN();
