#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedStatsMutationError.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::LifetimeStatsFoldResult;
using OrvoKeyboard::LifetimeStatsSnapshot;
using OrvoKeyboard::ModelContainer;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;
using Scheduling = OrvoKeyboardHelper::LifetimeStatistics::FoldScheduling;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString wordsKey = QStringLiteral("stats.dictation.totalWordCount");
const QString timeKey = QStringLiteral("stats.dictation.totalRecordingTime");

QDBusConnection privateConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// A lifetime store whose fold answers what the test scripted, counting the folds.
class ScriptedLifetimeStore : public OrvoKeyboard::LifetimeStatsStore {
public:
    // Over the store in `folder`, with its totals row prepared, so that commits pass the readiness check.
    ScriptedLifetimeStore(const std::shared_ptr<ModelContainer>& container, const QString& folder)
        : LifetimeStatsStore(container, std::make_shared<CommonSettings::UserDefaults>(
                                            folder + QStringLiteral("/shared.conf"))) {
        OrvoKeyboard::LifetimeStatsMigrationActor(container).prepare(
            {}, folder + QStringLiteral("/stats-mutation.lock"));
    }

    LifetimeStatsFoldResult answer;
    int folds = 0;
    LifetimeStatsFoldResult foldPendingMutationsWithResultAssumingLock() override {
        ++folds;
        return answer;
    }
};

// Pauses that only move a clock of the test's own; the next one can be held until released.
struct ScriptedPauses {
    QList<qint64> pauses;
    std::shared_ptr<CommonKit::Completion<bool>> held;

    OrvoKeyboardHelper::LifetimeStatistics::Sleep sleep() {
        return [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return pause(this, duration, std::move(token));
        };
    }
    static QCoro::Task<> pause(ScriptedPauses* self, std::chrono::milliseconds duration,
                               CommonKit::CancellationToken token) {
        self->pauses.append(duration.count());
        if (auto gate = self->held) {
            const auto registration = token.onCancel([gate] { gate->resolve(false); });
            co_await CommonKit::awaitCompletion(gate);
        }
        token.throwIfCancelled();
    }
};

// The helper's session with statistics in a settings file of the test's own, its channel on the session
// bus, a real store, and a fake main program that owns the main program's bus name.
struct StatisticsFixture {
    QTemporaryDir folder;
    QString settingsPath = folder.filePath(QStringLiteral("shared.conf"));
    // The main program's view of the same settings file.
    CommonSettings::UserDefaults mainProgramDefaults{settingsPath};
    std::shared_ptr<InterProcessChannel> helperChannel = std::make_shared<InterProcessChannel>(
        InterProcessChannel::Role::helperApplication, privateConnection(QStringLiteral("helper")));
    InterProcessChannel mainProgram{InterProcessChannel::Role::mainApplication,
                                    privateConnection(QStringLiteral("main"))};
    QSignalSpy mainProgramReceived{&mainProgram, &InterProcessChannel::received};
    std::shared_ptr<ModelContainer> container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
        folder.filePath(QStringLiteral("personal.sqlite")), folder.filePath(QStringLiteral("cache.sqlite")));
    std::shared_ptr<ModelContext> context = std::make_shared<ModelContext>(container);
    std::shared_ptr<TranscriptionRecord> saved;
    ScriptedPauses pauses;
    std::unique_ptr<MenuBarAppState> session;

    explicit StatisticsFixture(std::optional<QString> lockURL = std::nullopt) {
        saved = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("one two three"),
                                                      std::nullopt, QStringLiteral("Direct"), std::nullopt,
                                                      12.5, std::nullopt, std::nullopt);
        context->insert(saved);
        context->save();

        auto collaborators = Testing::sessionCollaborators();
        collaborators.statsDefaults = std::make_shared<CommonSettings::UserDefaults>(settingsPath);
        collaborators.statsChangedNotificationName = AppConfig::statsChangedNotification();
        collaborators.statsLockURL = lockURL.value_or(folder.filePath(QStringLiteral("stats-mutation.lock")));
        collaborators.lifetimeStatsRecoveryDelays = {1s, 3s, 10s};
        collaborators.channel = helperChannel;
        session = Testing::makeSession(std::move(collaborators));
        session->lifetimeStatistics().setRecoverySleep(pauses.sleep());
    }

    bool ready() const { return helperChannel->isRegistered() && mainProgram.isRegistered(); }

    void writeCounters(qint64 words, double seconds) {
        mainProgramDefaults.set(QVariantMap{{wordsKey, words}, {timeKey, seconds}});
    }

    // Runs the event loop until the helper took the main program's message in and acted on it.
    bool postFromMainProgram(const std::optional<QString>& object) {
        QSignalSpy received(helperChannel.get(), &InterProcessChannel::received);
        mainProgram.post(AppConfig::statsChangedNotification(), object);
        if (!received.wait(10000) && received.isEmpty())
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

    qint64 storedWordCount() const {
        ModelContext fresh(container);
        return fresh.fetch<TranscriptionRecord>().at(0)->wordCount;
    }

    // Changes the saved record and adds one whose identifier is taken, so that the next save fails.
    void prepareFailingChange() {
        saved->wordCount = 40;
        context->insert(std::make_shared<TranscriptionRecord>(*saved));
    }

    QList<qint64> counters() const {
        return {session->totalRecordingMinutes(), session->totalWordCount(), session->timeSavedMinutes()};
    }
};

} // namespace

