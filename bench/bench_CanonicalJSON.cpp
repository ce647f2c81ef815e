// The canonical text and content etag of a 5,000-term dictionary set (what one sync pass writes and hashes),
// beside QJsonDocument::toJson of the same data as compact QJson objects. Both run in turn in one loop; the
// ratio counter is the goal's measure (at most 2).
#include "PairedTimes.h"

#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <chrono>

using namespace OrvoKeyboard;
using Clock = PairedTimes::Clock;

namespace {

DictionaryORSet dictionary(int terms) {
    DictionaryORSet set;
    for (int i = 0; i < terms; ++i) {
        const QString term = QStringLiteral("Term number %1").arg(i);
        set.added.insert(
            term.toLower(),
            {term, QStringLiteral("2025-03-01T09:15:42.%1Z").arg(i % 1000, 3, 10, QLatin1Char('0'))});
        if (i % 10 == 0)
            set.removed.insert(QStringLiteral("deleted %1").arg(i),
                               QStringLiteral("2025-03-02T10:00:00.000Z"));
    }
    return set;
}

QJsonObject asQJson(const DictionaryORSet& set) {
    QJsonObject added;
    for (auto it = set.added.cbegin(); it != set.added.cend(); ++it)
        added.insert(it.key(), QJsonObject{{QStringLiteral("term"), it->term},
                                           {QStringLiteral("addedAt"), it->addedAt}});
    QJsonObject removed;
    for (auto it = set.removed.cbegin(); it != set.removed.cend(); ++it)
        removed.insert(it.key(), *it);
    return {{QStringLiteral("added"), added}, {QStringLiteral("removed"), removed}};
}

void BM_CanonicalSerializeAndEtagBesideQJson(benchmark::State& state) {
    const DictionaryORSet set = dictionary(5000);
    const JSONValue value = set.toJSONObject();
    const QJsonDocument document(asQJson(set));
    PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QByteArray canonical = CanonicalJSON::serialize(value);
        const QString etag = CanonicalJSON::etagOfCanonicalText(canonical);
        const Clock::time_point written = Clock::now();
        const QByteArray reference = document.toJson(QJsonDocument::Compact);
        const Clock::time_point referenced = Clock::now();
        benchmark::DoNotOptimize(etag);
        benchmark::DoNotOptimize(reference);
        times.measured += written - start;
        times.reference += referenced - written;
    }
    times.report(state, "canonical_us", "qjson_us");
}
BENCHMARK(BM_CanonicalSerializeAndEtagBesideQJson)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
