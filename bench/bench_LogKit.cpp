// The logger's common paths, and the production redaction of lines as long as an exception's text or a
// server's answer can make them (40 kB and 1 MB) in the shapes that cost the identifier pattern most, paths
// of many segments, lists of short paths or addresses (a match every few characters) and one character of a
// million code units (each with a "redacted" counter), beside the same steps with the ASCII form of that
// pattern. Both run in turn in one loop; the ratio counter is the goal's measure (at most 2).
#include "PairedTimes.h"

#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>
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

// The production sanitiser's steps with the ASCII identifier pattern in place of the one for every script;
// the other four patterns are the sanitiser's own.
QString sanitizedWithAsciiIdentifiers(const QString& message) {
    static const std::array<std::pair<QRegularExpression, QString>, 5> replacements{{
        {QRegularExpression(QStringLiteral(R"(https?://[^\s]+)")), QStringLiteral("[redacted_url]")},
        {QRegularExpression(QStringLiteral(R"((?:/[\p{L}\p{M}\p{N}._ -]++){2,}+)")),
         QStringLiteral("[redacted_path]")},
        {QRegularExpression(QStringLiteral(
             R"((?<![\p{L}\p{M}\p{N}._%+-])[\p{L}\p{M}\p{N}._%+-]+@[\p{L}\p{M}\p{N}.-]+\.[\p{L}\p{M}]{2,}(?![\p{L}\p{M}\p{N}]))")),
         QStringLiteral("[redacted_email]")},
        {QRegularExpression(QStringLiteral(
             R"(\b[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{12}\b)")),
         QStringLiteral("[redacted_id]")},
        {QRegularExpression(QStringLiteral(R"(\b[a-zA-Z][A-Za-z0-9_-]*(\.[A-Za-z0-9_-]+){2,}\b)")),
         QStringLiteral("[redacted_identifier]")},
    }};
    const QString lowered = message.toLower();
    for (const char* fragment :
         {"asr", "refine", "model", "provider", "streaming", "fallback", "endpoint", "bundle id", "bundle_id",
          "transcript", "selected text", "dictionary term", "prompt", "token", "bearer"}) {
        if (lowered.contains(QLatin1String(fragment)))
            return QStringLiteral("operation_failed");
    }
    QString result = message;
    for (const auto& [pattern, replacement] : replacements)
        result.replace(pattern, replacement);
    result = result.trimmed();
    return result.isEmpty() ? QStringLiteral("operation_failed")
                            : CommonKit::leadingGraphemes(result, 256, 1024);
}

enum class LineShape {
    hyphenatedRuns,
    accentedHyphenatedRuns,
    base64url,
    spacedPaths,
    listedPaths,
    listedAddresses,
    markedLetter
};

// `length` characters of the shape with one dot at the end: a dotted identifier needs two, so the pattern
// tries, and fails, from every place a match may begin.
QString longLine(LineShape shape, qsizetype length) {
    switch (shape) {
    case LineShape::hyphenatedRuns:
        return QStringLiteral("a-").repeated(length / 2) + QLatin1Char('.');
    case LineShape::accentedHyphenatedRuns:
        return QString::fromUtf8("é-").repeated(length / 2) + QLatin1Char('.');
    case LineShape::base64url: {
        // Without the vowels a, e and o, so that no content word forms and the whole line is redacted.
        const QLatin1String alphabet("BCDFGHIJKLMNPQRSTUVWXYZbcdfghijklmnpqrstuvwxyz0123456789-_");
        QRandomGenerator random(76);
        QString text(length, Qt::Uninitialized);
        for (QChar& character : text)
            character = QLatin1Char(alphabet[random.bounded(int(alphabet.size()))]);
        return text + QLatin1Char('.');
    }
    case LineShape::spacedPaths: {
        // A listing of home-folder files: one path of many segments, since a space is a path character.
        const QString path = QStringLiteral("/home/jane/a/b.txt ");
        return path.repeated(length / path.size());
    }
    case LineShape::listedPaths: {
        // The same files listed with commas: a match of its own every few characters.
        const QString path = QStringLiteral("/home/jane/a/b.txt, ");
        return path.repeated(length / path.size());
    }
    case LineShape::listedAddresses: {
        const QString address = QStringLiteral("jane@example.org, ");
        return address.repeated(length / address.size());
    }
    case LineShape::markedLetter:
        // One character: a letter and its marks.
        return QLatin1Char('x') + QString::fromUtf8("\u0301").repeated(length - 1);
    }
    return {};
}

void BM_SanitizeLongLineBesideAsciiIdentifiers(benchmark::State& state, LineShape shape, qsizetype length) {
    const QString line = longLine(shape, length);
    PairedTimes times;
    for (auto _ : state) {
        const PairedTimes::Clock::time_point start = PairedTimes::Clock::now();
        const QString sanitized = LogKit::sanitizeProductionMessage(line);
        const PairedTimes::Clock::time_point sanitizedAt = PairedTimes::Clock::now();
        const QString reference = sanitizedWithAsciiIdentifiers(line);
        const PairedTimes::Clock::time_point referencedAt = PairedTimes::Clock::now();
        benchmark::DoNotOptimize(sanitized);
        benchmark::DoNotOptimize(reference);
        times.measured += sanitizedAt - start;
        times.reference += referencedAt - sanitizedAt;
    }
    times.report(state, "sanitize_us", "ascii_identifiers_us");
    // 1 when the line came out with no path or address left in it and no longer than the cut.
    const QString sanitized = LogKit::sanitizeProductionMessage(line);
    state.counters["redacted"] = !sanitized.contains(QStringLiteral("/home/")) &&
                                 !sanitized.contains(QStringLiteral("jane@")) && sanitized.size() <= 1024;
}
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, a_hyphen_runs_40kB, LineShape::hyphenatedRuns,
                  40'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, accented_hyphen_runs_40kB,
                  LineShape::accentedHyphenatedRuns, 40'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, base64url_40kB, LineShape::base64url, 40'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, a_hyphen_runs_1MB, LineShape::hyphenatedRuns,
                  1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, accented_hyphen_runs_1MB,
                  LineShape::accentedHyphenatedRuns, 1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, base64url_1MB, LineShape::base64url, 1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, spaced_paths_100kB, LineShape::spacedPaths,
                  100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, spaced_paths_1MB, LineShape::spacedPaths,
                  1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, listed_paths_100kB, LineShape::listedPaths,
                  100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, listed_paths_1MB, LineShape::listedPaths,
                  1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, listed_addresses_100kB,
                  LineShape::listedAddresses, 100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeLongLineBesideAsciiIdentifiers, letter_with_a_million_marks,
                  LineShape::markedLetter, 1'000'001)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