class tst_LifetimeStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Bus names of this program's own, so that test programs running beside it cannot take them.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.statistics%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus); }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        Testing::drainEvents();
    }

    void countersFollowTheSharedSettingsBeforeALifetimeStore_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QList<qint64>>("counters");
        QTest::newRow("19 words, 119 s") << qint64(19) << 119.0 << QList<qint64>{1, 19, 0};
        QTest::newRow("20 words") << qint64(20) << 60.0 << QList<qint64>{1, 20, 1};
        QTest::newRow("59 words") << qint64(59) << 59.9 << QList<qint64>{0, 59, 1};
        QTest::newRow("60 words") << qint64(60) << 3599.9 << QList<qint64>{59, 60, 2};
        QTest::newRow("1000 words, 2 h") << qint64(1000) << 7200.0 << QList<qint64>{120, 1000, 25};
    }
    void countersFollowTheSharedSettingsBeforeALifetimeStore() {
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        StatisticsFixture fixture;
        QCOMPARE(fixture.counters(), (QList<qint64>{0, 0, 0}));

        fixture.writeCounters(words, seconds);
        fixture.session->lifetimeStatistics().load();
        QTEST(fixture.counters(), "counters");

        // Reloading equal values notifies nobody.
        QSignalSpy minutes(fixture.session.get(), &MenuBarAppState::totalRecordingMinutesChanged);
        QSignalSpy wordCount(fixture.session.get(), &MenuBarAppState::totalWordCountChanged);
        QSignalSpy saved(fixture.session.get(), &MenuBarAppState::timeSavedMinutesChanged);
        fixture.session->lifetimeStatistics().load();
        QCOMPARE(minutes.size() + wordCount.size() + saved.size(), 0);
    }

    void aStatisticsMessageFromTheMainProgramReloads_data() {
        QTest::addColumn<std::optional<QString>>("object");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("no object") << std::optional<QString>() << true;
        QTest::newRow("the main program's") << std::optional<QString>(QStringLiteral("mainApp")) << true;
        QTest::newRow("the helper's own") << std::optional<QString>(QStringLiteral("helper")) << false;
    }
    void aStatisticsMessageFromTheMainProgramReloads() {
        QFETCH(std::optional<QString>, object);
        QFETCH(bool, reloads);
        StatisticsFixture fixture;
        QVERIFY(fixture.ready());
        fixture.session->configure(fixture.context, fixture.container, nullptr);
        QCOMPARE(fixture.session->lastSuccessfulTranscription()->recordID, fixture.saved->id);
        // The main program saved a newer dictation and changed the counters.
        auto newer = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("four"),
                                                           QStringLiteral("Four."), QStringLiteral("Direct"),
                                                           std::nullopt, 1.0, std::nullopt, std::nullopt);
        ModelContext mainProgramContext(fixture.container);
        mainProgramContext.insert(newer);
        mainProgramContext.save();
        fixture.writeCounters(60, 119);
        QVERIFY(fixture.postFromMainProgram(object));
        QCOMPARE(fixture.counters(), (reloads ? QList<qint64>{1, 60, 2} : QList<qint64>{0, 0, 0}));
        QCOMPARE(fixture.session->lastSuccessfulTranscription()->recordID,
                 reloads ? newer->id : fixture.saved->id);
    }

    void aLockThatCannotBeOpenedIsRetriedFourTimesWithOneFollowUp() {
        const auto log = TestSupport::CapturingLog::install();
        QTemporaryDir lockFolder;
        // A folder where the lock file should be: opening it fails every time.
        StatisticsFixture fixture(lockFolder.path());
        fixture.writeCounters(60, 119);
        fixture.session->lifetimeStatistics().load();
        const QString lockError =
            QString::fromUtf8(OrvoKeyboard::SharedStatsMutationError(
                                  OrvoKeyboard::SharedStatsMutationError::Code::openLock, EISDIR)
                                  .what());
        const QString loadFailed = QStringLiteral("Failed to load lifetime menu bar stats: ") + lockError;
        const QString attemptFailed =
            QStringLiteral("Lifetime menu bar recovery attempt failed: ") + lockError;

        fixture.pauses.held = std::make_shared<CommonKit::Completion<bool>>();
        fixture.session->configure(
            fixture.context, fixture.container,
            std::make_shared<OrvoKeyboard::LifetimeStatsStore>(
                fixture.container, std::make_shared<CommonSettings::UserDefaults>(fixture.settingsPath)));
        QCOMPARE(log->count(loadFailed), 1);
        QTRY_COMPARE(fixture.pauses.pauses.size(), 1);
        QCOMPARE(log->count(attemptFailed), 1);

        // Two requests while the recovery runs make one follow-up run.
        fixture.session->lifetimeStatistics().scheduleRecovery();
        fixture.session->lifetimeStatistics().scheduleRecovery();
        std::exchange(fixture.pauses.held, nullptr)->resolve(true);
        QTRY_COMPARE(log->count(attemptFailed), 8);
        QTRY_VERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());
        QCOMPARE(fixture.pauses.pauses, (QList<qint64>{1000, 3000, 10000, 1000, 3000, 10000}));
        QCOMPARE(log->count(loadFailed), 1);
        // The counters keep what they showed.
        QCOMPARE(fixture.counters(), (QList<qint64>{1, 60, 2}));
    }

    void aSaveThatFailsLeavesStoreAndContextUnchanged_data() {
        QTest::addColumn<bool>("withLifetimeStore");
        QTest::newRow("before a lifetime store") << false;
        QTest::newRow("with a lifetime store") << true;
    }
    void aSaveThatFailsLeavesStoreAndContextUnchanged() {
        QFETCH(bool, withLifetimeStore);
        StatisticsFixture fixture;
        QVERIFY(fixture.ready());
        auto lifetime = std::make_shared<ScriptedLifetimeStore>(fixture.container, fixture.folder.path());
        if (withLifetimeStore)
            fixture.session->configure(fixture.context, fixture.container, lifetime);
        QTRY_VERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());
        const int foldsBefore = lifetime->folds;

        fixture.prepareFailingChange();
        QVERIFY_THROWS_EXCEPTION(OrvoKeyboard::ModelStoreError,
                                 fixture.session->lifetimeStatistics().commitHistoryMutation(
                                     fixture.saved, *fixture.context, Scheduling::immediate,
                                     [&fixture] { fixture.context->save(); }));
        QCOMPARE(fixture.storedWordCount(), 3);
        QVERIFY(!fixture.context->hasChanges());
        QCOMPARE(fixture.saved->wordCount, 3);
        QVERIFY(fixture.mainProgramDefaults.keys().isEmpty());
        QVERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());

        // A later, unrelated save stores nothing of the failed change.
        fixture.context->insert(std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("later"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, 1.0, std::nullopt, std::nullopt));
        fixture.context->save();
        QCOMPARE(fixture.storedWordCount(), 3);
        QTest::qWait(50);
        QCOMPARE(lifetime->folds, foldsBefore);
        QCOMPARE(fixture.mainProgramReceived.size(), 0);
    }

    void aCommitBeforeALifetimeStoreCountsTheChangeAndTellsTheMainProgram() {
        StatisticsFixture fixture;
        QVERIFY(fixture.ready());
        fixture.saved->wordCount = 8;
        QVERIFY(fixture.session->lifetimeStatistics().commitHistoryMutation(
            fixture.saved, *fixture.context, Scheduling::immediate, [&fixture] { fixture.context->save(); }));
        QCOMPARE(fixture.storedWordCount(), 8);
        // The counters rise by the change alone: five words more than the saved record had.
        fixture.mainProgramDefaults.synchronize();
        QCOMPARE(fixture.mainProgramDefaults.integer(wordsKey), 5);
        QCOMPARE(fixture.counters(), (QList<qint64>{0, 5, 0}));
        QTRY_COMPARE(fixture.mainProgramReceived.size(), 1);
        QCOMPARE(fixture.mainProgramReceived.first().at(0).toString(), AppConfig::statsChangedNotification());
        QVERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());
    }

    void aCommitFoldsTheLifetimeTotalsWhenItsSchedulingSays() {
        StatisticsFixture fixture;
        QVERIFY(fixture.ready());
        auto lifetime = std::make_shared<ScriptedLifetimeStore>(fixture.container, fixture.folder.path());
        fixture.session->configure(fixture.context, fixture.container, lifetime);
        // Attaching the store folds at once; nothing was pending.
        QCOMPARE(lifetime->folds, 1);
        QCOMPARE(fixture.counters(), (QList<qint64>{0, 0, 0}));

        LifetimeStatsSnapshot totals;
        totals.dictationWordCount = 60;
        totals.dictationRecordingTime = 119;
        totals.totalWordCount = 500;
        lifetime->answer = LifetimeStatsFoldResult{totals, true};

        // While the final text is inserted, neither a load nor a commit folds.
        fixture.session->lifetimeStatistics().blockFoldForTextInsertion();
        fixture.session->lifetimeStatistics().load();
        // The commit counts the change in the shared counters; the lifetime fold waits.
        fixture.saved->wordCount = 60;
        QVERIFY(fixture.session->lifetimeStatistics().commitHistoryMutation(
            fixture.saved, *fixture.context, Scheduling::afterTextInsertion,
            [&fixture] { fixture.context->save(); }));
        QCOMPARE(fixture.storedWordCount(), 60);
        QTest::qWait(50);
        QCOMPARE(lifetime->folds, 1);
        QVERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());

        // Its end runs one fold, which shows the dictation totals and tells the main program.
        fixture.session->lifetimeStatistics().textInsertionDidEnd();
        QTRY_COMPARE(lifetime->folds, 2);
        QCOMPARE(fixture.counters(), (QList<qint64>{1, 60, 2}));
        QTRY_COMPARE(fixture.mainProgramReceived.size(), 1);
        QCOMPARE(fixture.mainProgramReceived.first().at(0).toString(), AppConfig::statsChangedNotification());
        QCOMPARE(fixture.mainProgramReceived.first().at(1).value<std::optional<QString>>(),
                 std::optional<QString>(QStringLiteral("helper")));

        // An immediate commit folds through the recovery; a fold that changed nothing posts nothing.
        lifetime->answer.folded = false;
        fixture.saved->wordCount = 61;
        fixture.session->lifetimeStatistics().commitHistoryMutation(
            fixture.saved, *fixture.context, Scheduling::immediate, [&fixture] { fixture.context->save(); });
        QTRY_COMPARE(lifetime->folds, 3);
        QTRY_VERIFY(!fixture.session->lifetimeStatistics().isRecoveryRunning());
        QTest::qWait(50);
        QCOMPARE(fixture.mainProgramReceived.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_LifetimeStatistics)
#include "tst_LifetimeStatistics.moc"
