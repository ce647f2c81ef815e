#include "StoreTestSupport.h"

#include <CommonKit/FileLock.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationError.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

using namespace OrvoKeyboard;
using Strategy = SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy;

Q_DECLARE_METATYPE(SharedStatsMutationError::Code)

namespace {

std::optional<CommonKit::FileLock> tryLock(const QString& path) {
    return CommonKit::FileLock::acquire(path, CommonKit::FileLock::Wait::nonBlocking);
}

// A lifetime store whose fold answers what the test scripted.
class ScriptedLifetimeStore : public LifetimeStatsStore {
public:
    std::optional<LifetimeStatsFoldResult> answer;
    LifetimeStatsFoldResult foldPendingMutationsWithResultAssumingLock() override {
        if (!answer)
            throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
        return *answer;
    }
};

// A real store with one saved dictation, a real settings file and a lock beside them.
struct StoreFixture {
    QString folder = StoreTestSupport::freshFolder(QStringLiteral("store"));
    QString lockPath = folder + QStringLiteral("/stats-mutation.lock");
    CommonSettings::UserDefaults defaults{folder + QStringLiteral("/shared.conf")};
    std::shared_ptr<ModelContainer> container = DatabaseMigrator::openFullContainer(
        folder + QStringLiteral("/personal.sqlite"), folder + QStringLiteral("/cache.sqlite"));
    ModelContext context{container};
    std::shared_ptr<TranscriptionRecord> saved;

    StoreFixture() {
        saved = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("one two three"),
                                                      std::nullopt, QStringLiteral("Direct"), std::nullopt,
                                                      12.5, std::nullopt, std::nullopt);
        context.insert(saved);
        context.save();
    }

    qint64 storedWordCount() {
        ModelContext fresh(container);
        return fresh.fetch<TranscriptionRecord>().at(0)->wordCount;
    }
    qint64 storedRecords() {
        ModelContext fresh(container);
        return fresh.fetchCount<TranscriptionRecord>();
    }

