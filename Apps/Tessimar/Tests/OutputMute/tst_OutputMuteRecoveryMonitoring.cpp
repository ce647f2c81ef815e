#include "OutputMuteWorkerFixture.h"

#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Fixture = Testing::OutputMuteWorkerFixture;
using Entry = Fixture::Entry;
using Instant = Fixture::Instant;
using JournalPhase = Fixture::JournalPhase;
using Phase = Fixture::Phase;
using Profile = RecordingOutputRouteProfile;
using Result = RecordingOutputRecoveryAttemptResult;

namespace {

enum class Current { none, restoring, protectedLive, unprotectedLive };
// The journal folder as a start-up finds it.
enum class Found {
    noEntries,
    noFolder,
    folderOthersMayRead,
    corruptJournal,
    linkedJournal,
    quarantinedJournal,
    mutedOutputOwed,
    unsettledObligation,
    workerCalledBefore,
};
// What happens while a manual mute is held.
enum class During { nothing, newDefault, listenerReplaced };

Entry owed(const QString& uid, JournalPhase phase = JournalPhase::owned,
           Profile profile = Profile::standard) {
    return Entry{QUuid::createUuid(), uid, profile, false, phase, 1000, 0};
}

} // namespace

Q_DECLARE_METATYPE(Current)
Q_DECLARE_METATYPE(Found)
Q_DECLARE_METATYPE(During)

