#include "KeyboardSessionFixture.h"

#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoSessionSlots.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>

#include <future>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using namespace std::chrono_literals;
using State = OrvoEchoSessionState;
using Command = OrvoEchoControlSignal::Command;
namespace Keys = KeyboardSessionKeys;

class tst_OrphanedSharedStateSweep : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;

    bool holds(const char* key) { return m_store->defaults().data(QLatin1String(key)).has_value(); }

    State conversation(State::Status status) {
        State state;
        state.echoSessionId = QUuid::createUuid();
        state.revision = 3;
        state.writerGeneration = QUuid::createUuid();
        state.activeTurnId = QUuid::createUuid();
        state.status = status;
        state.promptText = QStringLiteral("Why?");
        state.createdAt = m_clock.now();
        state.expiresAt = m_clock.now().addSecs(300);
        state.updatedAt = m_clock.now();
        return state;
    }

    OrvoEchoControlSignal commandFor(const State& state, Command command) {
        return {state.echoSessionId, state.activeTurnId,     command,
                state.revision,      state.writerGeneration, m_clock.now()};
    }

    // A capture in full swing, as a vanished capture process leaves it.
    void leaveACaptureBehind() {
        const QUuid session = QUuid::createUuid();
        m_store->recording().startRecording(false, false);
        m_store->recording().createCaptureRequest(m_clock.now(), std::nullopt, std::nullopt, std::nullopt);
        m_store->recording().requestStop();
        m_store->captureSignals().updateCaptureSessionInfo(session, m_clock.now());
        CaptureStartSignal start;
        start.sessionId = session;
        start.timestamp = m_clock.now();
        m_store->captureSignals().saveCaptureStartSignal(start);
        m_store->captureSignals().saveCaptureStopSignal({session, m_clock.now()});
        m_store->captureSignals().saveCaptureCancelSignal({session, m_clock.now(), true});
        CaptureSessionState sessionState;
        sessionState.sessionId = session;
        sessionState.status = CaptureSessionState::Status::recording;
        m_store->captureSignals().updateCaptureSessionState(sessionState);
    }

