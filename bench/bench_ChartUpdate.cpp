// The dashboard's chart update for one day (the day's records, the earlier-day check and the earliest
// record, on the thread pool and back) in a store of 100,000 records spread over a year, beside a plain SQL
// select of that day's rows, every column read, from the same store file.
#include "PairedTimes.h"
#include "RecordStore.h"

#include <CommonKit/ReferenceDate.h>
#include <Shared/Charts/ChartDataSource.h>

#include <QCoroTask>
#include <QTimeZone>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace OrvoKeyboard;

namespace {

constexpr int recordCount = 100000;
const QDateTime yearStart(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);

// One record every 315 s for a year.
std::shared_ptr<TranscriptionRecord> yearRecord(int i) {
    const qint64 spacing = 365LL * 86400 / recordCount;
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QStringLiteral("enc1:not-read"), QStringLiteral("A dictation."),
        QStringLiteral("Direct"), QStringLiteral("en"), 4.2 + i % 50,
        i % 9 == 0 ? QStringLiteral("edit") : QStringLiteral("dictation"), std::nullopt);
    record->createdAt = yearStart.addSecs(i * spacing);
    record->wordCount = 12;
    if (i % 17 == 0)
        record->status = QStringLiteral("error");
    return record;
}

RecordStore& store() {
    static RecordStore shared(recordCount, yearRecord);
    return shared;
}

// Both in one run, alternating, so that the machine's load falls on both alike; "ratio" is the goal's
// measure (at most 3).
void BM_ChartUpdate(benchmark::State& state) {
    using Clock = PairedTimes::Clock;
    const ChartCalendar calendar{QTimeZone::utc()};
    const QDateTime day = yearStart.addDays(180).addSecs(13 * 3600);
    const QDateTime start = calendar.startOfDay(day);
    const QDateTime end = *calendar.startOfNextDay(day);
    ChartDataSource source;
    source.setModelContext(std::make_shared<ModelContext>(store().container));
    SQLite::Database database(store().path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(database,
                            "SELECT * FROM ZTRANSCRIPTIONRECORD WHERE ZCREATEDAT >= ? AND ZCREATEDAT < ?");
    PairedTimes times;
    qint64 plainRows = 0;
    for (auto _ : state) {
        const auto updateStart = Clock::now();
        source.updateChart(day, calendar, false);
        QCoro::waitFor(source.chartTask()->finished());
        benchmark::DoNotOptimize(source.totalSeconds());
        const auto plainStart = Clock::now();
        query.bind(1, CommonKit::ReferenceDate::secondsSinceReference(start));
        query.bind(2, CommonKit::ReferenceDate::secondsSinceReference(end));
        plainRows = 0;
        while (query.executeStep()) {
            for (int column = 0; column < query.getColumnCount(); ++column)
                benchmark::DoNotOptimize(query.getColumn(column).getText());
            ++plainRows;
        }
        query.reset();
        const auto plainEnd = Clock::now();
        times.measured += plainStart - updateStart;
        times.reference += plainEnd - plainStart;
    }
    state.counters["rows"] = double(plainRows);
    times.report(state, "update_us", "plain_us");
}
BENCHMARK(BM_ChartUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
