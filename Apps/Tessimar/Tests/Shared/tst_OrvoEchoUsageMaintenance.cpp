#include "StatsServiceFixture.h"
#include "StoreTestSupport.h"

#include <Shared/Statistics/OrvoEchoUsageMaintenance.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <Shared/Statistics/OrvoEchoUsageWorker.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

#include <atomic>
#include <semaphore>

using namespace StatsServiceTesting;
using namespace std::chrono_literals;

namespace {

QByteArray encode(qint64 replies, qint64 words) {
    return *TessimarCore::encodeRecord(OrvoEchoUsageSnapshot{
        1, QUuid::fromString(QStringLiteral("5C1E9D4A-0B7E-4E8B-9C1F-2A3B4C5D6E7F")), 7, replies, words, {}});
}

// The service over the fixture, with the echo-usage value written by another process beforehand.
struct EchoFixture : Fixture {
    EchoFixture() { childIdentity = QStringLiteral("orvoechomaintenance"); }

    QString echoLock() const { return folder + QStringLiteral("/orvo_echo_usage.lock"); }
    void putValue(const QByteArray& bytes) {
        CommonSettings::UserDefaults(defaults->filePath()).set(bytes, OrvoEchoUsageStore::snapshotKey);
    }
    std::optional<QByteArray> value() {
        defaults->synchronize();
        return defaults->data(OrvoEchoUsageStore::snapshotKey);
    }
    OrvoEchoUsageMaintenance& echo() { return *service->orvoEchoUsage(); }
    void settleEcho() { TestSupport::await(echo().orvoEchoUsageMaintenanceTask().finished()); }
};

} // namespace

