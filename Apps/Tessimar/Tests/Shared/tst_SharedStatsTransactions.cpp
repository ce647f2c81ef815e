#include "StoreTestSupport.h"

#include <CommonKit/FileLock.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationError.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cerrno>

using namespace OrvoKeyboard;
using Strategy = SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy;

Q_DECLARE_METATYPE(SharedStatsMutationError::Code)
Q_DECLARE_METATYPE(OrvoKeyboard::LifetimeStatsDelta)

namespace {

std::optional<CommonKit::FileLock> tryLock(const QString& path) {
    return CommonKit::FileLock::acquire(path, CommonKit::FileLock::Wait::nonBlocking);
}

// The nine counters as the other program reads them: the four totals with time saved, the same for
// dictation, and the revision.
QList<double> counters(const QString& settingsPath) {
    const CommonSettings::UserDefaults defaults(settingsPath);
    QList<double> values{defaults.doubleValue(QStringLiteral("stats.totalRecordingTime"))};
    for (const char* key : {"stats.totalWordCount", "stats.totalTranscriptions", "stats.timeSavedMinutes"})
        values.append(double(defaults.integer(QLatin1String(key))));
    values.append(defaults.doubleValue(QStringLiteral("stats.dictation.totalRecordingTime")));
    for (const char* key : {"stats.dictation.totalWordCount", "stats.dictation.totalTranscriptions",
                            "stats.dictation.timeSavedMinutes", "stats.aggregateRevision"})
        values.append(double(defaults.integer(QLatin1String(key))));
    return values;
}

// A lifetime store whose fold fails, as one whose store cannot be written would.
class FailingFoldStore : public LifetimeStatsStore {
public:
    using LifetimeStatsStore::LifetimeStatsStore;
    LifetimeStatsFoldResult foldPendingMutationsWithResultAssumingLock() override {
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    }
};

// A real store, a real settings file and a lock beside them, with the lifetime totals prepared unless told.
struct StoreFixture {
    QString folder = StoreTestSupport::freshFolder(QStringLiteral("store"));
    QString lockPath = folder + QStringLiteral("/stats-mutation.lock");
    QString settingsPath = folder + QStringLiteral("/shared.conf");
    std::shared_ptr<CommonSettings::UserDefaults> defaults =
        std::make_shared<CommonSettings::UserDefaults>(settingsPath);
    std::shared_ptr<ModelContainer> container = DatabaseMigrator::openFullContainer(
        folder + QStringLiteral("/personal.sqlite"), folder + QStringLiteral("/cache.sqlite"));
    ModelContext context{container};
    std::shared_ptr<LifetimeStatsStore> lifetime = std::make_shared<LifetimeStatsStore>(container, defaults);

    explicit StoreFixture(bool prepared = true) {
        if (prepared)
            LifetimeStatsMigrationActor(container).prepare({}, lockPath);
    }

    std::shared_ptr<TranscriptionRecord> newRecord(qint64 words,
                                                   std::optional<QString> status = std::nullopt) {
        auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("some words"),
                                                            std::nullopt, QStringLiteral("Direct"),
                                                            std::nullopt, 12.5, std::nullopt, std::nullopt);
        record->wordCount = words;
        record->status = std::move(status);
        return record;
    }

    SharedHistoryStatsMutationCoordinator::Result
    commit(const std::vector<std::shared_ptr<TranscriptionRecord>>& records, bool withLifetime,
           Strategy strategy = Strategy::deferred) {
        const auto save = [this] { context.save(); };
        if (withLifetime) {
            return SharedHistoryStatsMutationCoordinator::commit(
                *defaults, lockPath, container, context, records, LifetimeStatsPolicy::enabled(lifetime),
                strategy, save);
        }
        SharedHistoryStatsMutationCoordinator::Result result;
        result.statsChanged =
            SharedHistoryStatsMutationCoordinator::commit(*defaults, lockPath, container, records, save);
        return result;
    }

