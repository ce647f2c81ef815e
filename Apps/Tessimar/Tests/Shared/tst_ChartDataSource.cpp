#include "StoreTestSupport.h"

#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Charts/HourlyUsageCalculator.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QMap>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace OrvoKeyboard;

namespace {

// One history record as a row of a table gives it.
struct Saved {
    Saved(QDateTime created, std::optional<double> seconds, qint64 wordCount = 1,
          std::optional<QString> failure = std::nullopt,
          std::optional<QString> recordingMode = QStringLiteral("dictation"))
        : createdAt(std::move(created))
        , duration(seconds)
        , words(wordCount)
        , status(std::move(failure))
        , mode(std::move(recordingMode)) {}

    QDateTime createdAt;
    std::optional<double> duration;
    qint64 words;
    std::optional<QString> status;
    std::optional<QString> mode;
};
using SavedList = QList<Saved>;
// Seconds by clock hour; the other hours hold nothing.
using HourSeconds = QMap<int, double>;
using OptionalDate = std::optional<QDateTime>;
// How long ago the hint was dismissed; none for never.
using DismissedAgo = std::optional<double>;

QDateTime at(const QString& zone, QDate day, QTime time) {
    return QDateTime(day, time, QTimeZone(zone.toLatin1())).toUTC();
}

QDateTime utc(QDate day, QTime time) {
    return QDateTime(day, time, Qt::UTC);
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

Q_DECLARE_METATYPE(SavedList)
Q_DECLARE_METATYPE(HourSeconds)
Q_DECLARE_METATYPE(OptionalDate)
Q_DECLARE_METATYPE(DismissedAgo)

// The day chart's and the voice-rest hint's figures, from records in a real store file through the query
// actor and the data source, with the day and the current time given by the test.
class tst_ChartDataSource : public QObject {
    Q_OBJECT

    QString m_folder;
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<ModelContext> m_context;

    void save(const SavedList& rows) {
        ModelContext writer(m_container);
        for (const Saved& row : rows) {
            auto record = std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
                std::nullopt, row.duration, row.mode, std::nullopt);
            record->createdAt = row.createdAt;
            record->wordCount = row.words;
            record->status = row.status;
            writer.insert(record);
        }
        writer.save();
    }

    std::unique_ptr<ChartDataSource> makeSource() {
        auto source = std::make_unique<ChartDataSource>();
        source->setModelContext(m_context);
        return source;
    }

    // Loads the day and waits until its result was published or dropped.
    static void load(ChartDataSource& source, const QDateTime& day, const ChartCalendar& calendar,
                     bool animated = false) {
        source.updateChart(day, calendar, animated);
        QVERIFY(source.chartTask());
        TestSupport::await(source.chartTask()->finished());
    }

private Q_SLOTS:
    void init() {
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("chart-data-source"));
        m_container = DatabaseMigrator::openFullContainer(m_folder + QStringLiteral("/personal.sqlite"),
                                                          m_folder + QStringLiteral("/cache.sqlite"));
        m_context = std::make_shared<ModelContext>(m_container);
    }
    void cleanup() {
        // Queries of dropped tasks still end on the pool; their frames go before the next store.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        m_context.reset();
        m_container.reset();
    }

    void aDay_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<SavedList>("records");
        QTest::addColumn<HourSeconds>("hours");
        QTest::addColumn<qint64>("totalSeconds");
        QTest::addColumn<qint64>("totalWords");
        QTest::addColumn<bool>("canGoBack");
        QTest::addColumn<OptionalDate>("earliest");

