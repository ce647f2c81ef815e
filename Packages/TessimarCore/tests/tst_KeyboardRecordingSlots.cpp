#include "KeyboardSessionFixture.h"

#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/StopRequest.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <limits>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using State = BackgroundRecordingState;
namespace Keys = KeyboardSessionKeys;

class tst_KeyboardRecordingSlots : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;

    KeyboardRecordingSlots& recording() { return m_store->recording(); }
    std::optional<QByteArray> stored(const char* key) { return m_store->defaults().data(QLatin1String(key)); }
    void storeBytes(const char* key, const QByteArray& bytes) {
        m_store->defaults().set(bytes, QLatin1String(key));
    }

    // A recording whose capture session is `session`, with `durationMS` captured.
    void recordingWithCapture(const QUuid& session, std::optional<qint64> durationMS,
                              std::optional<qint64> remaining = std::nullopt) {
        recording().startRecording(false, false);
        m_store->captureSignals().updateCaptureSessionInfo(session, m_clock.now());
        State state = *recording().loadRecordingState();
        state.capturedDurationMS = durationMS;
        state.captureRemainingSeconds = remaining;
        recording().saveRecordingState(state);
    }

private Q_SLOTS:
    void init() { m_store = makeStore(QStringLiteral("recording"), m_clock); }
    void cleanup() { m_store.reset(); }

    void anOldRecordGainsItsStatusTimeOnFirstRead() {
        storeBytes(Keys::recordingState, R"({"status":"recording","audioLevel":0,"heartbeat":1000.5})");
        const std::optional<State> state = recording().loadRecordingState();
        QVERIFY(state);
        QCOMPARE(state->statusUpdatedAt, state->heartbeat);
        const QByteArray upgraded = R"("statusUpdatedAt":1000.5)";
        QVERIFY(stored(Keys::recordingState)->contains(upgraded));
    }

    void standbyFlags_data() {
        QTest::addColumn<bool>("standby");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<std::optional<bool>>("storedStandby");
        QTest::addColumn<std::optional<bool>>("storedReady");
        QTest::addColumn<bool>("marked");
        QTest::addRow("an ordinary recording keeps no standby flags")
            << false << true << std::optional<bool>() << std::optional<bool>() << false;
        QTest::addRow("a standby not ready yet")
            << true << false << std::optional(true) << std::optional(false) << true;
        QTest::addRow("a standby already ready")
            << true << true << std::optional(true) << std::optional(true) << true;
    }

    void standbyFlags() {
        QFETCH(bool, standby);
        QFETCH(bool, ready);
        QFETCH(std::optional<bool>, storedStandby);
        QFETCH(std::optional<bool>, storedReady);
        QFETCH(bool, marked);
        recording().startRecording(standby, ready);
        const State started = *recording().loadRecordingState();
        QCOMPARE(started.isPiPStandby, storedStandby);
        QCOMPARE(started.isPiPStandbyReady, storedReady);
        QCOMPARE(started.status, State::Status::recording);
        m_clock.advanceMs(500);
        QCOMPARE(recording().markPiPStandbyReady(), marked);
        const State after = *recording().loadRecordingState();
        QCOMPARE(after.isPiPStandbyReady, marked ? std::optional(true) : storedReady);
        QCOMPARE(after.heartbeat, marked ? m_clock.now() : started.heartbeat);
        QCOMPARE(after.statusUpdatedAt, started.statusUpdatedAt);
    }

    void startAndStopClearTheRequests() {
        m_store->writeAudioLevelFast(0.5f);
        recording().createCaptureRequest(m_clock.now(), std::nullopt, std::nullopt, std::nullopt);
        recording().requestStop();
        recording().updateMainAppPresence(true);
        recording().startRecording(false, false);
        QVERIFY(!recording().loadCaptureRequest() && !recording().isStopRequested());
        QCOMPARE(m_store->readAudioLevelFast(), std::optional(0.0f));

        recording().createCaptureRequest(m_clock.now(), std::nullopt, std::nullopt, std::nullopt);
        recording().requestStop();
        m_store->writeAudioLevelFast(0.5f);
        const auto log = TestSupport::CapturingLog::install();
        recording().stopRecording();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Background recording stopped")), 1);
        QVERIFY(!stored(Keys::recordingState) && !stored(Keys::captureRequest) && !stored(Keys::stopRequest));
        QCOMPARE(m_store->readAudioLevelFast(), std::optional(0.0f));
        QVERIFY(stored(Keys::mainAppPresence));
    }

    void pauseReasonsGoOnlyWithThePausedStatus_data() {
        QTest::addColumn<State::Status>("status");
        QTest::addColumn<std::optional<State::PauseReason>>("given");
        QTest::addColumn<std::optional<State::PauseReason>>("kept");
        const auto muted = std::optional(State::PauseReason::builtInMicMuted);
        QTest::addRow("paused with a reason") << State::Status::paused << muted << muted;
        QTest::addRow("paused without a reason")
            << State::Status::paused << std::optional<State::PauseReason>()
            << std::optional<State::PauseReason>();
        QTest::addRow("recording drops a reason given with it")
            << State::Status::recording << muted << std::optional<State::PauseReason>();
    }

    void pauseReasonsGoOnlyWithThePausedStatus() {
        QFETCH(State::Status, status);
        QFETCH(std::optional<State::PauseReason>, given);
        QFETCH(std::optional<State::PauseReason>, kept);
        recording().startRecording(false, false);
        recording().updateRecordingStatus(State::Status::paused, State::PauseReason::routeDisconnected);
        m_clock.advanceMs(1000);
        recording().updateRecordingStatus(status, given);
        const State state = *recording().loadRecordingState();
        QCOMPARE(state.pauseReason, kept);
        QCOMPARE(state.statusUpdatedAt, m_clock.now());
        QCOMPARE(state.heartbeat, m_clock.now());
        QCOMPARE(stored(Keys::recordingState)->contains("pauseReason"), kept.has_value());
    }

    void anErrorNeedsARecord() {
        const auto log = TestSupport::CapturingLog::install();
        recording().updateRecordingStatus(State::Status::paused, std::nullopt);
        recording().setRecordingError(QStringLiteral("microphone gone"));
        QCOMPARE(log->count(QStringLiteral("Cannot update status: no recording state")), 1);
        QCOMPARE(log->count(QStringLiteral("Recording error: microphone gone")), 0);
        recording().startRecording(false, false);
        recording().setRecordingError(QStringLiteral("microphone gone"));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Recording error: microphone gone")), 1);
        QCOMPARE(recording().loadRecordingState()->status, State::Status::error);
        QCOMPARE(recording().loadRecordingState()->errorMessage, QStringLiteral("microphone gone"));
    }

    void liveRecordings_data() {
        QTest::addColumn<State::Status>("status");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("active");
        QTest::addRow("an error 1 s old") << State::Status::error << qint64(1000) << false;
        QTest::addRow("paused 4 s ago") << State::Status::paused << qint64(4000) << true;
        QTest::addRow("recording 5 s ago") << State::Status::recording << qint64(5000) << false;
        QTest::addRow("recording 4.999 s ago") << State::Status::recording << qint64(4999) << true;
        QTest::addRow("idle and fresh") << State::Status::idle << qint64(0) << false;
    }

    void liveRecordings() {
        QFETCH(State::Status, status);
        QFETCH(qint64, ageMs);
        QFETCH(bool, active);
        recording().startRecording(false, false);
        recording().updateRecordingStatus(status, std::nullopt);
        m_clock.advanceMs(ageMs);
        QCOMPARE(recording().isRecordingActive(5), active);
    }

    void levelsThatCannotBeStoredLeaveTheRecord() {
        recording().startRecording(false, false);
        recording().updateAudioLevel(0.3f);
        recording().updateAudioLevel(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(recording().loadRecordingState()->audioLevel, 0.3f);
    }

    void captureProgressWholeSeconds_data() {
        QTest::addColumn<std::optional<qint64>>("storedMs");
        QTest::addColumn<std::optional<qint64>>("storedRemaining");
        QTest::addColumn<qint64>("reportedMs");
        QTest::addColumn<std::optional<qint64>>("reportedRemaining");
        QTest::addColumn<bool>("written");
        QTest::addColumn<qint64>("storedAfter");
        QTest::addRow("1.2 s then 1.9 s, same remaining: nothing written")
            << std::optional<qint64>(1200) << std::optional<qint64>(8) << qint64(1900)
            << std::optional<qint64>(8) << false << qint64(1200);
        QTest::addRow("1.999 s then 2 s: written")
            << std::optional<qint64>(1999) << std::optional<qint64>(8) << qint64(2000)
            << std::optional<qint64>(8) << true << qint64(2000);
        QTest::addRow("the remaining seconds alone: written")
            << std::optional<qint64>(1200) << std::optional<qint64>(8) << qint64(1300)
            << std::optional<qint64>(7) << true << qint64(1300);
        QTest::addRow("the remaining seconds cleared: written")
            << std::optional<qint64>(1200) << std::optional<qint64>(8) << qint64(1300)
            << std::optional<qint64>() << true << qint64(1300);
        QTest::addRow("a negative duration is stored as 0")
            << std::optional<qint64>(1200) << std::optional<qint64>() << qint64(-40)
            << std::optional<qint64>() << true << qint64(0);
        QTest::addRow("a first report is written")
            << std::optional<qint64>() << std::optional<qint64>() << qint64(10) << std::optional<qint64>()
            << true << qint64(10);
    }

    void captureProgressWholeSeconds() {
        QFETCH(std::optional<qint64>, storedMs);
        QFETCH(std::optional<qint64>, storedRemaining);
        QFETCH(qint64, reportedMs);
        QFETCH(std::optional<qint64>, reportedRemaining);
        QFETCH(bool, written);
        QFETCH(qint64, storedAfter);
        const QUuid session = QUuid::createUuid();
        recordingWithCapture(session, storedMs, storedRemaining);
        const QDateTime before = recording().loadRecordingState()->heartbeat;
        m_clock.advanceMs(300);
        QVERIFY(recording().updateCaptureProgress(session, reportedMs, reportedRemaining));
        const State after = *recording().loadRecordingState();
        QCOMPARE(after.capturedDurationMS, std::optional(storedAfter));
        QCOMPARE(after.heartbeat, written ? m_clock.now() : before);
        QCOMPARE(after.captureRemainingSeconds, written ? reportedRemaining : storedRemaining);
    }

    void captureProgressOfAnotherSession() {
        recordingWithCapture(QUuid::createUuid(), 100);
        const QByteArray before = *stored(Keys::recordingState);
        QVERIFY(!recording().updateCaptureProgress(QUuid::createUuid(), 5000, 3));
        QCOMPARE(*stored(Keys::recordingState), before);
        recording().stopRecording();
        QVERIFY(!recording().updateCaptureProgress(QUuid::createUuid(), 5000, 3));
    }

    void requestsAreMatchedById() {
        const auto log = TestSupport::CapturingLog::install();
        m_clock.advanceMs(1500);
        const QUuid id = recording().createCaptureRequest(
            m_clock.now().addMSecs(-1500), QStringLiteral("before"), std::nullopt, std::nullopt);
        QCOMPARE(
            log->count(
                QStringLiteral("Created capture request: %1, duration: 1.5s").arg(CommonKit::uuidText(id))),
            1);
        recording().updateCaptureStatus(CaptureRequest::Status::processing, QUuid::createUuid());
        QCOMPARE(log->count(QStringLiteral("Cannot update capture status: request not found or ID mismatch")),
                 1);
        QCOMPARE(recording().loadCaptureRequest()->status, CaptureRequest::Status::pending);

        recording().failCaptureRequest(id, QStringLiteral("no speech"));
        m_clock.advanceMs(100);
        recording().completeCaptureRequest(id, QStringLiteral("héllo 👋🏽"));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Capture completed: 7 chars")), 1);
        const CaptureRequest request = *recording().loadCaptureRequest();
        QCOMPARE(request.status, CaptureRequest::Status::completed);
        QCOMPARE(request.result, QStringLiteral("héllo 👋🏽"));
        QCOMPARE(request.error, QStringLiteral("no speech")); // completing leaves the earlier error
        QCOMPARE(request.completedAt, m_clock.now());
        QCOMPARE(request.textBeforeCursor, QStringLiteral("before"));
        QCOMPARE(request.captureDuration(), 1.5);

        recording().clearCaptureRequest();
        recording().completeCaptureRequest(id, QStringLiteral("late"));
        QVERIFY(!recording().loadCaptureRequest());
    }

    void aCaptureOfWholeSecondsLogsAFraction() {
        const auto log = TestSupport::CapturingLog::install();
        const QUuid id = recording().createCaptureRequest(m_clock.now().addSecs(-1), std::nullopt,
                                                          std::nullopt, std::nullopt);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral(", duration: 1.0s")), 1);
        QVERIFY(!id.isNull());
    }

    void stopRequestsAreAnyBytes() {
        QVERIFY(!recording().isStopRequested());
        storeBytes(Keys::stopRequest, "not a stop request");
        QVERIFY(recording().isStopRequested());
        recording().clearStopRequest();
        QVERIFY(!recording().isStopRequested());
        recording().requestStop();
        QCOMPARE(decodeRecord<StopRequest>(*stored(Keys::stopRequest)), StopRequest{m_clock.now()});
    }

    void presence_data() {
        QTest::addColumn<std::optional<bool>>("foreground");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("answer");
        QTest::addRow("never reported") << std::optional<bool>() << qint64(0) << false;
        QTest::addRow("in the background, fresh") << std::optional(false) << qint64(0) << false;
        QTest::addRow("in the foreground, fresh") << std::optional(true) << qint64(2999) << true;
        QTest::addRow("in the foreground, as old as the timeout")
            << std::optional(true) << qint64(3000) << false;
    }

    void presence() {
        QFETCH(std::optional<bool>, foreground);
        QFETCH(qint64, ageMs);
        QFETCH(bool, answer);
        if (foreground)
            recording().updateMainAppPresence(*foreground);
        m_clock.advanceMs(ageMs);
        QCOMPARE(recording().isMainAppForeground(3), answer);
    }
};

ORVO_TEST_MAIN(tst_KeyboardRecordingSlots)
#include "tst_KeyboardRecordingSlots.moc"
