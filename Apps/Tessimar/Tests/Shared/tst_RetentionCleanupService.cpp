#include "StatsServiceFixture.h"

#include <CommonKit/Completion.h>
#include <Shared/Services/RetentionCleanupService.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFileInfo>

using namespace StatsServiceTesting;

namespace {

const QString optionKey = QStringLiteral("OrvoKeyboard.History.RetentionPeriod");
// Noon of the clean-up's day.
const QDateTime noon(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);

} // namespace

// The main program's retention clean-up over a real store, the statistics service and the program's
// standard settings file: what a stored option deletes, one clean-up at a time, an option changed while the
// service is busy, and the failures that delete nothing.
class tst_RetentionCleanupService : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> fixture;

    // A record created at each moment.
    QList<QUuid> saveCreatedAt(const QList<QDateTime>& moments) {
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (const QDateTime& moment : moments) {
            auto record = fixture->record(1);
            record->createdAt = moment;
            records.push_back(record);
        }
        return fixture->save(records);
    }
    QList<QUuid> storedIDs() const {
        QList<QUuid> ids;
        ModelContext context(fixture->container);
        for (const auto& record : context.fetch<TranscriptionRecord>())
            ids.append(record->id);
        return ids;
    }
    std::optional<CommonKit::TaskHandle> cleanUp(QDateTime now = noon) {
        return RetentionCleanupService::cleanupExpired(fixture->mainContext, now, *fixture->service,
                                                       fixture->standard);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        StoreTestSupport::useTestIdentity(QStringLiteral("retentioncleanup"));
    }
    void init() {
        fixture = std::make_unique<Fixture>();
        fixture->markConfigured(60);
        fixture->make();
        fixture->configureAndSettle(LifetimeStatsPolicy::disabled());
    }
    void cleanup() { fixture.reset(); }

    // What each stored value deletes at noon: records strictly older than the period go.
    void theStoredOptionDecides_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QList<qint64>>("agesInSeconds");
        QTest::addColumn<QList<bool>>("kept");
        QTest::addColumn<bool>("startsATask");
        const QList<qint64> ages{86'400, 86'401, 604'800, 604'801, 2'592'001, 40'000'000};
        QTest::newRow("one day keeps yesterday noon and deletes a second earlier")
            << QVariant("1d") << ages << QList<bool>{true, false, false, false, false, false} << true;
        QTest::newRow("one week") << QVariant("1w") << ages
                                  << QList<bool>{true, true, true, false, false, false} << true;
        QTest::newRow("one month is thirty days")
            << QVariant("1m") << ages << QList<bool>{true, true, true, true, false, false} << true;
        QTest::newRow("forever starts nothing")
            << QVariant("forever") << ages << QList<bool>{true, true, true, true, true, true} << false;
        QTest::newRow("nothing stored starts nothing")
            << QVariant() << ages << QList<bool>{true, true, true, true, true, true} << false;
        QTest::newRow("an unknown value keeps everything")
            << QVariant("2d") << ages << QList<bool>{true, true, true, true, true, true} << false;
    }
    void theStoredOptionDecides() {
        QFETCH(QVariant, stored);
        QFETCH(QList<qint64>, agesInSeconds);
        QFETCH(QList<bool>, kept);
        QFETCH(bool, startsATask);
        if (stored.isValid())
            fixture->standard->set(stored, optionKey);
        QList<QDateTime> moments;
        for (const qint64 age : agesInSeconds)
            moments.append(noon.addSecs(-age));
        const QList<QUuid> ids = saveCreatedAt(moments);
        const std::optional<CommonKit::TaskHandle> task = cleanUp();
        QCOMPARE(task.has_value(), startsATask);
        if (task)
            TestSupport::await(task->finished());
        const QList<QUuid> left = storedIDs();
        for (qsizetype index = 0; index < ids.size(); ++index)
            QVERIFY2(left.contains(ids[index]) == kept[index],
                     qPrintable(QString::number(agesInSeconds[index])));
    }

    void twoActivationsShareOneCleanUp() {
        fixture->standard->set(QStringLiteral("1d"), optionKey);
        saveCreatedAt({noon.addDays(-3)});
        const std::optional<CommonKit::TaskHandle> first = cleanUp();
        const std::optional<CommonKit::TaskHandle> second = cleanUp();
        QVERIFY(first && second);
        QVERIFY(*first == *second);
        TestSupport::await(first->finished());
        QCOMPARE(storedIDs().size(), 0);
        // Once it ended the next activation starts a new one.
        const std::optional<CommonKit::TaskHandle> third = cleanUp();
        QVERIFY(third && !(*third == *first));
        TestSupport::await(third->finished());
    }

    // The option read again after the busy statistics service finished: only records the scan found and
    // that are expired under the new option go.
    void anOptionChangedWhileTheServiceIsBusy_data() {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<QList<bool>>("kept");
        // Ages: 2 days, 10 days, 40 days.
        QTest::newRow("a month to a day deletes only what was over a month old at the scan")
            << "1m"
            << "1d" << QList<bool>{true, true, false};
        QTest::newRow("a day to a week deletes only the scanned records over a week old")
            << "1d"
            << "1w" << QList<bool>{true, false, false};
        QTest::newRow("a day to forever deletes nothing") << "1d"
                                                          << "forever" << QList<bool>{true, true, true};
    }
    void anOptionChangedWhileTheServiceIsBusy() {
        QFETCH(QString, scanned);
        QFETCH(QString, changedTo);
        QFETCH(QList<bool>, kept);
        const QList<QUuid> ids = saveCreatedAt({noon.addDays(-2), noon.addDays(-10), noon.addDays(-40)});
        // A maintenance pass that waits in its aggregation until the test lets it go.
        auto gate = std::make_shared<CommonKit::Completion<bool>>();
        fixture->afterAggregation = [gate]() -> QCoro::Task<> {
            co_await CommonKit::Completion<bool>::Awaiter(gate);
        };
        fixture->defaults->removeObject(QStringLiteral("stats.lastRecalculateDate"));
        fixture->service->configure(fixture->mainContext, LifetimeStatsPolicy::disabled(), true);
        QVERIFY(!fixture->service->maintenanceTask().isFinished());

        fixture->standard->set(scanned, optionKey);
        const std::optional<CommonKit::TaskHandle> task = cleanUp();
        QVERIFY(task);
        fixture->standard->set(changedTo, optionKey);
        gate->resolve(true);
        TestSupport::await(task->finished());
        QVERIFY(fixture->service->maintenanceTask().isFinished());
        const QList<QUuid> left = storedIDs();
        for (qsizetype index = 0; index < ids.size(); ++index)
            QVERIFY2(left.contains(ids[index]) == kept[index], qPrintable(QString::number(index)));
    }

    // A recording an expired record shares with a kept one stays on disk.
    void aSharedRecordingStays() {
        fixture->standard->set(QStringLiteral("1d"), optionKey);
        auto expired = fixture->withRecording(1, QStringLiteral("shared.ogg"));
        expired->createdAt = noon.addDays(-2);
        auto kept = fixture->record(1);
        kept->createdAt = noon.addSecs(-60);
        kept->audioFilename = expired->audioFilename;
        fixture->save({expired, kept});
        TestSupport::await(cleanUp()->finished());
        QCOMPARE(storedIDs(), QList<QUuid>{kept->id});
        QVERIFY(QFileInfo::exists(fixture->recordingsFolder + QStringLiteral("/shared.ogg")));
    }

    // A scan whose fetch fails deletes nothing and leaves the service idle for the next activation.
    void aFailedScanDeletesNothing() {
        fixture->standard->set(QStringLiteral("1d"), optionKey);
        const QList<QUuid> ids = saveCreatedAt({noon.addDays(-3)});
        const QString store = fixture->folder + QStringLiteral("/personal.sqlite");
        QVERIFY(StoreTestSupport::execute(
            store, {QStringLiteral("ALTER TABLE ZTRANSCRIPTIONRECORD RENAME TO ZHIDDEN")}));
        const auto log = TestSupport::CapturingLog::install();
        TestSupport::await(cleanUp()->finished());
        QVERIFY(log->countContaining(QStringLiteral("Failed retention scan: ")) > 0);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(StoreTestSupport::execute(
            store, {QStringLiteral("ALTER TABLE ZHIDDEN RENAME TO ZTRANSCRIPTIONRECORD")}));
        QCOMPARE(storedIDs(), ids);
        // Idle again: the next activation cleans up.
        TestSupport::await(cleanUp()->finished());
        QCOMPARE(storedIDs().size(), 0);
    }
};

ORVO_TEST_MAIN(tst_RetentionCleanupService)
#include "tst_RetentionCleanupService.moc"