        const QDate day(2026, 5, 12);
        const QDate yesterday = day.addDays(-1);
        const auto t = [&](int hour, int minute, int second = 0) {
            return utc(day, QTime(hour, minute, second));
        };
        QTest::addRow("an empty day has 24 empty hours") << "UTC" << day << SavedList{} << HourSeconds{}
                                                         << qint64(0) << qint64(0) << false << OptionalDate{};
        QTest::addRow("1,000 s counts 599 s, in its hour")
            << "UTC" << day << SavedList{{t(10, 30), 1000.0, 5}} << HourSeconds{{10, 599}} << qint64(599)
            << qint64(5) << false << OptionalDate(t(10, 30));
        QTest::addRow("bad durations count 0 s and their words still count")
            << "UTC" << day
            << SavedList{{t(8, 0), std::nullopt, 1},
                         {t(8, 1), 0.0, 2},
                         {t(8, 2), -4.0, 3},
                         {t(8, 3), notANumber, 4},
                         {t(8, 4), infinity, 5}}
            << HourSeconds{} << qint64(0) << qint64(15) << false << OptionalDate(t(8, 0));
        QTest::addRow("saved at 10:02 with 240 s, all of it counts in hour 10")
            << "UTC" << day << SavedList{{t(10, 2), 240.0, 9}} << HourSeconds{{10, 240}} << qint64(240)
            << qint64(9) << false << OptionalDate(t(10, 2));
        QTest::addRow("the start of the day belongs to it, its end to the next day")
            << "UTC" << day << SavedList{{t(0, 0), 60.0, 1}, {utc(day.addDays(1), QTime(0, 0)), 30.0, 7}}
            << HourSeconds{{0, 60}} << qint64(60) << qint64(1) << false << OptionalDate(t(0, 0));
        QTest::addRow("30.6 s and 29.5 s give 60 s, the sum truncated")
            << "UTC" << day << SavedList{{t(9, 10), 30.6, 1}, {t(14, 0), 29.5, 1}}
            << HourSeconds{{9, 30.6}, {14, 29.5}} << qint64(60) << qint64(2) << false
            << OptionalDate(t(9, 10));
        QTest::addRow("edits and failures stay out of the bars, the way back and the earliest day")
            << "UTC" << day
            << SavedList{{utc(yesterday, QTime(9, 0)), 30.0, 3, std::nullopt, QStringLiteral("edit")},
                         {utc(yesterday, QTime(9, 5)), 30.0, 3, QStringLiteral("error")},
                         {t(11, 0), 40.0, 4, std::nullopt, QStringLiteral("edit")},
                         {t(11, 5), 40.0, 4, QStringLiteral("cancelled")}}
            << HourSeconds{} << qint64(0) << qint64(0) << false << OptionalDate{};
        QTest::addRow("an unknown mode counts in the bars but not for the way back")
            << "UTC" << day
            << SavedList{{utc(yesterday, QTime(9, 0)), 30.0, 3, std::nullopt, QStringLiteral("whisper")},
                         {t(11, 0), 40.0, 4, std::nullopt, QStringLiteral("whisper")}}
            << HourSeconds{{11, 40}} << qint64(40) << qint64(4) << false << OptionalDate{};
        QTest::addRow("a dictation of an earlier day, with no mode stored, opens the way back")
            << "UTC" << day
            << SavedList{{utc(yesterday.addDays(-3), QTime(23, 0)), 20.0, 2, std::nullopt, std::nullopt},
                         {utc(yesterday, QTime(8, 0)), 20.0, 2}}
            << HourSeconds{} << qint64(0) << qint64(0) << true
            << OptionalDate(utc(yesterday.addDays(-3), QTime(23, 0)));