private Q_SLOTS:
    void init() { m_store = makeStore(QStringLiteral("sweep"), m_clock); }
    void cleanup() { m_store.reset(); }

    // The fence ledger, the mailbox and the presence record do not count, and keep their bytes.
    void nothingToSweep() {
        m_store->defaults().set(QByteArray("ledger"), QLatin1String(Keys::startupCancellationFenceLedger));
        m_store->defaults().set(QByteArray("mailbox"), QLatin1String(Keys::captureSessionTerminalMailbox));
        m_store->recording().updateMainAppPresence(true);
        m_store->writeAudioLevelFast(0.4f);
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!m_store->clearOrphanedSharedState(QStringLiteral("host gone"), true));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("orphaned")), 0);
        QCOMPARE(m_store->readAudioLevelFast(), std::optional(0.4f));
    }

    void aLoneCommandSweepsInFull() {
        const State state = conversation(State::Status::echoing);
        m_store->orvoEcho().saveOrvoEchoControlSignal(commandFor(state, Command::cancelReply));
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(m_store->clearOrphanedSharedState(QStringLiteral("host gone"), true));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Clearing orphaned shared state (host gone)")), 1);
        QCOMPARE(log->count(QStringLiteral("Background recording stopped")), 1);
        QVERIFY(!holds(Keys::orvoEchoControlSignal));
    }

    void everythingOfTheCaptureGoesAndTheRestStays() {
        leaveACaptureBehind();
        m_store->defaults().set(QByteArray("ledger"), QLatin1String(Keys::startupCancellationFenceLedger));
        m_store->defaults().set(QByteArray("mailbox"), QLatin1String(Keys::captureSessionTerminalMailbox));
        m_store->recording().updateMainAppPresence(false);
        const QByteArray presence = *m_store->defaults().data(QLatin1String(Keys::mainAppPresence));
        m_store->writeAudioLevelFast(0.7f);
        m_store->recording().updateRecordingStatus(BackgroundRecordingState::Status::paused, std::nullopt);
        const std::optional<QUuid> session =
            m_store->recording().loadRecordingState()->activeCaptureSessionId;
        m_clock.advanceMs(2999);
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(m_store->clearOrphanedSharedState(QStringLiteral("stale heartbeat"), false));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Clearing orphaned shared state (stale heartbeat): status=paused, "
                                           "heartbeatAgeMs=2999, captureSession=") +
                            CommonKit::uuidText(*session)),
                 1);
        for (const char* key :
             {Keys::recordingState, Keys::captureRequest, Keys::stopRequest, Keys::captureStartSignal,
              Keys::captureStopSignal, Keys::captureCancelSignal, Keys::captureSessionState})
            QVERIFY2(!holds(key), key);
        QCOMPARE(m_store->readAudioLevelFast(), std::optional(0.0f));
        QCOMPARE(m_store->defaults().data(QLatin1String(Keys::startupCancellationFenceLedger)),
                 QByteArray("ledger"));
        QCOMPARE(m_store->defaults().data(QLatin1String(Keys::captureSessionTerminalMailbox)),
                 QByteArray("mailbox"));
        QCOMPARE(m_store->defaults().data(QLatin1String(Keys::mainAppPresence)), presence);
    }

    void aRecordingWithoutACaptureLogsNil() {
        m_store->recording().startRecording(false, false);
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(m_store->clearOrphanedSharedState(QStringLiteral("x"), false));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("status=recording, heartbeatAgeMs=0, captureSession=nil")), 1);
    }

    void theHandoffThatSurvives_data() {
        QTest::addColumn<QByteArray>("situation");
        QTest::addColumn<bool>("preserved");
        QTest::addRow("a fresh conversation waiting for its prompt") << QByteArray("awaiting") << true;
        QTest::addRow("a failed one to retry, with a one-character prompt")
            << QByteArray("failed retry") << true;
        QTest::addRow("waiting, with the flag off") << QByteArray("awaiting no flag") << false;
        QTest::addRow("waiting without an active turn") << QByteArray("awaiting no turn") << false;
        QTest::addRow("a prompt ready") << QByteArray("promptReady") << false;
        QTest::addRow("echoing") << QByteArray("echoing") << false;
        QTest::addRow("completed") << QByteArray("completed") << false;
        QTest::addRow("failed with an empty prompt") << QByteArray("failed empty prompt") << false;
        QTest::addRow("failed without a prompt") << QByteArray("failed no prompt") << false;
        QTest::addRow("failed without the retry flag") << QByteArray("failed no retry flag") << false;
        QTest::addRow("a close of its session and writer waits, for another turn")
            << QByteArray("awaiting closed") << false;
        QTest::addRow("expired") << QByteArray("awaiting expired") << false;
    }

    void theHandoffThatSurvives() {
        QFETCH(QByteArray, situation);
        QFETCH(bool, preserved);
        const bool failed = situation.startsWith("failed");
        State state = conversation(failed                       ? State::Status::failed
                                   : situation == "promptReady" ? State::Status::promptReady
                                   : situation == "echoing"     ? State::Status::echoing
                                   : situation == "completed"   ? State::Status::completed
                                                                : State::Status::awaitingPrompt);
        if (failed) {
            state.canRetryReply = situation != "failed no retry flag";
            state.promptText = situation == "failed empty prompt" ? std::optional(QString())
                               : situation == "failed no prompt"  ? std::nullopt
                                                                  : std::optional(QStringLiteral("?"));
            if (situation == "failed no retry flag")
                state.canRetryReply.reset();
        }
        if (situation.endsWith("no turn"))
            state.activeTurnId.reset();
        m_store->orvoEcho().updateOrvoEchoSessionState(state);
        OrvoEchoControlSignal command = commandFor(state, Command::retryReply);
        if (situation.endsWith("closed")) {
            command.command = Command::close;
            command.echoTurnId = QUuid::createUuid();
        }
        m_store->orvoEcho().saveOrvoEchoControlSignal(command);
        leaveACaptureBehind();
        if (situation.endsWith("expired"))
            m_clock.set(state.expiresAt);

        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(
            m_store->clearOrphanedSharedState(QStringLiteral("relaunch"), !situation.endsWith("no flag")));
        TestSupport::CapturingLog::uninstall();
        const std::optional<State> kept = m_store->orvoEcho().loadOrvoEchoSessionState();
        QCOMPARE(kept.has_value(), preserved);
        QCOMPARE(m_store->orvoEcho().loadOrvoEchoControlSignal().has_value(), preserved);
        QCOMPARE(log->count(
                     QStringLiteral("Preserved fresh Orvo Echo awaiting-prompt state while clearing orphaned "
                                    "shared state (relaunch)")),
                 preserved ? 1 : 0);
        if (preserved) {
            QCOMPARE(kept->revision, quint64(5)); // stored as 4, written back as 5
            QCOMPARE(m_store->orvoEcho().loadOrvoEchoControlSignal(), command);
        }
        QVERIFY(!holds(Keys::captureStartSignal));
    }

    void otherCommandsOfAPreservedConversationGo_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addRow("a cancel of the same turn") << QByteArray("cancel");
        QTest::addRow("a retry of another turn") << QByteArray("other turn");
        QTest::addRow("a retry of another writer") << QByteArray("other writer");
    }

    void otherCommandsOfAPreservedConversationGo() {
        QFETCH(QByteArray, command);
        const State state = conversation(State::Status::awaitingPrompt);
        m_store->orvoEcho().updateOrvoEchoSessionState(state);
        OrvoEchoControlSignal stored =
            commandFor(state, command == "cancel" ? Command::cancelReply : Command::retryReply);
        if (command == "other turn")
            stored.echoTurnId = QUuid::createUuid();
        if (command == "other writer")
            stored.writerGeneration = QUuid::createUuid();
        m_store->orvoEcho().saveOrvoEchoControlSignal(stored);
        QVERIFY(m_store->clearOrphanedSharedState(QStringLiteral("relaunch"), true));
        QVERIFY(m_store->orvoEcho().loadOrvoEchoSessionState());
        QVERIFY(!m_store->orvoEcho().loadOrvoEchoControlSignal());
    }

    // The sweep takes the assistant lock, then the capture-control lock once per signal: while the other
    // process holds the capture-control lock, the sweep waits inside the assistant lock and finishes after.
    void theLockOrderHoldsAgainstTheOtherProcess() {
        leaveACaptureBehind();
        ChildProcess child({QStringLiteral("store"), QFileInfo(*m_store->container()).fileName()});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("hold capture"), QByteArray("held"));
        std::future<bool> swept = std::async(std::launch::async, [&] {
            return m_store->clearOrphanedSharedState(QStringLiteral("contended"), false);
        });
        const QString captureLock = *m_store->container() + QStringLiteral("/capture_control_v1.lock");
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(captureLock) == 1; }, 30000));
        QCOMPARE(swept.wait_for(0s), std::future_status::timeout);
        QVERIFY(!holds(Keys::recordingState)); // what needs no capture-control lock is already gone
        QVERIFY(holds(Keys::captureStartSignal));
        child.send("release");
        QCOMPARE(child.nextLine(), QByteArray("released"));
        QVERIFY(swept.get());
        QVERIFY(!holds(Keys::captureStartSignal) && !holds(Keys::captureStopSignal) &&
                !holds(Keys::captureCancelSignal));
    }
};

ORVO_TEST_MAIN(tst_OrphanedSharedStateSweep)
#include "tst_OrphanedSharedStateSweep.moc"