// The recovery entry point, its retries and the monitoring that drives them, on the scripted outputs and
// the virtual clock.
class tst_OutputMuteRecoveryMonitoring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // Callers that come while a pass runs each run a pass of their own, one after another and with their
    // own arguments, in the order they came.
    void passesRunOneAtATime() {
        Fixture f;
        f.addHeadset(false);
        f.journal->replaceEntries(
            {owed(Fixture::headsetUID, JournalPhase::owned, Profile::bluetoothClassicHighBandwidth)});
        OutputMuteRecovery& recovery = *f.worker->parts().recovery;
        Fixture::Pending<RecoveryAttempt> first =
            f.begin(recovery.recoverJournalEntries(std::nullopt, false));
        f.clock->advanceBy(5ms); // probing the headset
        const QUuid excluded = QUuid::createUuid();
        Fixture::Pending<RecoveryAttempt> second = f.begin(recovery.recoverJournalEntries(excluded, false));
        Fixture::Pending<RecoveryAttempt> third = f.begin(recovery.recoverJournalEntries(std::nullopt, true));
        Fixture::Pending<RecoveryAttempt> fourth =
            f.begin(recovery.recoverJournalEntries(std::nullopt, false));
        QCOMPARE(f.passes.size(), 1);
        f.finish(first);
        VirtualRecordingOutputClock::settle();
        QCOMPARE(f.passes.size(), 2); // the first waiter's; the others wait again
        QVERIFY(recovery.passInFlight());
        f.finish(fourth);
        QVERIFY(second.state->done && third.state->done);
        const QList<std::optional<QUuid>> excludedBy{f.passes.at(0).excluding, f.passes.at(1).excluding,
                                                     f.passes.at(2).excluding, f.passes.at(3).excluding};
        QCOMPARE(excludedBy,
                 (QList<std::optional<QUuid>>{std::nullopt, excluded, std::nullopt, std::nullopt}));
        QCOMPARE(f.passes.at(2).forceVisibleRecovery, true);
        QCOMPARE(f.passes.size(), 4);
    }

    // The start-up's recovery runs a pass and applies it, unless nothing can be owed: a journal without
    // entries in an owner-only folder, nothing set aside, and a worker nobody has called yet.
    void startUpRecovery_data() {
        using Status = RecordingOutputRecoveryStatus;
        QTest::addColumn<Found>("found");
        QTest::addColumn<int>("passes");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("monitoring");
        QTest::addRow("a journal without entries needs no pass")
            << Found::noEntries << 0 << Status::none << false;
        QTest::addRow("no folder yet: the pass makes it") << Found::noFolder << 1 << Status::none << false;
        QTest::addRow("a folder others may read is made owner-only by the pass")
            << Found::folderOthersMayRead << 1 << Status::none << false;
        QTest::addRow("a corrupt journal is set aside by the pass")
            << Found::corruptJournal << 1 << Status::blockedEvidence << false;
        QTest::addRow("a linked journal is set aside by the pass")
            << Found::linkedJournal << 1 << Status::blockedEvidence << false;
        QTest::addRow("a journal set aside before blocks")
            << Found::quarantinedJournal << 1 << Status::blockedEvidence << false;
        QTest::addRow("a muted output owed is given back")
            << Found::mutedOutputOwed << 1 << Status::none << false;
        QTest::addRow("an obligation not settled yet keeps the outputs watched")
            << Found::unsettledObligation << 1 << Status::none << true;
        QTest::addRow("a worker called before runs the pass")
            << Found::workerCalledBefore << 1 << Status::none << false;
    }
    void startUpRecovery() {
        QFETCH(Found, found);
        Fixture f;
        const QString folder = f.journal->directoryPath();
        if (found != Found::noFolder)
            f.journal->replaceEntries({});
        switch (found) {
        case Found::noEntries:
        case Found::noFolder:
            break;
        case Found::folderOthersMayRead:
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
            break;
        case Found::corruptJournal: {
            QFile journal(f.journal->journalPath());
            QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
            journal.write("{\"entries\":");
            break;
        }
        case Found::linkedJournal: {
            const QString target = f.folder.path() + QStringLiteral("/elsewhere.json");
            QVERIFY(QFile::rename(f.journal->journalPath(), target));
            QVERIFY(QFile::link(target, f.journal->journalPath()));
            break;
        }
        case Found::quarantinedJournal: {
            QFile setAside(folder + QLatin1Char('/') + OutputMuteRecoveryJournal::quarantinePrefix +
                           QStringLiteral("earlier.json"));
            QVERIFY(setAside.open(QIODevice::WriteOnly));
            break;
        }
        case Found::mutedOutputOwed:
            f.system->output(1).muted = true;
            f.journal->replaceEntries({owed(QStringLiteral("speakers"))});
            break;
        case Found::unsettledObligation:
            f.journal->replaceEntries({Fixture::unplugged()});
            break;
        case Found::workerCalledBefore:
            f.run(f.worker->recoveryStatus());
            break;
        }
        const Fixture::Pending<RecordingOutputRecoveryStatus> recovered =
            f.run(f.worker->recoverForStartUp());
        QTEST(int(f.passes.size()), "passes");
        QTEST(*recovered.state->value, "status");
        QTEST(f.worker->monitoring().isMonitoring(), "monitoring");
        QVERIFY(!f.system->isMuted(1));
        struct stat made {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &made), 0);
        QCOMPARE(made.st_mode & 07777, mode_t(0700));
    }

    void retryByPhase_data() {
        QTest::addColumn<Current>("current");
        QTest::addColumn<int>("passes");
        QTest::addColumn<bool>("ownEntryKept");
        QTest::addRow("with no operation a pass runs") << Current::none << 1 << false;
        QTest::addRow("an operation still restoring is restored again") << Current::restoring << 1 << false;
        QTest::addRow("a protected live recording is left alone") << Current::protectedLive << 0 << true;
        QTest::addRow("an unprotected live recording's entries are left alone")
            << Current::unprotectedLive << 1 << true;
    }
    // One retry does what the current operation allows.
    void retryByPhase() {
        QFETCH(Current, current);
        QFETCH(int, passes);
        QFETCH(bool, ownEntryKept);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        std::optional<QUuid> operation;
        switch (current) {
        case Current::none:
            break;
        case Current::restoring: {
            // A restoration whose unmute does not take keeps the operation restoring.
            operation = f.startCapture();
            f.system->writesTakeEffect = false;
            f.run(f.worker->captureDidStop(*operation));
            f.clock->runUntil([&] { return false; }, f.clock->now() + 2s);
            QCOMPARE(f.phase(), std::optional(Phase::restoring));
            f.system->writesTakeEffect = true;
            break;
        }
        case Current::protectedLive:
            operation = f.startCapture();
            break;
        case Current::unprotectedLive:
            operation = QUuid::createUuid();
            f.run(f.worker->prepare(Fixture::request(*operation, false)));
            break;
        }
        const QList<Entry> before = f.entries();
        QList<Entry> owedNow = before;
        if (current == Current::unprotectedLive) {
            // An entry of the live recording's own, as a crashed run of it would have left.
            Entry own = owed(QStringLiteral("speakers"));
            own.operationID = *operation;
            f.system->output(1).muted = true;
            owedNow = {own};
            f.journal->replaceEntries(owedNow);
        }
        f.passes.clear();
        f.run(f.worker->parts().recovery->retryRecoveryObligations());
        QCOMPARE(f.passes.size(), passes);
        if (current == Current::restoring) {
            QVERIFY(log->contains(QStringLiteral(
                "Output mute recovery completed reason=automatic_retry unresolved=0 status=none")));
            QVERIFY(!f.worker->operation());
        }
        if (ownEntryKept)
            QCOMPARE(f.entries(), owedNow);
        else
            QVERIFY(f.entries().isEmpty());
    }

    void monitoringFollowsTheResult_data() {
        QTest::addColumn<Result>("result");
        QTest::addColumn<bool>("monitoring");
        QTest::addRow("an unresolved result watches the outputs") << Result::unresolved << true;
        QTest::addRow("blocked evidence adds no listener") << Result::evidenceBlocked << false;
        QTest::addRow("a resolved result removes every listener") << Result::resolved << false;
    }
    void monitoringFollowsTheResult() {
        QFETCH(Result, result);
        QFETCH(bool, monitoring);
        Fixture f;
        f.watchRecovery();
        const RecoveryMonitoring& monitor = f.worker->monitoring();
        QVERIFY(monitor.isMonitoring() && monitor.watchesDefaultOutput() && monitor.retrySeriesRunning());
        if (result != Result::unresolved) {
            // Blocked: from a fresh worker, which has no listeners yet.
            Fixture fresh;
            fresh.run(fresh.worker->applyRecoveryAttemptResult(result));
            QVERIFY(!fresh.worker->monitoring().isMonitoring());
            QVERIFY(!fresh.worker->monitoring().watchesDefaultOutput());
            QCOMPARE(fresh.system->listenerCount(), 0);
            if (result == Result::resolved) {
                f.run(f.worker->applyRecoveryAttemptResult(result));
                QCOMPARE(f.system->listenerCount(), 0);
                QVERIFY(!monitor.retrySeriesRunning());
            }
        }
        QCOMPARE(monitor.isMonitoring(), result != Result::resolved);
        QCOMPARE(monitoring || result == Result::evidenceBlocked, result != Result::resolved);
    }

    void retrySeries_data() {
        QTest::addColumn<bool>("resolvedOnTheSecond");
        QTest::addColumn<int>("retries");
        QTest::addRow("at most three retries") << false << 3;
        QTest::addRow("a resolved retry ends the series") << true << 2;
    }
    // Retries after 0.25 s, 1 s and 3 s, each after the previous one ended; a resolved one ends the series.
    void retrySeries() {
        QFETCH(bool, resolvedOnTheSecond);
        QFETCH(int, retries);
        Fixture f;
        const Instant began = f.clock->now();
        f.watchRecovery();
        f.passes.clear();
        if (resolvedOnTheSecond)
            f.clock->runUntil([&] { return f.passes.size() == 1; }, began + 10s);
        if (resolvedOnTheSecond)
            f.journal->replaceEntries({});
        f.clock->runUntil([&] { return !f.worker->monitoring().retrySeriesRunning(); }, began + 10s);
        QCOMPARE(f.passes.size(), retries);
        QCOMPARE(f.passes.at(0).at, began + 250ms);
        QCOMPARE(f.passes.at(1).at, began + 1250ms);
        if (retries == 3)
            QCOMPARE(f.passes.at(2).at, began + 4250ms);
        f.clock->advanceBy(10s);
        QCOMPARE(f.passes.size(), retries);
    }

    // Route events that come while a topology drain runs make exactly one more pass.
    void burstDuringADrain() {
        RecordingOutputTiming timing;
        timing.recoveryRetryDelays.clear(); // no timed retries: only the drains run passes
        Fixture f(OutputMuteRecoveryJournal::SystemCalls::live(), timing);
        f.addHeadset(false);
        f.watchRecovery(
            {Fixture::unplugged(), owed(Fixture::headsetUID, JournalPhase::restoredAwaitingDeparture,
                                        Profile::bluetoothClassicHighBandwidth)});
        f.passes.clear();
        f.system->setDefault(2);
        VirtualRecordingOutputClock::settle();
        QCOMPARE(f.passes.size(), 1); // the drain's pass probes the headset for 10 ms
        for (int event = 0; event < 5; ++event) {
            f.system->setDefault(event % 2 == 0 ? 1 : 2);
            f.system->addOutput(
                {Fixture::System::standard(10 + std::uint32_t(event), QStringLiteral("dock%1").arg(event))});
        }
        f.clock->runUntil([] { return false; }, f.clock->now() + 5s);
        QCOMPARE(f.passes.size(), 2);
    }

    // The user mutes an output recovery gave back and waits to see go: after the route held still the
    // mute is the user's, the entry goes and a pass runs. A change of the default output during the hold
    // ends that handling; the route change's own pass then gives the output back. A mute heard by a
    // listener that was replaced before its event reached the worker is dropped.
    void manualMuteOfARestoredOutput_data() {
        QTest::addColumn<During>("during");
        QTest::addRow("the mute is accepted") << During::nothing;
        QTest::addRow("a new default output ends it") << During::newDefault;
        QTest::addRow("the event of a replaced listener is dropped") << During::listenerReplaced;
    }
    void manualMuteOfARestoredOutput() {
        QFETCH(During, during);
        RecordingOutputTiming timing;
        timing.recoveryRetryDelays.clear();
        Fixture f(OutputMuteRecoveryJournal::SystemCalls::live(), timing);
        f.watchRecovery();
        QVERIFY(f.worker->monitoring().watchesDefaultOutput());
        const Entry restored = owed(QStringLiteral("speakers"), JournalPhase::restoredAwaitingDeparture);
        const QList<Entry> owedNow = f.entries() + QList<Entry>{restored};
        f.journal->replaceEntries(owedNow);
        const QList<Entry> stored = f.entries(); // in the journal's order
        f.passes.clear();
        f.system->setMutedByUser(1, true);
        switch (during) {
        case During::nothing:
            break;
        case During::newDefault:
            f.clock->advanceBy(1s);
            f.system->setDefault(2);
            break;
        case During::listenerReplaced:
            // Before the worker's thread takes the queued event up.
            f.worker->parts().monitoring->invalidateRecoveryMuteListener();
            break;
        }
        f.clock->runUntil([] { return false; }, f.clock->now() + 5s);
        switch (during) {
        case During::nothing:
            QCOMPARE(f.entries(), QList<Entry>{owedNow.constFirst()});
            QCOMPARE(f.passes.size(), 1);
            QVERIFY(f.system->isMuted(1));
            QVERIFY(f.writes.isEmpty());
            break;
        case During::newDefault:
            QCOMPARE(f.entries(), QList<Entry>{owedNow.constFirst()});
            QCOMPARE(f.passes.size(), 1);
            QVERIFY(!f.system->isMuted(1));
            QCOMPARE(f.writes.size(), 1);
            break;
        case During::listenerReplaced:
            QCOMPARE(f.entries(), stored);
            QVERIFY(f.passes.isEmpty());
            QVERIFY(f.system->isMuted(1));
            QVERIFY(f.writes.isEmpty());
            break;
        }
    }
};

ORVO_TEST_MAIN(tst_OutputMuteRecoveryMonitoring)
#include "tst_OutputMuteRecoveryMonitoring.moc"
