#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureRequest.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/KeyboardSession/StopRequest.h>
#include <TestSupport/TestMain.h>

#include <limits>

using namespace TessimarCore;
using State = BackgroundRecordingState;

namespace {

const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime now = epoch.addSecs(1000);

State stateAged(State::Status status, double ageSeconds) {
    State state;
    state.status = status;
    state.heartbeat = now.addMSecs(-qint64(ageSeconds * 1000));
    return state;
}

} // namespace

class tst_KeyboardRecordingRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordingStateReads_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addRow("the three required keys are enough")
            << QByteArray(R"({"status":"idle","audioLevel":0,"heartbeat":1000})") << true;
        QTest::addRow("no status fails") << QByteArray(R"({"audioLevel":0,"heartbeat":1000})") << false;
        QTest::addRow("no level fails") << QByteArray(R"({"status":"idle","heartbeat":1000})") << false;
        QTest::addRow("no heartbeat fails") << QByteArray(R"({"status":"idle","audioLevel":0})") << false;
        QTest::addRow("a null heartbeat fails")
            << QByteArray(R"({"status":"idle","audioLevel":0,"heartbeat":null})") << false;
        QTest::addRow("an unknown status fails")
            << QByteArray(R"({"status":"stopped","audioLevel":0,"heartbeat":1000})") << false;
        QTest::addRow("an unknown pause reason reads")
            << QByteArray(
                   R"({"status":"paused","audioLevel":0,"heartbeat":1000,"pauseReason":"solar-flare"})")
            << true;
        QTest::addRow("a pause reason that is no text fails")
            << QByteArray(R"({"status":"paused","audioLevel":0,"heartbeat":1000,"pauseReason":3})") << false;
        QTest::addRow("null optionals read as absent")
            << QByteArray(R"({"status":"idle","audioLevel":0,"heartbeat":1000,"startedAt":null,)"
                          R"("activeCaptureSessionId":null,"isPiPStandby":null})")
            << true;
        QTest::addRow("unknown keys are ignored")
            << QByteArray(R"({"later":{"x":[1]},"status":"idle","audioLevel":0,"heartbeat":1000})") << true;
        QTest::addRow("a level past a float fails")
            << QByteArray(R"({"status":"idle","audioLevel":1e300,"heartbeat":1000})") << false;
        QTest::addRow("a fractional duration fails")
            << QByteArray(R"({"status":"idle","audioLevel":0,"heartbeat":1000,"capturedDurationMS":1.5})")
            << false;
        QTest::addRow("a malformed session UUID fails")
            << QByteArray(
                   R"({"status":"idle","audioLevel":0,"heartbeat":1000,"activeCaptureSessionId":"abc"})")
            << false;
        QTest::addRow("a lower-case session UUID reads")
            << QByteArray(R"({"status":"idle","audioLevel":0,"heartbeat":1000,)"
                          R"("activeCaptureSessionId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})")
            << true;
        QTest::addRow("an array is no record") << QByteArray(R"([{"status":"idle"}])") << false;
        QTest::addRow("truncated JSON is no record") << QByteArray("{\"status\":\"idle\",\"audio") << false;
    }

    void recordingStateReads() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QCOMPARE(decodeRecord<State>(json).has_value(), reads);
    }

    void minimalRecordHasNothingElse() {
        const std::optional<State> state = decodeRecord<State>(
            R"({"status":"paused","audioLevel":0.5,"heartbeat":12.25,"pauseReason":"x"})");
        QVERIFY(state);
        QCOMPARE(state->heartbeat, epoch.addMSecs(12250));
        QCOMPARE(state->audioLevel, 0.5f);
        QCOMPARE(state->pauseReason, State::PauseReason::unknown);
        QVERIFY(!state->startedAt && !state->statusUpdatedAt && !state->activeCaptureSessionId);
        QVERIFY(!state->isPiPStandby && !state->isResidentPiPStandby());
        QVERIFY(!State::pauseReasonFromRawValue(QStringLiteral("x")));
    }

    // Keys in declared order, compact, dates from 2001, UUIDs upper case, absent optionals left out.
    void recordingStateWritesInDeclaredOrder() {
        State state;
        state.status = State::Status::paused;
        state.startedAt = epoch.addSecs(10);
        state.audioLevel = 0.25f;
        state.heartbeat = epoch.addMSecs(12500);
        state.activeCaptureSessionId = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        state.capturedDurationMS = 1200;
        state.pauseReason = State::PauseReason::builtInMicMuted;
        state.isPiPStandby = true;
        const QByteArray expected =
            R"({"status":"paused","startedAt":10.0,"audioLevel":0.25,"heartbeat":12.5,)"
            R"("activeCaptureSessionId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
            R"("capturedDurationMS":1200,"pauseReason":"built-in-mic-muted","isPiPStandby":true})";
        QCOMPARE(encodeRecord(state), expected);
        QCOMPARE(decodeRecord<State>(*encodeRecord(state)), state);
    }

    void levelsJsonCannotHoldAreNotWritten_data() {
        QTest::addColumn<float>("level");
        QTest::addRow("not a number") << std::numeric_limits<float>::quiet_NaN();
        QTest::addRow("infinite") << std::numeric_limits<float>::infinity();
    }

    void levelsJsonCannotHoldAreNotWritten() {
        QFETCH(float, level);
        State state = stateAged(State::Status::recording, 0);
        state.audioLevel = level;
        QVERIFY(!encodeRecord(state));
    }

    void residentStandby_data() {
        QTest::addColumn<std::optional<bool>>("standby");
        QTest::addColumn<std::optional<bool>>("ready");
        QTest::addColumn<bool>("resident");
        QTest::addRow("standby without a ready report")
            << std::optional(true) << std::optional<bool>() << true;
        QTest::addRow("standby reported ready") << std::optional(true) << std::optional(true) << true;
        QTest::addRow("standby not ready yet") << std::optional(true) << std::optional(false) << false;
        QTest::addRow("an ordinary recording") << std::optional<bool>() << std::optional<bool>() << false;
        QTest::addRow("standby false") << std::optional(false) << std::optional(true) << false;
    }

    void residentStandby() {
        QFETCH(std::optional<bool>, standby);
        QFETCH(std::optional<bool>, ready);
        QFETCH(bool, resident);
        State state;
        state.isPiPStandby = standby;
        state.isPiPStandbyReady = ready;
        QCOMPARE(state.isResidentPiPStandby(), resident);
    }

    void liveness() {
        QCOMPARE(State::heartbeatTimeout(State::Status::paused), 30.0);
        for (const auto status : {State::Status::recording, State::Status::idle, State::Status::error})
            QCOMPARE(State::heartbeatTimeout(status), 5.0);
        QCOMPARE(State::heartbeatTimeout(std::nullopt), 5.0);
        QVERIFY(!stateAged(State::Status::recording, 5).isAlive(now, 5));
        QVERIFY(stateAged(State::Status::recording, 4.999).isAlive(now, 5));
        QVERIFY(stateAged(State::Status::recording, -60).isAlive(now, 5)); // in the future counts as alive
        State state = stateAged(State::Status::recording, 2);
        QCOMPARE(state.statusAge(now), 2.0);
        state.statusUpdatedAt = now.addSecs(-7);
        QCOMPARE(state.statusAge(now), 7.0);
        QCOMPARE(state.duration(now), 0.0);
    }

    void fullStopStartRepair_data() {
        QTest::addColumn<std::optional<State>>("state");
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<bool>("intentionallyOff");
        QTest::addColumn<bool>("repair");
        QTest::addRow("no record") << std::optional<State>() << true << false << true;
        QTest::addRow("paused 29 s ago")
            << std::optional(stateAged(State::Status::paused, 29)) << false << false << false;
        QTest::addRow("paused 30 s ago")
            << std::optional(stateAged(State::Status::paused, 30)) << true << false << true;
        QTest::addRow("recording with the engine running")
            << std::optional(stateAged(State::Status::recording, 1)) << true << false << false;
        QTest::addRow("recording with the engine switched off on purpose")
            << std::optional(stateAged(State::Status::recording, 1)) << false << true << false;
        QTest::addRow("recording with the engine stopped")
            << std::optional(stateAged(State::Status::recording, 1)) << false << false << true;
        QTest::addRow("recording with a stale heartbeat")
            << std::optional(stateAged(State::Status::recording, 5)) << true << false << true;
        QTest::addRow("a fresh idle record")
            << std::optional(stateAged(State::Status::idle, 0)) << true << false << true;
        QTest::addRow("a fresh error record")
            << std::optional(stateAged(State::Status::error, 0)) << true << false << true;
    }

    void fullStopStartRepair() {
        QFETCH(std::optional<State>, state);
        QFETCH(bool, engineRunning);
        QFETCH(bool, intentionallyOff);
        QFETCH(bool, repair);
        QCOMPARE(State::needsFullStopStartRepair(state, engineRunning, now, intentionallyOff), repair);
    }

    void captureRequestReads_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        const QByteArray required =
            R"("requestId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","captureStartTime":1,"createdAt":2.5)";
        QTest::addRow("the four required keys") << "{" + required + R"(,"status":"pending"})" << true;
        QTest::addRow("a null result reads as absent")
            << "{" + required + R"(,"status":"completed","result":null})" << true;
        QTest::addRow("an unknown status fails") << "{" + required + R"(,"status":"cancelled"})" << false;
        QTest::addRow("no creation time fails")
            << QByteArray(R"({"requestId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","captureStartTime":1,)"
                          R"("status":"pending"})")
            << false;
    }

    void captureRequestReads() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const std::optional<CaptureRequest> request = decodeRecord<CaptureRequest>(json);
        QCOMPARE(request.has_value(), reads);
        if (request) {
            QVERIFY(!request->result);
            QCOMPARE(request->captureDuration(), 1.5);
        }
    }

    void captureRequestWritesOnlyWhatItHas() {
        CaptureRequest request;
        request.requestId = QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        request.status = CaptureRequest::Status::processing;
        request.captureStartTime = epoch;
        request.createdAt = epoch.addMSecs(250);
        request.selectedText = QStringLiteral("é");
        const QByteArray expected =
            R"({"requestId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","status":"processing",)"
            R"("captureStartTime":0.0,"createdAt":0.25,"selectedText":"é"})";
        QCOMPARE(encodeRecord(request), expected);
        QVERIFY(request.isPending() && !request.isCompleted());
        const QByteArray unixEpoch = R"({"timestamp":-978307200.0})";
        QCOMPARE(encodeRecord(StopRequest{epoch.addSecs(-978307200)}), unixEpoch);
    }
};

ORVO_TEST_MAIN(tst_KeyboardRecordingRecords)
#include "tst_KeyboardRecordingRecords.moc"