class tst_OrvoEchoUsageMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("orvoechomaintenance")); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void theStoredValueShowsAtStartAndIsRepairedByThePass_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint64>("replies");
        QTest::addColumn<qint64>("words");
        // The value after the configuration's pass: none, the same bytes, or written anew.
        QTest::addColumn<QString>("after");
        QTest::addRow("nothing stored shows 0 and stays absent")
            << QByteArray() << qint64(0) << qint64(0) << "absent";
        QTest::addRow("a negative count shows as 0 and is written back")
            << encode(-3, 30) << qint64(0) << qint64(30) << "written";
        QTest::addRow("a clean value shows and is not written")
            << encode(4, 40) << qint64(4) << qint64(40) << "same";
        QTest::addRow("bytes that are no JSON show 0, then a fresh value is written")
            << QByteArray("{broken") << qint64(0) << qint64(0) << "written";
    }
    void theStoredValueShowsAtStartAndIsRepairedByThePass() {
        QFETCH(QByteArray, stored);
        QFETCH(qint64, replies);
        QFETCH(qint64, words);
        QFETCH(QString, after);
        EchoFixture fixture;
        fixture.markConfigured(60);
        if (!stored.isNull())
            fixture.putValue(stored);
        StatsService& service = fixture.make();
        // Before any pass: read without the lock, nothing written.
        QCOMPARE(service.orvoEchoReplyCount(), replies);
        QCOMPARE(service.orvoEchoReplyWordCount(), words);
        QCOMPARE(fixture.echo().appliedOrvoEchoUsageTransactionSequence(), quint64(0));
        QCOMPARE(fixture.value(), stored.isNull() ? std::nullopt : std::optional(stored));

        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        fixture.settleEcho();
        QCOMPARE(fixture.echo().appliedOrvoEchoUsageTransactionSequence(), quint64(1));
        QCOMPARE(service.orvoEchoReplyCount(), replies);
        QCOMPARE(service.orvoEchoReplyWordCount(), words);
        const std::optional<QByteArray> value = fixture.value();
        if (after == QLatin1String("absent")) {
            QVERIFY(!value);
        } else if (after == QLatin1String("same")) {
            QCOMPARE(value, std::optional(stored));
        } else {
            QVERIFY(value && *value != stored);
            const auto written = TessimarCore::decodeRecord<OrvoEchoUsageSnapshot>(*value);
            QVERIFY(written);
            QCOMPARE(written->replyCount, replies);
            QCOMPARE(written->replyWordCount, words);
        }
    }

    // A child holds the lock: each pass gives up quietly, the counters stay, the sequence advances, and
    // three requests made during the first pass give exactly one more.
    void aHeldLockSkipsPassesAndRequestsGiveOneMorePass() {
        EchoFixture fixture;
        fixture.markConfigured(60);
        fixture.putValue(encode(5, 50));
        std::atomic<qint64> uptime{0};
        std::atomic<int> pauses{0};
        std::binary_semaphore release{0};
        fixture.echoLockClock = {[&] { return std::chrono::nanoseconds(uptime.load()); },
                                 [&](std::chrono::microseconds pause) {
                                     if (pauses++ == 0)
                                         release.acquire();
                                     // The whole time-out at once: one pause per pass.
                                     uptime += std::chrono::nanoseconds(250ms).count();
                                     Q_UNUSED(pause);
                                 }};
        QProcess holder;
        QVERIFY(StoreTestSupport::holdLockElsewhere(holder, childIdentity, fixture.echoLock()));

        StatsService& service = fixture.make();
        QSignalSpy counted(&service, &StatsService::orvoEchoReplyCountChanged);
        const auto log = TestSupport::CapturingLog::install();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        QVERIFY(QTest::qWaitFor([&] { return pauses.load() == 1; }));
        service.refreshFromDefaults();
        service.refreshFromDefaults();
        service.refreshFromDefaults();
        QVERIFY(fixture.echo().orvoEchoUsageMaintenanceNeedsAnotherPass());
        release.release();
        fixture.settleEcho();
        QCOMPARE(fixture.echo().orvoEchoUsageWorker()->completedTransactionSequence(), quint64(2));
        QCOMPARE(pauses.load(), 2);
        QVERIFY(!fixture.echo().orvoEchoUsageMaintenanceNeedsAnotherPass());
        QCOMPARE(fixture.echo().appliedOrvoEchoUsageTransactionSequence(), quint64(0));
        QCOMPARE(service.orvoEchoReplyCount(), 5);
        QCOMPARE(counted.size(), 0);
        QCOMPARE(log->countContaining(QStringLiteral("Orvo Echo usage")), 0);
        QCOMPARE(fixture.value(), std::optional(encode(5, 50)));

        holder.kill();
        holder.waitForFinished();
        service.refreshFromDefaults();
        fixture.settleEcho();
        QCOMPARE(fixture.echo().appliedOrvoEchoUsageTransactionSequence(), quint64(3));
        QCOMPARE(service.orvoEchoReplyCount(), 5);
        QCOMPARE(counted.size(), 0);
    }

    void aReplyRecordedByAnotherProcessShowsAfterARefresh() {
        EchoFixture fixture;
        fixture.markConfigured(60);
        StatsService& service = fixture.make();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        fixture.settleEcho();
        QCOMPARE(service.orvoEchoReplyCount(), 0);
        QSignalSpy counted(&service, &StatsService::orvoEchoReplyCountChanged);
        QCOMPARE(runChild({QStringLiteral("echo-record"), fixture.folder, QStringLiteral("42")}), 0);
        QCOMPARE(service.orvoEchoReplyCount(), 0);
        service.refreshFromDefaults();
        fixture.settleEcho();
        QCOMPARE(service.orvoEchoReplyCount(), 1);
        QCOMPARE(service.orvoEchoReplyWordCount(), 42);
        QCOMPARE(counted.size(), 1);
        // The next pass finds the child's value clean and leaves it.
        const std::optional<QByteArray> recorded = fixture.value();
        service.refreshFromDefaults();
        fixture.settleEcho();
        QCOMPARE(fixture.value(), recorded);
        QCOMPARE(counted.size(), 1);
    }

    void anOlderResultChangesNothingAndAnEqualOneApplies() {
        EchoFixture fixture;
        StatsService& service = fixture.make();
        OrvoEchoUsageMaintenance& echo = fixture.echo();
        QSignalSpy counted(&service, &StatsService::orvoEchoReplyCountChanged);
        QSignalSpy applied(&echo, &OrvoEchoUsageMaintenance::appliedOrvoEchoUsageTransactionSequenceChanged);
        const auto snapshot = [](qint64 replies) { return OrvoEchoUsageSnapshot{.replyCount = replies}; };
        echo.applyOrvoEchoUsageSnapshot(snapshot(7), 5);
        QCOMPARE(service.orvoEchoReplyCount(), 7);
        echo.applyOrvoEchoUsageSnapshot(snapshot(9), 4);
        QCOMPARE(service.orvoEchoReplyCount(), 7);
        echo.applyOrvoEchoUsageSnapshot(snapshot(8), 5);
        QCOMPARE(service.orvoEchoReplyCount(), 8);
        echo.applyOrvoEchoUsageSnapshot(snapshot(8), 5);
        QCOMPARE(echo.appliedOrvoEchoUsageTransactionSequence(), quint64(5));
        QCOMPARE(counted.size(), 2);
        QCOMPARE(applied.size(), 1);
    }

    void theWorkerNumbersRecordingsAndPassesFromOneSequence() {
        EchoFixture fixture;
        auto store = std::make_shared<OrvoEchoUsageStore>(fixture.defaults, fixture.echoLock());
        OrvoEchoUsageWorker worker(store, [&fixture] { return fixture.now; });
        const QUuid turn = QUuid::createUuid();
        const SequencedOrvoEchoUsageRecordOutcome first = TestSupport::await(worker.record(turn, 12));
        QCOMPARE(first.sequence, quint64(1));
        QVERIFY(first.counted);
        const SequencedOrvoEchoUsageRecordOutcome again = TestSupport::await(worker.record(turn, 12));
        QCOMPARE(again.sequence, quint64(2));
        QVERIFY(!again.counted);
        QCOMPARE(again.snapshot->replyCount, 1);
        const SequencedOrvoEchoUsageSnapshot pass = TestSupport::await(worker.maintain());
        QCOMPARE(pass.sequence, quint64(3));
        QCOMPARE(pass.snapshot, first.snapshot);
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoUsageMaintenance)
#include "tst_OrvoEchoUsageMaintenance.moc"