    // Changes the saved record and adds one whose identifier is taken, so that saving fails.
    std::shared_ptr<TranscriptionRecord> prepareFailingChange() {
        saved->wordCount = 40;
        auto duplicate = std::make_shared<TranscriptionRecord>(*saved);
        context.insert(duplicate);
        return duplicate;
    }
};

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
        // A regular file stands where the lock's folder should be.
        QTest::newRow("folder cannot be created") << QStringLiteral("occupied/stats-mutation.lock")
                                                  << SharedStatsMutationError::Code::prepareLock << 0;
        QTest::newRow("lock cannot be opened")
            << QStringLiteral("stats-mutation.lock") << SharedStatsMutationError::Code::openLock << EISDIR;
    }
    void aLockThatCannotBeTakenRunsNothing() {
        QFETCH(QString, lockName);
        QFETCH(SharedStatsMutationError::Code, code);
        QFETCH(int, systemError);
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
        }
        QVERIFY(!ran);

        QVERIFY_THROWS_EXCEPTION(
            SharedStatsMutationError,
            TestSupport::await(LifetimeStatsMigrationActor().prepare(folder + QLatin1Char('/') + lockName)));
    }

    void preparingTheLifetimeStoreSucceeds() {
        const QString path =
            StoreTestSupport::freshFolder(QStringLiteral("prepare")) + QStringLiteral("/s.lock");
        TestSupport::await(LifetimeStatsMigrationActor().prepare(path));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(tryLock(path));
        const LifetimeStatsFoldResult fold =
            LifetimeStatsStore().foldPendingMutationsWithResultAssumingLock();
        QCOMPARE(fold.snapshot, LifetimeStatsSnapshot{});
        QVERIFY(!fold.folded);
    }

    void aCommitSavesUnderTheLockAndLeavesTheCountersAlone_data() {
        QTest::addColumn<bool>("withLifetimeStore");
        QTest::newRow("without lifetime totals") << false;
        QTest::newRow("with lifetime totals") << true;
    }
    void aCommitSavesUnderTheLockAndLeavesTheCountersAlone() {
        QFETCH(bool, withLifetimeStore);
        StoreFixture store;
        store.saved->wordCount = 7;
        LifetimeStatsStore lifetime;
        bool lockHeldDuringSave = false;
        const auto save = [&] {
            lockHeldDuringSave = !tryLock(store.lockPath);
            store.context.save();
        };
        bool statsChanged = true;
        if (withLifetimeStore) {
            const auto result = SharedHistoryStatsMutationCoordinator::commit(
                store.defaults, store.lockPath, store.container, store.context, {store.saved}, lifetime,
                Strategy::deferred, save);
            statsChanged = result.statsChanged;
            QVERIFY(result.lifetimeFoldPending);
            QVERIFY(!result.lifetimeSnapshot);
            QVERIFY(!result.lifetimeFolded);
        } else {
            statsChanged = SharedHistoryStatsMutationCoordinator::commit(
                store.defaults, store.lockPath, store.container, {store.saved}, save);
        }
        QVERIFY(lockHeldDuringSave);
        QVERIFY(!statsChanged);
        QCOMPARE(store.storedWordCount(), 7);
        QVERIFY(store.defaults.keys().isEmpty());
        QVERIFY(tryLock(store.lockPath));
    }

    void aFailedCommitChangesNothingStored_data() {
        QTest::addColumn<bool>("withLifetimeStore");
        QTest::addColumn<bool>("lockBroken");
        QTest::addColumn<bool>("contextRolledBack");
        // Without lifetime totals the caller's context is left to the caller.
        QTest::newRow("save fails, without lifetime totals") << false << false << false;
        QTest::newRow("lock fails, without lifetime totals") << false << true << false;
        QTest::newRow("save fails, with lifetime totals") << true << false << true;
        QTest::newRow("lock fails, with lifetime totals") << true << true << true;
    }
    void aFailedCommitChangesNothingStored() {
        QFETCH(bool, withLifetimeStore);
        QFETCH(bool, lockBroken);
        QFETCH(bool, contextRolledBack);
        StoreFixture store;
        const QString lockPath =
            lockBroken ? store.folder + QStringLiteral("/occupied/stats-mutation.lock") : store.lockPath;
        StoreTestSupport::writeFile(store.folder + QStringLiteral("/occupied"), "file");
        auto duplicate = store.prepareFailingChange();
        LifetimeStatsStore lifetime;
        int saves = 0;
        const auto save = [&] {
            ++saves;
            store.context.save();
        };
        try {
            if (withLifetimeStore) {
                SharedHistoryStatsMutationCoordinator::commit(store.defaults, lockPath, store.container,
                                                              store.context, {store.saved, duplicate},
                                                              lifetime, Strategy::deferred, save);
            } else {
                SharedHistoryStatsMutationCoordinator::commit(store.defaults, lockPath, store.container,
                                                              {store.saved, duplicate}, save);
            }
            QFAIL("the commit succeeded");
        } catch (const SharedStatsMutationError&) {
            QVERIFY(lockBroken);
        } catch (const ModelStoreError& error) {
            QVERIFY(!lockBroken);
            QCOMPARE(error.code(), ModelStoreError::Code::constraintViolation);
        }
        QCOMPARE(saves, lockBroken ? 0 : 1);
        QCOMPARE(store.storedRecords(), 1);
        QCOMPARE(store.storedWordCount(), 3);
        QVERIFY(store.defaults.keys().isEmpty());
        QCOMPARE(store.context.hasChanges(), !contextRolledBack);
        QCOMPARE(store.saved->wordCount, contextRolledBack ? 3 : 40);
    }

    void anImmediateFoldReportsItsTotals() {
        StoreFixture store;
        ScriptedLifetimeStore lifetime;
        LifetimeStatsSnapshot totals;
        totals.dictationWordCount = 60;
        totals.dictationRecordingTime = 119;
        lifetime.answer = LifetimeStatsFoldResult{totals, true};
        store.saved->wordCount = 9;
        const auto folded = SharedHistoryStatsMutationCoordinator::commit(
            store.defaults, store.lockPath, store.container, store.context, {store.saved}, lifetime,
            Strategy::immediate, [&store] { store.context.save(); });
        QCOMPARE(folded.lifetimeSnapshot, std::optional(totals));
        QVERIFY(folded.lifetimeFolded);
        QVERIFY(!folded.lifetimeFoldPending);

        // A fold that fails keeps the saved change and leaves the fold to the caller.
        const auto log = TestSupport::CapturingLog::install();
        lifetime.answer.reset();
        store.saved->wordCount = 11;
        const auto deferred = SharedHistoryStatsMutationCoordinator::commit(
            store.defaults, store.lockPath, store.container, store.context, {store.saved}, lifetime,
            Strategy::immediate, [&store] { store.context.save(); });
        QVERIFY(!deferred.lifetimeSnapshot);
        QVERIFY(deferred.lifetimeFoldPending);
        QCOMPARE(store.storedWordCount(), 11);
        QCOMPARE(log->count(QStringLiteral("Lifetime stats fold deferred after committed History mutation: "
                                           "migrationNotPrepared")),
                 1);
    }
};

ORVO_TEST_MAIN(tst_SharedStatsTransactions)
#include "tst_SharedStatsTransactions.moc"