    std::vector<std::shared_ptr<LifetimeStatsMutation>> pending() {
        ModelContext fresh(container);
        return fresh.fetch<LifetimeStatsMutation>();
    }
    LifetimeStatsSnapshot lifetimeTotals() {
        ModelContext fresh(container);
        return LifetimeStatsStore::fetchState(fresh, LifetimeStatsState::totalsKey)->snapshot();
    }
    qint64 storedRecords() {
        ModelContext fresh(container);
        return fresh.fetchCount<TranscriptionRecord>();
    }
    qint64 storedWordCount(const QUuid& id) {
        ModelContext fresh(container);
        for (const auto& record : fresh.fetch<TranscriptionRecord>()) {
            if (record->id == id)
                return record->wordCount;
        }
        return -1;
    }
};

std::optional<QString> statusFrom(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

class tst_SharedStatsTransactions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("statstransactions")); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void theDefaultLockSitsBesideTheSharedDatabase() {
        QCOMPARE(
            SharedStatsMutationCoordinator::defaultLockURL(),
            QFileInfo(AppConfig::sharedDatabaseURL()).dir().filePath(QStringLiteral("stats-mutation.lock")));
        QCOMPARE(SharedStatsMutationCoordinator::performFileLocked(std::nullopt, [] { return 1; }), 1);
        QCOMPARE(StoreTestSupport::modeOf(SharedStatsMutationCoordinator::defaultLockURL()), 0600u);
    }

    void theLockIsHeldForTheBodyAndReleasedOnEveryPath() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("held"));
        const QString path = folder + QStringLiteral("/nested/stats-mutation.lock");
        const int answer = SharedStatsMutationCoordinator::performFileLocked(path, [&path] {
            // Another open file description of the lock, as the other program would hold, cannot take it.
            [&path] { QVERIFY(!tryLock(path)); }();
            return 42;
        });
        QCOMPARE(answer, 42);
        // The folder made for the lock and the lock are the user's alone.
        QCOMPARE(StoreTestSupport::modeOf(folder + QStringLiteral("/nested")), 0700u);
        QCOMPARE(StoreTestSupport::modeOf(path), 0600u);
        QVERIFY(tryLock(path));

        QVERIFY_THROWS_EXCEPTION(
            LifetimeStatsStoreError, SharedStatsMutationCoordinator::performFileLocked(path, [] {
                throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
            }));
        QVERIFY(tryLock(path));
    }

    void aLockThatCannotBeTakenRunsNothing_data() {
        QTest::addColumn<QString>("lockName");
        QTest::addColumn<SharedStatsMutationError::Code>("code");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QString>("description");
        // A regular file stands where the lock's folder should be, or where a folder above it should be.
        QTest::newRow("lock folder is a file")
            << QStringLiteral("occupied/stats-mutation.lock") << SharedStatsMutationError::Code::prepareLock
            << ENOTDIR << QStringLiteral("Unable to prepare stats lock: Not a directory");
        QTest::newRow("lock folder below a file")
            << QStringLiteral("occupied/stats/stats-mutation.lock")
            << SharedStatsMutationError::Code::prepareLock << ENOTDIR
            << QStringLiteral("Unable to prepare stats lock: Not a directory");
        QTest::newRow("lock path is a folder")
            << QStringLiteral("stats-mutation.lock") << SharedStatsMutationError::Code::openLock << EISDIR
            << QStringLiteral("Unable to open stats lock (errno=%1)").arg(EISDIR);
    }
    void aLockThatCannotBeTakenRunsNothing() {
        QFETCH(QString, lockName);
        QFETCH(SharedStatsMutationError::Code, code);
        QFETCH(int, systemError);
        QFETCH(QString, description);
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("broken"));
        StoreTestSupport::writeFile(folder + QStringLiteral("/occupied"), "file");
        QVERIFY(QDir(folder).mkdir(QStringLiteral("stats-mutation.lock")));
        bool ran = false;
        try {
            SharedStatsMutationCoordinator::performFileLocked(folder + QLatin1Char('/') + lockName,
                                                              [&ran] { ran = true; });
            QFAIL("the lock was taken");
        } catch (const SharedStatsMutationError& error) {
            QCOMPARE(error.code(), code);
            QCOMPARE(error.systemError(), systemError);
            QCOMPARE(error.errorDescription(), description);
        }
        QVERIFY(!ran);
    }

    // flock fails only where the system has no locks to give (NFS without its lock service), which no
    // folder here can stage.
    void aLockThatCannotBeAcquiredSaysItsErrno() {
        QCOMPARE(
            SharedStatsMutationError(SharedStatsMutationError::Code::acquireLock, ENOLCK).errorDescription(),
            QStringLiteral("Unable to acquire stats lock (errno=%1)").arg(ENOLCK));
    }

    void aCommitChangesTheCountersByTheRecordsChange_data() {
        QTest::addColumn<bool>("withLifetime");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("savedStatus");
        QTest::addColumn<QString>("newStatus");
        QTest::addColumn<qint64>("newWords");
        QTest::addColumn<bool>("staleCopyFirst");
        QTest::addColumn<QList<double>>("expected");
        QTest::addColumn<LifetimeStatsDelta>("delta");
        const QString none;
        const QString error = QStringLiteral("error");
        const QList<double> oneDictation{12.5, 30, 1, 1, 12.5, 30, 1, 1, 1};
        for (const bool withLifetime : {true, false}) {
            const char* form = withLifetime ? "with lifetime totals" : "without lifetime totals";
            QTest::addRow("%s: a new dictation of 12.5 s and 30 words counts once", form)
                << withLifetime << false << none << none << qint64(30) << false << oneDictation
                << LifetimeStatsDelta{12.5, 30, 1, 12.5, 30, 1};
            QTest::addRow("%s: a new error record changes nothing", form)
                << withLifetime << false << none << error << qint64(30) << false
                << QList<double>{0, 0, 0, 0, 0, 0, 0, 0, 0} << LifetimeStatsDelta{};
            QTest::addRow("%s: a status lowers the counters by the record's contribution", form)
                << withLifetime << true << none << error << qint64(30) << false
                << QList<double>{0, 0, 0, 0, 0, 0, 0, 0, 2}
                << LifetimeStatsDelta{-12.5, -30, -1, -12.5, -30, -1};
            QTest::addRow("%s: a retry from error to success adds the whole contribution", form)
                << withLifetime << true << error << none << qint64(30) << false << oneDictation
                << LifetimeStatsDelta{12.5, 30, 1, 12.5, 30, 1};
            QTest::addRow("%s: a retry with fewer words lowers the counters by the difference", form)
                << withLifetime << true << none << none << qint64(25) << false
                << QList<double>{12.5, 25, 1, 1, 12.5, 25, 1, 1, 2} << LifetimeStatsDelta{0, -5, 0, 0, -5, 0};
            QTest::addRow("%s: the same record twice in one list counts once, the later entry winning", form)
                << withLifetime << false << none << none << qint64(30) << true << oneDictation
                << LifetimeStatsDelta{12.5, 30, 1, 12.5, 30, 1};
            QTest::addRow("%s: a new text with equal words and duration changes nothing", form)
                << withLifetime << true << none << none << qint64(30) << false << oneDictation
                << LifetimeStatsDelta{};
        }
    }
    void aCommitChangesTheCountersByTheRecordsChange() {
        QFETCH(bool, withLifetime);
        QFETCH(bool, saved);
        QFETCH(QString, savedStatus);
        QFETCH(QString, newStatus);
        QFETCH(qint64, newWords);
        QFETCH(bool, staleCopyFirst);
        QFETCH(QList<double>, expected);
        QFETCH(LifetimeStatsDelta, delta);
        StoreFixture store;
        auto record = store.newRecord(30, statusFrom(savedStatus));
        store.context.insert(record);
        if (saved) {
            // Saved and counted before, without lifetime work, so that nothing is pending.
            store.commit({record}, false);
        }
        const QList<double> countersBefore = counters(store.settingsPath);

        record->status = statusFrom(newStatus);
        record->wordCount = newWords;
        record->text = QStringLiteral("other words");
        std::vector<std::shared_ptr<TranscriptionRecord>> list{record};
        if (staleCopyFirst) {
            auto stale = std::make_shared<TranscriptionRecord>(*record);
            stale->wordCount = 99;
            list.insert(list.begin(), stale);
        }
        const auto result = store.commit(list, withLifetime);

        QCOMPARE(counters(store.settingsPath), expected);
        QCOMPARE(result.statsChanged, countersBefore != expected);
        QCOMPARE(store.storedWordCount(record->id), newWords);
        QCOMPARE(result.lifetimeFoldPending, withLifetime);
        QVERIFY(!result.lifetimeSnapshot);
        const auto pending = store.pending();
        if (!withLifetime || delta == LifetimeStatsDelta{}) {
            QCOMPARE(pending.size(), size_t(0));
        } else {
            QCOMPARE(pending.size(), size_t(1));
            QCOMPARE(pending.front()->delta(), delta);
        }
    }

    void aFailedCommitChangesNothingStored_data() {
        QTest::addColumn<bool>("withLifetime");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("contextRolledBack");
        // Without lifetime totals the caller's context is left to the caller.
        QTest::newRow("save fails, without lifetime totals") << false << QStringLiteral("save") << false;
        QTest::newRow("lock fails, without lifetime totals") << false << QStringLiteral("lock") << false;
        QTest::newRow("save fails, with lifetime totals") << true << QStringLiteral("save") << true;
        QTest::newRow("lock fails, with lifetime totals") << true << QStringLiteral("lock") << true;
        QTest::newRow("lifetime totals not prepared yet") << true << QStringLiteral("unprepared") << true;
    }
    void aFailedCommitChangesNothingStored() {
        QFETCH(bool, withLifetime);
        QFETCH(QString, failure);
        QFETCH(bool, contextRolledBack);
        StoreFixture store(failure != QLatin1String("unprepared"));
        auto saved = store.newRecord(3);
        store.context.insert(saved);
        store.commit({saved}, false);
        const QList<double> countersBefore = counters(store.settingsPath);
        if (failure == QLatin1String("lock")) {
            StoreTestSupport::writeFile(store.folder + QStringLiteral("/occupied"), "file");
            store.lockPath = store.folder + QStringLiteral("/occupied/stats-mutation.lock");
        }
        saved->wordCount = 40;
        std::vector<std::shared_ptr<TranscriptionRecord>> records{saved};
        if (failure == QLatin1String("save")) {
            // A second record whose identifier is taken, so that saving fails.
            auto duplicate = std::make_shared<TranscriptionRecord>(*saved);
            store.context.insert(duplicate);
            records.push_back(duplicate);
        }
        try {
            store.commit(records, withLifetime);
            QFAIL("the commit succeeded");
        } catch (const SharedStatsMutationError&) {
            QCOMPARE(failure, QStringLiteral("lock"));
        } catch (const ModelStoreError& error) {
            QCOMPARE(failure, QStringLiteral("save"));
            QCOMPARE(error.code(), ModelStoreError::Code::constraintViolation);
        } catch (const LifetimeStatsStoreError& error) {
            QCOMPARE(failure, QStringLiteral("unprepared"));
            QCOMPARE(error.code(), LifetimeStatsStoreError::Code::migrationNotPrepared);
        }
        QCOMPARE(store.storedRecords(), 1);
        QCOMPARE(store.storedWordCount(saved->id), 3);
        QCOMPARE(counters(store.settingsPath), countersBefore);
        QCOMPARE(store.pending().size(), size_t(0));
        QCOMPARE(store.context.hasChanges(), !contextRolledBack);
        QCOMPARE(saved->wordCount, contextRolledBack ? 3 : 40);
    }

    void anImmediateFoldReportsItsTotals() {
        StoreFixture store;
        auto record = store.newRecord(9);
        store.context.insert(record);
        const auto folded = store.commit({record}, true, Strategy::immediate);
        QCOMPARE(folded.lifetimeSnapshot, std::optional(LifetimeStatsSnapshot{12.5, 9, 1, 12.5, 9, 1}));
        QVERIFY(folded.lifetimeFolded);
        QVERIFY(!folded.lifetimeFoldPending);
        QCOMPARE(store.lifetimeTotals(), *folded.lifetimeSnapshot);
        QCOMPARE(store.pending().size(), size_t(0));

        // A fold that fails keeps the saved change and its pending delta, and leaves the fold to the caller.
        const auto log = TestSupport::CapturingLog::install();
        store.lifetime = std::make_shared<FailingFoldStore>(store.container, store.defaults);
        record->wordCount = 11;
        const auto deferred = store.commit({record}, true, Strategy::immediate);
        QVERIFY(deferred.statsChanged);
        QVERIFY(!deferred.lifetimeSnapshot);
        QVERIFY(deferred.lifetimeFoldPending);
        QCOMPARE(store.storedWordCount(record->id), 11);
        QCOMPARE(store.pending().size(), size_t(1));
        QCOMPARE(log->count(QStringLiteral("Lifetime stats fold deferred after committed History mutation: "
                                           "migrationNotPrepared")),
                 1);
    }

    void twoProcessesCountEveryChangeExactlyOnce() {
        StoreFixture store;
        const QList<int> exits = StoreTestSupport::runContending(
            QStringLiteral("statstransactions"), store.lockPath,
            {QStringLiteral("stats-commits"), store.folder, QStringLiteral("500")}, 2);
        QCOMPARE(exits, (QList<int>{0, 0}));
        qint64 changed = 0;
        for (const QString& name :
             StoreTestSupport::entriesStartingWith(store.folder, QStringLiteral("changed-"))) {
            QFile file(store.folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            changed += file.readAll().toLongLong();
        }

        ModelContext fresh(store.container);
        const StatsAggregates history = StatsAggregates::compute(fresh);
        QVERIFY(history.totalTranscriptions > 0);
        const QList<double> expected{history.totalRecordingTime,
                                     double(history.totalWordCount),
                                     double(history.totalTranscriptions),
                                     double(StatsAggregates::timeSavedMinutes(history.totalWordCount)),
                                     history.dictationRecordingTime,
                                     double(history.dictationWordCount),
                                     double(history.dictationTranscriptions),
                                     double(StatsAggregates::timeSavedMinutes(history.dictationWordCount)),
                                     double(changed)};
        QCOMPARE(counters(store.settingsPath), expected);
        // Nothing was deleted, so the lifetime totals are the sum of every change: the history itself.
        QCOMPARE(store.lifetimeTotals(),
                 (LifetimeStatsSnapshot{history.totalRecordingTime, history.totalWordCount,
                                        history.totalTranscriptions, history.dictationRecordingTime,
                                        history.dictationWordCount, history.dictationTranscriptions}));
        QCOMPARE(store.pending().size(), size_t(0));
    }

    void aCommitWaitsForThePreparationOfTheOtherProcess() {
        StoreFixture store(false);
        // Saved 500 at a time: each insert looks at every object its context still tracks.
        for (int i = 1; i <= 10000; ++i) {
            store.context.insert(store.newRecord(2));
            if (i % 500 == 0)
                store.context.save();
        }

        QProcess child;
        {
            // Held until the child waits for it, so that the child is the one that takes it next.
            auto held = CommonKit::FileLock::acquire(store.lockPath);
            StoreTestSupport::startChild(child, QStringLiteral("statstransactions"),
                                         {QStringLiteral("prepare-lifetime"), store.folder});
            QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(store.lockPath) == 1; }, 90000));
        }
        QVERIFY(QTest::qWaitFor([&] { return !tryLock(store.lockPath); }, 90000));

        // Blocks until the preparation released the lock; the row it made is then ready.
        auto record = store.newRecord(30);
        store.context.insert(record);
        const auto result = store.commit({record}, true, Strategy::immediate);
        QVERIFY(child.waitForFinished(90000));
        QCOMPARE(child.exitCode(), 0);

        QVERIFY(result.statsChanged);
        // The counters hold only what was committed through them: the one dictation.
        QCOMPARE(counters(store.settingsPath), (QList<double>{12.5, 30, 1, 1, 12.5, 30, 1, 1, 1}));
        QCOMPARE(result.lifetimeSnapshot, std::optional(LifetimeStatsSnapshot{10001 * 12.5, 20030, 10001,
                                                                              10001 * 12.5, 20030, 10001}));
    }
};

ORVO_TEST_MAIN(tst_SharedStatsTransactions)
#include "tst_SharedStatsTransactions.moc"