        // Berlin's clocks go back at 03:00 summer time on 26 October 2025 and forward at 02:00 on 30 March.
        const QString berlin = QStringLiteral("Europe/Berlin");
        const QDate autumn(2025, 10, 26);
        QTest::addRow("both passes through Berlin's repeated hour sum in hour 2")
            << berlin << autumn
            << SavedList{{utc(autumn, QTime(0, 30)), 60.0, 1},
                         {utc(autumn, QTime(1, 30)), 45.0, 1},
                         {at(berlin, autumn, QTime(23, 59)), 10.0, 1}}
            << HourSeconds{{2, 105}, {23, 10}} << qint64(115) << qint64(3) << false
            << OptionalDate(utc(autumn, QTime(0, 30)));
        const QDate spring(2025, 3, 30);
        QTest::addRow("Berlin's skipped hour stays empty on its 23-hour day")
            << berlin << spring
            << SavedList{{at(berlin, spring, QTime(1, 59)), 60.0, 1},
                         {at(berlin, spring, QTime(3, 0)), 30.0, 1},
                         {at(berlin, spring.addDays(1), QTime(0, 0)), 5.0, 1},
                         {at(berlin, spring, QTime(23, 59)), 15.0, 1}}
            << HourSeconds{{1, 60}, {3, 30}, {23, 15}} << qint64(105) << qint64(3) << false
            << OptionalDate(at(berlin, spring, QTime(1, 59)));
    }
    void aDay() {
        QFETCH(QString, zone);
        QFETCH(QDate, day);
        QFETCH(SavedList, records);
        QFETCH(HourSeconds, hours);
        QFETCH(qint64, totalSeconds);
        QFETCH(qint64, totalWords);
        QFETCH(bool, canGoBack);
        QFETCH(OptionalDate, earliest);
        save(records);
        const ChartCalendar calendar{QTimeZone(zone.toLatin1())};
        QVERIFY(calendar.timeZone().isValid());
        auto source = makeSource();
        QSignalSpy loaded(source.get(), &ChartDataSource::hasLoadedChartChanged);
        // Any time inside the day stands for it.
        load(*source, QDateTime(day, QTime(13, 45), calendar.timeZone()), calendar);
        QVERIFY(source->hasLoadedChart());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(source->hourlyData().size(), 24);
        for (int hour = 0; hour < 24; ++hour) {
            const HourlyUsage usage = source->hourlyData().at(hour);
            QCOMPARE(usage.hour, qint64(hour));
            QVERIFY2(std::abs(usage.minutes * 60 - hours.value(hour)) < 1e-9,
                     qPrintable(QStringLiteral("hour %1: %2 min").arg(hour).arg(usage.minutes)));
        }
        QCOMPARE(source->hourlyMinutes().size(), 24);
        QCOMPARE(source->totalSeconds(), totalSeconds);
        QCOMPARE(source->totalWords(), totalWords);
        QCOMPARE(source->canGoBack(), canGoBack);
        QCOMPARE(source->earliestRecordDate(), earliest);
    }

    // The calculator on its own applies the bars' rule to whatever list it is given: only records of the day
    // without a status and not edits count, an unknown mode included.
    void theCalculatorCountsWhatTheBarsCount() {
        const QDate day(2026, 5, 12);
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (const Saved& row :
             SavedList{{utc(day, QTime(9, 0)), 30.0, 1},
                       {utc(day, QTime(9, 10)), 40.0, 2, std::nullopt, QStringLiteral("edit")},
                       {utc(day, QTime(9, 20)), 50.0, 4, QStringLiteral("error")},
                       {utc(day, QTime(10, 0)), 20.0, 8, std::nullopt, QStringLiteral("whisper")},
                       {utc(day, QTime(11, 0)), 25.0, 16, std::nullopt, std::nullopt},
                       {utc(day.addDays(1), QTime(9, 0)), 60.0, 32}}) {
            auto record = std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
                std::nullopt, row.duration, row.mode, std::nullopt);
            record->createdAt = row.createdAt;
            record->wordCount = row.words;
            record->status = row.status;
            records.push_back(record);
        }
        const auto data = HourlyUsageCalculator::chartData(records, utc(day, QTime(12, 0)),
                                                           ChartCalendar{QTimeZone::utc()});
        QCOMPARE(data.totalWords, qint64(1 + 8 + 16));
        QCOMPARE(data.totalSeconds, qint64(75));
        QCOMPARE(data.hourly[9].minutes * 60, 30.0);
        QCOMPARE(data.hourly[10].minutes * 60, 20.0);
        QCOMPARE(data.hourly[11].minutes * 60, 25.0);
    }

    // The hint's speaking minutes as the actor counts them in the store, and whether the data source then
    // shows the hint, with the dismissal as given.
    void voiceRest_data() {
        QTest::addColumn<SavedList>("records");
        QTest::addColumn<DismissedAgo>("dismissedAgo");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<bool>("queried");
        QTest::addColumn<bool>("shown");
        const QDateTime now = utc(QDate(2026, 5, 12), QTime(15, 0));
        const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds); };
        const DismissedAgo never;
        const SavedList threeLong{{ago(10), 599.0}, {ago(700), 599.0}, {ago(1400), 599.0}};
        QTest::addRow("three records of 599 s make 29 minutes and no hint")
            << threeLong << never << qint64(29) << true << false;
        QTest::addRow("60 s more make 30 minutes and show it")
            << (threeLong + SavedList{{ago(2100), 60.0}}) << never << qint64(30) << true << true;
        QTest::addRow("speech that overlaps counts once per record")
            << SavedList{{ago(1), 599.0}, {ago(1), 599.0}, {ago(1), 599.0}, {ago(1), 60.0}} << never
            << qint64(30) << true << true;
        QTest::addRow("a 599 s record saved 55 minutes ago counts 5 minutes")
            << SavedList{{ago(55 * 60), 599.0}} << never << qint64(5) << true << false;
        QTest::addRow("a record saved 61 minutes ago is left out")
            << SavedList{{ago(61 * 60), 599.0}} << never << qint64(0) << true << false;
        QTest::addRow("edits and failures count toward the rest")
            << SavedList{{ago(10), 599.0, 1, QStringLiteral("error")},
                         {ago(700), 599.0, 1, std::nullopt, QStringLiteral("edit")},
                         {ago(1400), 599.0, 1, QStringLiteral("cancelled")},
                         {ago(2100), 60.0, 1, std::nullopt, QStringLiteral("whisper")}}
            << never << qint64(30) << true << true;
        const SavedList forty{{ago(10), 599.0}, {ago(700), 599.0}, {ago(1400), 599.0}, {ago(2100), 599.0}};
        QTest::addRow("a dismissal 1,799 s ago hides the hint without a query")
            << forty << DismissedAgo(1799) << qint64(39) << false << false;
        QTest::addRow("a dismissal 1,800 s ago lets the check run")
            << forty << DismissedAgo(1800) << qint64(39) << true << true;
        QTest::addRow("a dismissal in the future hides the hint")
            << forty << DismissedAgo(-600) << qint64(39) << false << false;
    }
    void voiceRest() {
        QFETCH(SavedList, records);
        QFETCH(DismissedAgo, dismissedAgo);
        QFETCH(qint64, minutes);
        QFETCH(bool, queried);
        QFETCH(bool, shown);
        save(records);
        const QDateTime now = utc(QDate(2026, 5, 12), QTime(15, 0));
        const ChartQueryActor actor(m_container);
        QCOMPARE(TestSupport::await(actor.recentSpeakingMinutes(now.addSecs(-3600), now)), minutes);

        auto source = makeSource();
        const double dismissedAt = dismissedAgo ? double(now.toSecsSinceEpoch()) - *dismissedAgo : 0;
        source->updateVoiceRest(now, dismissedAt);
        QCOMPARE(bool(source->voiceRestTask()), queried);
        if (queried)
            TestSupport::await(source->voiceRestTask()->finished());
        QCOMPARE(source->shouldShowVoiceRest(), shown);
    }

    // A dismissal while a check runs drops the check: its result cannot bring the hint back.
    void aDismissalDropsTheRunningCheck() {
        const QDateTime now = utc(QDate(2026, 5, 12), QTime(15, 0));
        save({{now.addSecs(-10), 599.0},
              {now.addSecs(-700), 599.0},
              {now.addSecs(-1400), 599.0},
              {now.addSecs(-2100), 599.0}});
        auto source = makeSource();
        source->updateVoiceRest(now, 0);
        const CommonKit::TaskHandle check = *source->voiceRestTask();
        QTRY_VERIFY(check.hasStarted());
        source->updateVoiceRest(now, double(now.toSecsSinceEpoch()));
        QVERIFY(!source->voiceRestTask());
        TestSupport::await(check.finished());
        QVERIFY(!source->shouldShowVoiceRest());
    }

    // Of two loads started one after the other, the first already querying, only the second is shown.
    void twoQuickUpdatesPublishOnlyTheSecond() {
        const QDate first(2026, 5, 10);
        const QDate second(2026, 5, 11);
        save({{utc(first, QTime(9, 0)), 100.0, 10}, {utc(second, QTime(9, 0)), 200.0, 20}});
        const ChartCalendar calendar{QTimeZone::utc()};
        auto source = makeSource();
        QSignalSpy seconds(source.get(), &ChartDataSource::totalSecondsChanged);
        source->updateChart(utc(first, QTime(12, 0)), calendar, false);
        const CommonKit::TaskHandle older = *source->chartTask();
        QTRY_VERIFY(older.hasStarted());
        source->updateChart(utc(second, QTime(12, 0)), calendar, true);
        TestSupport::await(older.finished());
        TestSupport::await(source->chartTask()->finished());
        QCOMPARE(seconds.size(), 1);
        QCOMPARE(source->totalSeconds(), qint64(200));
        QCOMPARE(source->totalWords(), qint64(20));
        QVERIFY(source->animatesChanges());
    }

    // The first result of an empty day, and a repeated result, publish only the first-load flag.
    void anUnchangedResultPublishesOnlyTheFirstLoadFlag() {
        const QDate day(2026, 5, 10);
        const ChartCalendar calendar{QTimeZone::utc()};
        auto source = makeSource();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto signal :
             {&ChartDataSource::hourlyDataChanged, &ChartDataSource::totalSecondsChanged,
              &ChartDataSource::totalWordsChanged, &ChartDataSource::canGoBackChanged,
              &ChartDataSource::earliestRecordDateChanged, &ChartDataSource::animatesChangesChanged})
            spies.push_back(std::make_unique<QSignalSpy>(source.get(), signal));
        QSignalSpy loaded(source.get(), &ChartDataSource::hasLoadedChartChanged);
        load(*source, utc(day, QTime(12, 0)), calendar, true);
        QCOMPARE(loaded.size(), 1);
        for (const auto& spy : spies)
            QCOMPARE(spy->size(), 0);

        save({{utc(day, QTime(9, 0)), 100.0, 10}});
        load(*source, utc(day, QTime(12, 0)), calendar);
        QCOMPARE(source->totalSeconds(), qint64(100));
        for (const auto& spy : spies)
            spy->clear();
        load(*source, utc(day, QTime(18, 0)), calendar, true);
        for (const auto& spy : spies)
            QCOMPARE(spy->size(), 0);
        QCOMPARE(loaded.size(), 1);
    }

    // Without a context neither update starts anything.
    void withoutAContextNothingRuns() {
        ChartDataSource source;
        source.updateChart(QDateTime::currentDateTimeUtc(), ChartCalendar(), false);
        source.updateVoiceRest(QDateTime::currentDateTimeUtc(), 0);
        QVERIFY(!source.chartTask());
        QVERIFY(!source.voiceRestTask());
        QVERIFY(!source.hasLoadedChart());
        QCOMPARE(source.hourlyData(), HourlyUsageCalculator::emptyDay());
    }

    // A data source deleted while its query runs publishes nothing and leaves nothing behind.
    void aSourceDeletedMidQueryDropsItsResult() {
        save({{utc(QDate(2026, 5, 10), QTime(9, 0)), 100.0, 10}});
        auto source = makeSource();
        source->updateChart(utc(QDate(2026, 5, 10), QTime(12, 0)), ChartCalendar{QTimeZone::utc()}, false);
        const CommonKit::TaskHandle query = *source->chartTask();
        QTRY_VERIFY(query.hasStarted());
        source.reset();
        TestSupport::await(query.finished());
    }
};

ORVO_TEST_MAIN(tst_ChartDataSource)
#include "tst_ChartDataSource.moc"
