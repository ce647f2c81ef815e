#include "OutputMuteWorkerFixture.h"

#include <CommonKit/ErrorAs.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Code = RecordingOutputProtectionError::Code;
using Phase = RecordingOutputMuteWorker::Phase;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Input = TessimarCore::AudioInputTransportClass;
using Instant = RecordingOutputClock::Instant;
using System = ScriptedRecordingOutputSystem;
using TessimarCore::RecordingOutputMuteCapability;
using Entry = OutputMuteRecoveryJournal::Entry;
using CommonKit::StorageFault;

using Fixture = Testing::OutputMuteWorkerFixture;
template <typename T>
using Pending = Fixture::Pending<T>;
using Write = Fixture::Write;

namespace {

const Instant start = Fixture::start;

// What happens during the pause after a start's listeners are installed.
enum class InThePause {
    nothing,
    userMutes,
    userToggles,
    userMutesJournalRefuses,
    stopArrives,
    muteUnreadable
};

} // namespace

Q_DECLARE_METATYPE(InThePause)
Q_DECLARE_METATYPE(std::optional<TessimarCore::RecordingOutputTransport>)

class tst_ProtectedRecordingOutputMuteWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // The entry reaches mutationStarted before the mute write; the mute is confirmed by its callback and
    // a read, the entry becomes owned; a microphone that is not Bluetooth restores 0.15 s after the
    // settlement begins, which is one poll after the stop.
    void protectedRecordingMutesAndRestores() {
        Fixture f;
        const QUuid id = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(id)));
        QCOMPARE(*prepared.state->value, RecordingBluetoothOutputContext::absent());
        QCOMPARE(f.clock->now(), start + 20ms); // the listeners' pause, one quiet poll
        QCOMPARE(f.phaseAtMuteWrite, std::optional(JournalPhase::mutationStarted));
        QVERIFY(f.system->isMuted(1));
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries().constFirst().phase, JournalPhase::owned);
        QCOMPARE(f.entries().constFirst().operationID, id);
        QCOMPARE(f.phase(), std::optional(Phase::prepared));

        f.run(f.worker->completePostStartBarrier(id));
        f.worker->captureDidStart(id);
        QCOMPARE(f.phase(), std::optional(Phase::capturing));
        QVERIFY(!f.worker->captureStopIsUnknown(QUuid::createUuid()));
        QVERIFY(f.worker->captureStopIsUnknown(id));

        const Instant stoppedAt = f.clock->now();
        f.run(f.worker->captureDidStop(id));
        QCOMPARE(f.phase(), std::optional(Phase::settling));
        f.clock->runUntil([&] { return !f.worker->operation(); }, stoppedAt + 10s);
        QCOMPARE(f.writes.constLast(), (Write{false, 1, stoppedAt + 10ms + 150ms}));
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(f.entries().isEmpty());
        QVERIFY(!f.worker->unresolvedRecovery());
        QCOMPARE(f.system->listenerCount(), 0);
    }

    void listenersPause_data() {
        QTest::addColumn<InThePause>("inThePause");
        QTest::addColumn<std::optional<JournalPhase>>("entryAfterThePause");
        QTest::addColumn<std::optional<Code>>("error");
        QTest::addColumn<int>("muteWrites");
        QTest::addColumn<QList<JournalPhase>>("journalAtTheEnd");
        QTest::addColumn<bool>("mutedAtTheEnd");
        const std::optional<Code> none;
        QTest::addRow("a quiet pause goes on to the mute")
            << InThePause::nothing << std::optional(JournalPhase::owned) << none << 1
            << QList<JournalPhase>{JournalPhase::owned} << true;
        QTest::addRow("the user's mute is left theirs and the entry struck out")
            << InThePause::userMutes << std::optional<JournalPhase>() << none << 0 << QList<JournalPhase>()
            << true;
        QTest::addRow("a mute toggled by hand is the user's override and the entry is struck out")
            << InThePause::userToggles << std::optional<JournalPhase>() << none << 0 << QList<JournalPhase>()
            << false;
        QTest::addRow("an entry that cannot be struck out blocks the start")
            << InThePause::userMutesJournalRefuses << std::optional(JournalPhase::prepared)
            << std::optional(Code::recoveryBlocked) << 0 << QList<JournalPhase>{JournalPhase::prepared}
            << true;
        QTest::addRow("a stop ends the start and the entry is struck out")
            << InThePause::stopArrives << std::optional<JournalPhase>()
            << std::optional(Code::captureStillActive) << 0 << QList<JournalPhase>() << false;
        QTest::addRow("an unreadable mute strikes the entry out until the barrier's next try")
            << InThePause::muteUnreadable << std::optional<JournalPhase>() << none << 1
            << QList<JournalPhase>{JournalPhase::owned} << true;
    }
    // The entry that says no mute was written yet is durable while the listeners' pause runs; what the
    // pause shows decides whether it goes on to the mute or is struck out again.
    void listenersPause() {
        QFETCH(InThePause, inThePause);
        bool renamesFail = false;
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        calls.rename = [&renamesFail, rename = calls.rename](const char* from, const char* to) {
            if (renamesFail) {
                errno = EIO;
                return -1;
            }
            return rename(from, to);
        };
        Fixture f(calls);
        const QUuid id = QUuid::createUuid();
        Pending<RecordingBluetoothOutputContext> prepared = f.begin(f.worker->prepare(Fixture::request(id)));
        f.clock->advanceTo(start + 5ms);
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries().constFirst().phase, JournalPhase::prepared);
        QVERIFY(f.writes.isEmpty());
        switch (inThePause) {
        case InThePause::nothing:
            break;
        case InThePause::userMutes:
            f.system->setMutedByUser(1, true);
            break;
        case InThePause::userToggles:
            f.system->setMutedByUser(1, true);
            f.system->setMutedByUser(1, false);
            break;
        case InThePause::userMutesJournalRefuses:
            renamesFail = true;
            f.system->setMutedByUser(1, true);
            break;
        case InThePause::stopArrives:
            f.run(f.worker->captureDidStop(id));
            break;
        case InThePause::muteUnreadable:
            f.system->output(1).muteReadable = false;
            break;
        }
        f.clock->advanceTo(start + 15ms);
        const QList<Entry> afterThePause = f.entries();
        QTEST(afterThePause.isEmpty() ? std::nullopt : std::optional(afterThePause.constFirst().phase),
              "entryAfterThePause");
        f.system->output(1).muteReadable = true;
        f.finish(prepared);
        QTEST(prepared.errorCode(), "error");
        QTEST(int(f.writes.size()), "muteWrites");
        QList<JournalPhase> phases;
        for (const Entry& entry : f.entries())
            phases.append(entry.phase);
        QTEST(phases, "journalAtTheEnd");
        QTEST(f.system->isMuted(1), "mutedAtTheEnd");
        QCOMPARE(f.worker->unresolvedRecovery(), inThePause == InThePause::userMutesJournalRefuses);
    }

    void conservativeSettlement_data() {
        QTest::addColumn<std::optional<std::chrono::milliseconds>>("routeBackAfter");
        QTest::addColumn<std::chrono::milliseconds>("restoredAfter");
        QTest::addColumn<bool>("warned");
        // Samples fall 0.01 s after the stop plus whole polls of 0.1 s; none compares before 2 s.
        QTest::addRow("a route back at 1 s settles at 2.5 s")
            << std::optional(1000ms) << std::chrono::milliseconds(2510) << false;
        QTest::addRow("a route back at 3 s settles at 3.5 s")
            << std::optional(3000ms) << std::chrono::milliseconds(3510) << false;
        QTest::addRow("a route never back gives up with a warning at 8 s")
            << std::optional<std::chrono::milliseconds>() << std::chrono::milliseconds(8000) << true;
    }
    // The default output moved to the headphones during capture, which were muted in turn; the settlement
    // waits for the speakers to be back and stable before giving both back.
    void conservativeSettlement() {
        QFETCH(std::optional<std::chrono::milliseconds>, routeBackAfter);
        QFETCH(std::chrono::milliseconds, restoredAfter);
        QFETCH(bool, warned);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        const QUuid id = f.startCapture();
        f.system->setDefault(2);
        f.clock->advanceBy(100ms);
        QVERIFY(f.system->isMuted(2));
        QVERIFY(f.system->isMuted(1));

        const Instant stoppedAt = f.clock->now();
        f.run(f.worker->captureDidStop(id));
        if (routeBackAfter) {
            f.clock->advanceTo(stoppedAt + *routeBackAfter);
            f.system->setDefault(1);
        }
        f.clock->runUntil([&] { return !f.worker->operation(); }, stoppedAt + 10s);
        QCOMPARE(f.writes.size(), 4);
        QCOMPARE(f.writes.at(2).at, stoppedAt + restoredAfter);
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(!f.system->isMuted(2));
        QVERIFY(f.entries().isEmpty());
        QCOMPARE(log->contains(QStringLiteral("Conservative output settlement reached its hard deadline")),
                 warned);
    }

    // A Bluetooth microphone makes the settlement conservative even when the route never moved.
    void bluetoothMicrophoneWaitsForTheRoute() {
        Fixture f;
        const QUuid id = f.startCapture(Input::bluetoothClassic);
        const Instant stoppedAt = f.clock->now();
        f.run(f.worker->captureDidStop(id));
        f.clock->runUntil([&] { return !f.worker->operation(); }, stoppedAt + 10s);
        QCOMPARE(f.writes.constLast(), (Write{false, 1, stoppedAt + 2510ms}));
    }

    // Two stable passes a poll apart confirm the user's unmute: the protection ends, nothing is written,
    // and a later change of the default output mutes nothing.
    void manualUnmuteEndsTheProtection() {
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        f.startCapture();
        const Instant unmutedAt = f.clock->now();
        f.system->setMutedByUser(1, false);
        f.clock->runUntil([&] { return !f.worker->operation(); }, unmutedAt + 1s);
        QCOMPARE(f.clock->now(), unmutedAt + 20ms);
        QCOMPARE(f.writes.size(), 1);
        QVERIFY(f.entries().isEmpty());
        QVERIFY(
            log->contains(QStringLiteral("Output mute recovery completed reason=manual_unmute unresolved=0 "
                                         "status=none")));
        f.system->setDefault(2);
        f.clock->advanceBy(1s);
        QVERIFY(!f.system->isMuted(2));
        QCOMPARE(f.system->listenerCount(), 0);
    }

    // An unmute followed within the confirmation by a switch of the default output is a route change:
    // the new default output is protected and the recording stays protected.
    void unmuteWithARouteFlipIsReconciled() {
        Fixture f;
        f.startCapture();
        f.system->setMutedByUser(1, false);
        f.system->setDefault(2);
        f.clock->advanceBy(1s);
        QVERIFY(f.system->isMuted(2));
        QVERIFY(f.worker->operation());
        QVERIFY(!f.worker->operation()->manualOverrideObserved);
        QVERIFY(f.worker->operation()->routeTransitionObserved);
        QCOMPARE(f.phase(), std::optional(Phase::capturing));
    }

    void aChangedRouteThatCannotBeProtected_data() {
        QTest::addColumn<bool>("listenersFail");
        QTest::addRow("its mute cannot be watched") << true;
        QTest::addRow("its mute write never takes effect") << false;
    }
    // The new default output cannot be held muted during capture (the sound server came back without
    // the state the worker had set, say): the recording goes on without the pause, as one that asked for
    // none does, instead of being cancelled. The speakers it had muted are given back at once, nothing
    // stays owed, the session is not told to end the recording, and its stop later changes nothing.
    void aChangedRouteThatCannotBeProtected() {
        QFETCH(bool, listenersFail);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        QList<QUuid> lost;
        connect(f.worker.get(), &RecordingOutputMuteWorker::protectionLost, this,
                [&lost](const QUuid& operation) { lost.append(operation); });
        const QUuid id = f.startCapture();
        QVERIFY(f.system->isMuted(1));
        if (listenersFail)
            f.system->muteListenersFail = true;
        else
            f.system->onWrite = [&f](const System::Write& write) {
                f.system->writesTakeEffect = write.id != 2;
            };
        const Instant changedAt = f.clock->now();
        f.system->setDefault(2);
        f.clock->runUntil([&] { return !f.worker->operation(); }, changedAt + 10s);
        QVERIFY(!f.worker->operation());
        QCOMPARE(lost, QList<QUuid>());
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(!f.system->isMuted(2));
        QVERIFY(f.entries().isEmpty());
        QCOMPARE(
            log->countContaining(QStringLiteral("Failed to protect a changed output route; the recording "
                                                "goes on without pausing other audio")),
            1);
        QVERIFY(log->contains(QStringLiteral(
            "Output mute recovery completed reason=protection_lost unresolved=0 status=none")));

        f.run(f.worker->captureDidStop(id));
        QVERIFY(!f.worker->operation());
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(f.entries().isEmpty());
        QCOMPARE(f.system->listenerCount(), 0);
    }

    // The user lets go while the re-acquisition of a changed route is still under way, and it fails
    // after that: the recording has ended and holds the user's words, so the session is not told to
    // cancel it; the stop gives back what was muted and nothing stays owed.
    void aChangedRouteThatCannotBeProtectedAfterTheStop() {
        Fixture f;
        QList<QUuid> lost;
        connect(f.worker.get(), &RecordingOutputMuteWorker::protectionLost, this,
                [&lost](const QUuid& operation) { lost.append(operation); });
        const QUuid id = f.startCapture();
        QVERIFY(f.system->isMuted(1));
        f.system->onWrite = [&f](const System::Write& write) { f.system->writesTakeEffect = write.id != 2; };
        f.system->setDefault(2);
        f.clock->advanceBy(100ms);
        QCOMPARE(f.phase(), std::optional(Phase::capturing));

        f.run(f.worker->captureDidStop(id));
        f.clock->runUntil([&] { return !f.worker->operation(); }, f.clock->now() + 10s);
        QVERIFY(!f.worker->operation());
        QCOMPARE(lost, QList<QUuid>());
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(!f.system->isMuted(2));
        QVERIFY(f.entries().isEmpty());
    }

    void rollback_data() {
        QTest::addColumn<bool>("bluetooth");
        QTest::addColumn<bool>("reportsSuccess");
        QTest::addColumn<bool>("notifies");
        QTest::addColumn<std::optional<JournalPhase>>("entryAfter");
        QTest::addColumn<bool>("unresolved");
        QTest::addColumn<QString>("failureLine");
        QTest::addRow("a standard mute reported failed is undone and its entry removed")
            << false << false << true << std::optional<JournalPhase>() << false
            << "code=mute_barrier_failed route_profile=standard capability=not_observed "
               "mute_read=not_observed "
               "mute_write=reported_failure";
        QTest::addRow("a Bluetooth mute undone waits for its route to leave")
            << true << false << true << std::optional(JournalPhase::restoredAwaitingDeparture) << true
            << "code=mute_barrier_failed route_profile=bluetoothClassicHighBandwidth capability=not_observed "
               "mute_read=not_observed mute_write=reported_failure";
        QTest::addRow("a mute without a callback is undone and settled by the recovery pass that follows")
            << false << true << false << std::optional<JournalPhase>() << false
            << "code=mute_barrier_failed route_profile=standard capability=not_observed "
               "mute_read=not_observed "
               "mute_write=reported_success";
    }
    // A mute write that does not count as done is written back at once; the journal then says what is
    // still owed.
    void rollback() {
        QFETCH(bool, bluetooth);
        QFETCH(bool, reportsSuccess);
        QFETCH(bool, notifies);
        QFETCH(std::optional<JournalPhase>, entryAfter);
        QFETCH(bool, unresolved);
        QFETCH(QString, failureLine);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        if (bluetooth) {
            f.system->addOutput({System::bluetooth(3, QStringLiteral("bluez:00:1A:7D:DA:71:13"))});
            f.system->setDefault(3);
        }
        f.system->writesReportSuccess = reportsSuccess;
        f.system->writesNotify = notifies;
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(QUuid::createUuid())));
        QCOMPARE(prepared.errorCode(), std::optional(Code::muteBarrierFailed));
        QCOMPARE(f.writes.size(), 2);
        QVERIFY(f.writes.at(0).muted);
        QVERIFY(!f.writes.at(1).muted);
        const QList<OutputMuteRecoveryJournal::Entry> entries = f.entries();
        QCOMPARE(entries.isEmpty() ? std::nullopt : std::optional(entries.constFirst().phase), entryAfter);
        QCOMPARE(f.worker->unresolvedRecovery(), unresolved);
        QVERIFY(!f.worker->operation());
        QVERIFY(log->contains(QStringLiteral("Output mute protection failed: stage=initial_barrier ") +
                              failureLine));
    }

    void unprotectedStarts_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("outputReadable");
        QTest::addColumn<bool>("muteSettable");
        QTest::addColumn<std::optional<TessimarCore::RecordingOutputTransport>>("transport");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("skipped");
        const std::optional<TessimarCore::RecordingOutputTransport> nullSink;
        QTest::addRow("protection off tracks the output")
            << false << true << true << nullSink << int(RecordingBluetoothOutputContext::Kind::absent) << "";
        QTest::addRow("protection off without a readable output still records")
            << false << false << true << nullSink << int(RecordingBluetoothOutputContext::Kind::unknown)
            << "";
        QTest::addRow("protection off on a bus no profile covers")
            << false << true << true << std::optional(TessimarCore::RecordingOutputTransport::unknown)
            << int(RecordingBluetoothOutputContext::Kind::absent) << "";
        QTest::addRow("an output whose mute cannot be set is left alone")
            << true << true << false << nullSink << int(RecordingBluetoothOutputContext::Kind::absent)
            << "unsupported_standard_output";
        QTest::addRow("an output on a bus no profile covers is left alone")
            << true << true << true << std::optional(TessimarCore::RecordingOutputTransport::unknown)
            << int(RecordingBluetoothOutputContext::Kind::absent) << "unclassified_output";
    }
    // Nothing is muted and nothing is journalled; the record follows the capture to its stop. A start
    // that asked for protection and cannot have it says so, once, before its prepare() returns.
    void unprotectedStarts() {
        QFETCH(bool, enabled);
        QFETCH(bool, outputReadable);
        QFETCH(bool, muteSettable);
        QFETCH(std::optional<TessimarCore::RecordingOutputTransport>, transport);
        QFETCH(int, context);
        QFETCH(QString, skipped);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        if (!outputReadable)
            f.system->setDefault(std::nullopt);
        if (!muteSettable)
            f.system->output(1).capability = RecordingOutputMuteCapability::unsupported;
        if (transport)
            f.system->output(1).device.signature.transport = transport;
        QList<std::pair<QUuid, QString>> skips;
        connect(f.worker.get(), &RecordingOutputMuteWorker::protectionSkipped, this,
                [&skips](const QUuid& operation, const QString& output) {
                    skips.append({operation, output});
                });
        const QUuid id = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(id, enabled)));
        QVERIFY(prepared.state->value);
        QCOMPARE(int(prepared.state->value->kind), context);
        const std::optional<RecordingOutputOperation>& operation = f.worker->operation();
        QVERIFY(operation);
        QVERIFY(!operation->protectsOutput);
        QCOMPARE(operation->phase, Phase::prepared);
        QCOMPARE(operation->preCaptureOutputUID, outputReadable ? QStringLiteral("speakers") : QString());
        QCOMPARE(operation->unsupportedProtectionOutput.has_value(), !skipped.isEmpty());
        QCOMPARE(f.system->listenerCount(), 0);
        using Skips = QList<std::pair<QUuid, QString>>;
        const Skips expectedSkips = skipped.isEmpty() ? Skips() : Skips{{id, QStringLiteral("speakers")}};
        QCOMPARE(skips, expectedSkips);
        QCOMPARE(log->countContaining(QStringLiteral("Output mute protection skipped: reason=")),
                 skipped.isEmpty() ? 0 : 1);
        if (!skipped.isEmpty())
            QVERIFY(log->contains(QStringLiteral("Output mute protection skipped: reason=") + skipped));

        f.run(f.worker->completePostStartBarrier(id));
        f.worker->captureDidStart(id);
        f.run(f.worker->captureDidStop(id));
        QVERIFY(!f.worker->operation());
        QVERIFY(f.writes.isEmpty());
        QVERIFY(f.entries().isEmpty());
    }

    // A recovery that cannot finish never stops a recording that asked for no protection: its post-start
    // barrier returns, and the pass runs beside the recording (leaving the recording's own entries alone),
    // is applied, logged, and left to the monitoring to retry. A recording that asked for protection and
    // records without it, as nothing can mute its output, still waits for what its output owes.
    void leftoverRecoveryAndThePostStartBarrier_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("error");
        QTest::addRow("protection off, the output's entry cannot be written") << false << "null sink"
                                                                              << "entry, not writable"
                                                                              << "";
        QTest::addRow("protection off, a bus no profile covers, its entry cannot be written")
            << false << "bus not covered"
            << "entry, not writable"
            << "";
        QTest::addRow("protection off, a bus no profile covers, the journal cannot be read")
            << false << "bus not covered"
            << "not readable"
            << "";
        QTest::addRow("mute not settable, the output's entry cannot be written")
            << true << "mute not settable"
            << "entry, not writable"
            << "recoveryBlocked";
        QTest::addRow("a bus no profile covers, the output's entry cannot be written")
            << true << "bus not covered"
            << "entry, not writable"
            << "recoveryBlocked";
        QTest::addRow("a bus no profile covers, the journal cannot be read") << true << "bus not covered"
                                                                             << "not readable"
                                                                             << "journal";
    }
    void leftoverRecoveryAndThePostStartBarrier() {
        QFETCH(bool, enabled);
        QFETCH(QString, output);
        QFETCH(QString, journal);
        QFETCH(QString, error);
        const auto log = TestSupport::CapturingLog::install();
        bool renamesFail = false;
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        calls.rename = [&renamesFail, rename = calls.rename](const char* from, const char* to) {
            if (renamesFail) {
                errno = EROFS;
                return -1;
            }
            return rename(from, to);
        };
        Fixture f(calls);
        // An earlier run muted the speakers and could not give them back.
        f.system->output(1).muted = true;
        if (output == "mute not settable")
            f.system->output(1).capability = RecordingOutputMuteCapability::unsupported;
        if (output == "bus not covered")
            f.system->output(1).device.signature.transport = TessimarCore::RecordingOutputTransport::unknown;
        const Entry left{QUuid::createUuid(),
                         QStringLiteral("speakers"),
                         RecordingOutputRouteProfile::standard,
                         false,
                         JournalPhase::owned,
                         1000,
                         0};
        if (journal == "entry, not writable") {
            f.journal->replaceEntries({left});
            renamesFail = true;
        } else {
            QFile blocking(f.journal->directoryPath());
            QVERIFY(blocking.open(QIODevice::WriteOnly));
        }

        const QUuid id = QUuid::createUuid();
        QVERIFY(f.run(f.worker->prepare(Fixture::request(id, enabled))).state->value);
        const Pending<void> barrier = f.run(f.worker->completePostStartBarrier(id));
        if (error == "recoveryBlocked") {
            QCOMPARE(barrier.errorCode(), std::optional(Code::recoveryBlocked));
            QVERIFY(f.system->isMuted(1));
            return;
        }
        if (error == "journal") {
            QVERIFY(barrier.state->error);
            QVERIFY(CommonKit::errorAs<OutputMuteRecoveryJournalError>(barrier.state->error));
            return;
        }
        QVERIFY(!barrier.state->error);
        f.worker->captureDidStart(id);
        QCOMPARE(f.phase(), std::optional(Phase::capturing));
        QVERIFY(f.clock->runUntil([&] { return f.worker->unresolvedRecovery(); }, f.clock->now() + 10s));
        QVERIFY(!f.passes.isEmpty());
        QCOMPARE(f.passes.constLast().excluding, std::optional(id));
        QVERIFY(log->contains(
            QStringLiteral("Output recovery could not finish beside an unprotected recording; it is retried "
                           "while obligations stay open")));
        QVERIFY(f.system->isMuted(1));
        QVERIFY(f.writes.isEmpty());
        if (journal == "entry, not writable") {
            renamesFail = false;
            QCOMPARE(f.entries(), QList<Entry>{left});
            QCOMPARE(f.worker->monitoring().isMonitoring(), true);
        }
        f.run(f.worker->captureDidStop(id));
        QVERIFY(!f.worker->operation());
    }

    // No default output shows up within the 2 s of the start: the transient failure, one failure line,
    // no listener left behind.
    void noDefaultOutputWithinTheStart() {
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        f.system->setDefault(std::nullopt);
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(QUuid::createUuid())));
        QCOMPARE(prepared.errorCode(), std::optional(Code::outputRouteTemporarilyUnavailable));
        QCOMPARE(f.clock->now(), start + 2s);
        QVERIFY(log->contains(QStringLiteral(
            "Output mute protection failed: stage=initial_barrier code=default_output_unavailable "
            "route_profile=unclassified capability=not_observed mute_read=not_observed "
            "mute_write=not_attempted")));
        QCOMPARE(f.system->listenerCount(), 0);
        QVERIFY(!f.worker->operation());
    }

    void aJournalThatCannotBeWritten_data() {
        QTest::addColumn<StorageFault>("fault");
        QTest::addRow("a full disk") << StorageFault::full;
        QTest::addRow("a read-only disk") << StorageFault::readOnly;
    }
    // On a disk that takes no more writes a start that asked for protection mutes nothing, since nothing
    // could give the output back after a crash, and records as a start with protection off does; it says
    // why before its prepare() returns, and leaves nothing owed. Once the disk takes writes again the next
    // start mutes.
    void aJournalThatCannotBeWritten() {
        QFETCH(StorageFault, fault);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        TestSupport::SmallDisk disk(f.folder.path());
        QVERIFY2(disk.mount(1024 * 1024), qPrintable(disk.failure()));
        if (fault == StorageFault::full)
            QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        else
            QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        QList<std::pair<QUuid, StorageFault>> told;
        connect(f.worker.get(), &RecordingOutputMuteWorker::protectionUnrecordable, this,
                [&told](const QUuid& operation, StorageFault cause) {
                    told.append({operation, cause});
                });

        const QUuid id = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(id)));
        QCOMPARE(prepared.errorCode(), std::nullopt);
        QCOMPARE(*prepared.state->value, RecordingBluetoothOutputContext::absent());
        QVERIFY(f.worker->operation());
        QVERIFY(!f.worker->operation()->protectsOutput);
        QCOMPARE(f.phase(), std::optional(Phase::prepared));
        QCOMPARE(told, (QList<std::pair<QUuid, StorageFault>>{{id, fault}}));
        QVERIFY(f.writes.isEmpty());
        QCOMPARE(f.system->listenerCount(), 0);
        QVERIFY(
            log->contains(QStringLiteral("Output mute protection skipped: reason=journal_unwritable fault=") +
                          (fault == StorageFault::full ? "full" : "read_only")));
        QCOMPARE(log->countContaining(QStringLiteral("Output mute protection failed")), 0);

        f.run(f.worker->completePostStartBarrier(id));
        f.worker->captureDidStart(id);
        f.run(f.worker->captureDidStop(id));
        QVERIFY(!f.worker->operation());
        QVERIFY(f.writes.isEmpty());
        QVERIFY(!f.worker->unresolvedRecovery());
        QVERIFY(f.entries().isEmpty());

        disk.makeRoom();
        QVERIFY2(disk.makeWritable(), qPrintable(disk.failure()));
        f.startCapture();
        QVERIFY(f.system->isMuted(1));
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(told.size(), 1);
    }

    // A recording still capturing keeps its operation; the next start is refused and nothing changes.
    void startWhileCapturing() {
        Fixture f;
        f.startCapture();
        const Pending<RecordingBluetoothOutputContext> next =
            f.run(f.worker->prepare(Fixture::request(QUuid::createUuid())));
        QCOMPARE(next.errorCode(), std::optional(Code::captureStillActive));
        QCOMPARE(f.phase(), std::optional(Phase::capturing));
        QVERIFY(f.system->isMuted(1));
    }

    // A stop that arrives while the start's barrier runs ends the start; its mute is given back.
    void stopDuringTheBarrier() {
        Fixture f;
        const QUuid id = QUuid::createUuid();
        Pending<RecordingBluetoothOutputContext> prepared = f.begin(f.worker->prepare(Fixture::request(id)));
        f.clock->advanceTo(start + 15ms);
        QVERIFY(f.system->isMuted(1));
        f.run(f.worker->captureDidStop(id));
        f.finish(prepared);
        QCOMPARE(prepared.errorCode(), std::optional(Code::captureStillActive));
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(f.entries().isEmpty());
        QVERIFY(!f.worker->operation());
    }
};

ORVO_TEST_MAIN(tst_ProtectedRecordingOutputMuteWorker)
#include "tst_ProtectedRecordingOutputMuteWorker.moc"
