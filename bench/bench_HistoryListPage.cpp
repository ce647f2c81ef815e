// One page of the history list (80 identifiers at offset 4,000 of 100,000 records, no search, with the page's
// two existence checks) beside the same ordered offset query in plain SQL on the same store file.
#include "PairedTimes.h"
#include "RecordStore.h"

#include <Shared/Services/HistoryListQueryActor.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace OrvoKeyboard;

namespace {

constexpr int recordCount = 100000;
constexpr qint64 pageOffset = 4000;
constexpr qint64 pageSize = 80;

RecordStore& store() {
    // One record every 300 s from 400 days ago, every third with a recording.
    static const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    static RecordStore shared(recordCount, [](int i) {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("enc1:not-read"), QStringLiteral("A dictation."),
            QStringLiteral("Direct"), QStringLiteral("en"), 4.2, QStringLiteral("dictation"), std::nullopt);
        record->createdAt = start.addSecs(i * 300);
        if (i % 3 == 0)
            record->audioFilename = QStringLiteral("enc1:some-recording");
        return record;
    });
    return shared;
}

// Both in one run, alternating, so that the machine's load falls on both alike; "ratio" is the goal's
// measure (at most 1.5).
void BM_HistoryListPage(benchmark::State& state) {
    using Clock = PairedTimes::Clock;
    const HistoryListQueryActor actor(store().container);
    SQLite::Database database(store().path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(database,
                            "SELECT Z_PK FROM ZTRANSCRIPTIONRECORD ORDER BY ZCREATEDAT DESC, ZID DESC, "
                            "Z_PK DESC LIMIT ? OFFSET ?");
    PairedTimes times;
    for (auto _ : state) {
        const auto pageStart = Clock::now();
        const auto page = actor.pageNow(QString(), pageOffset, pageSize);
        benchmark::DoNotOptimize(page.identifiers.size());
        const auto plainStart = Clock::now();
        query.bind(1, int64_t(pageSize + 1));
        query.bind(2, int64_t(pageOffset));
        qint64 rows = 0;
        while (query.executeStep())
            ++rows;
        query.reset();
        benchmark::DoNotOptimize(rows);
        const auto end = Clock::now();
        times.measured += plainStart - pageStart;
        times.reference += end - plainStart;
    }
    times.report(state, "page_us", "plain_us");
}
BENCHMARK(BM_HistoryListPage)->Unit(benchmark::kMicrosecond);

} // namespace
