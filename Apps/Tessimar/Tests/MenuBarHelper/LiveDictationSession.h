#pragma once

#include "ScriptedRecordingOutputMuteWorker.h"
#include "StopFixture.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDateTime>

#include <State/MenuBarAppState.h>
#include <memory>

// Where a dictation session records: through the recording a test gives, from the source of that name as
// the device manager prepares it; else through the harness's scripted recorder, from a made-up source.
struct DictationMicrophone {
    std::shared_ptr<TessimarCore::TranscriptionAudioRecording> recording;
    QString deviceUID = QStringLiteral("test-mic");
};

// A session that dictates for real: the transcription service over a scripted recorder (or the recording
// a test gives) and the speech stand-in (in the harness's virtual time), a signed-in account unless the
// collaborators check otherwise, a microphone the resolver always finds and a scripted output-mute worker.
// The state machine's clock and timers are the test's.
class LiveDictationSession {
public:
    explicit LiveDictationSession(OrvoKeyboardHelper::MenuBarAppState::Collaborators collaborators,
                                  DictationMicrophone microphone = {});
    ~LiveDictationSession();

    OrvoKeyboardHelper::MenuBarAppState& session() const { return *m_session; }
    TessimarCore::AppStateMachine& machine() const { return m_session->stateMachine(); }

    // The speech service finishes every commit with `finalText`.
    void scriptFinal(const QString& finalText);
    // Presses the key, lets the start confirm its capture and makes it a held recording.
    bool pressAndHold();
    // Sends `seconds` of voiced audio through the running scripted capture.
    void capture(double seconds);
    // Releases the key `heldMS` after the press on the machine's clock.
    void release(qint64 heldMS);

    StopTesting::StopHarness harness;
    std::shared_ptr<ScriptedRecordingOutputMuteWorker> worker =
        std::make_shared<ScriptedRecordingOutputMuteWorker>();
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());

private:
    std::unique_ptr<OrvoKeyboardHelper::MenuBarAppState> m_session;
    QDateTime m_pressedAt;
};
