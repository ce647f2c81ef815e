#include "LiveDictationSession.h"

#include "SessionFixture.h"

#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/StateMachine/AppEvent.h>

#include <QTest>

#include <Services/RecordingOutputMuteController.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using Action = TestSupport::StandInSpeechService::Action;

LiveDictationSession::LiveDictationSession(MenuBarAppState::Collaborators collaborators,
                                           DictationMicrophone microphone)
    : harness({}, microphone.recording) {
    // The harness owns the service and outlives the session.
    collaborators.transcriptionService = std::shared_ptr<TessimarCore::LLMTranscriptionService>(
        &harness.service(), [](TessimarCore::LLMTranscriptionService*) {});
    if (!collaborators.platformAuthenticationCheck)
        collaborators.platformAuthenticationCheck = []() -> QCoro::Task<bool> { co_return true; };
    if (microphone.recording) {
        // A real capture binds the source the device manager prepared.
        collaborators.recordingInputResolver = [uid = microphone.deviceUID](const QString&,
                                                                            const QUuid& operationID) {
            return TessimarCore::AudioDeviceManager::prepareInput(uid, operationID);
        };
    } else {
        collaborators.recordingInputResolver = [uid = microphone.deviceUID](const QString&,
                                                                            const QUuid& operationID) {
            TessimarCore::PreparedAudioInput input;
            input.operationID = operationID;
            input.deviceUID = uid;
            input.deviceName = QStringLiteral("Test Microphone");
            input.transportClass = TessimarCore::AudioInputTransportClass::builtIn;
            return std::optional{input};
        };
    }
    collaborators.recordingOutputController = std::make_shared<RecordingOutputMuteController>(worker);
    m_session = OrvoKeyboardHelper::Testing::makeSession(std::move(collaborators));
    machine().setDateProvider([now = now] { return *now; });
    machine().setTimerStarter([](QTimer&) {});
    harness.scriptReadySession();
}

LiveDictationSession::~LiveDictationSession() {
    machine().reset();
    m_session.reset();
    OrvoKeyboardHelper::Testing::drainEvents();
}

void LiveDictationSession::scriptFinal(const QString& finalText) {
    harness.speech.on("audio.commit",
                      {Action::send(StopTesting::finalSegment(finalText)),
                       Action::send(TestSupport::StandInSpeechService::message("session.finished"))});
}

bool LiveDictationSession::pressAndHold() {
    m_pressedAt = *now;
    machine().send(AppEvent::PrimaryKeyDown{});
    if (!harness.advanceUntil([this] { return machine().state().is<AppState::AwaitingLongPressOrTap>(); }))
        return false;
    machine().send(AppEvent::LongPressTimerFired{});
    return machine().state().is<AppState::RecordingActive>();
}

void LiveDictationSession::capture(double seconds) {
    constexpr int samplesPerChunk = 3200;
    const int samples = qRound(seconds * 16000);
    harness.recorder->deliverChunks(samples / samplesPerChunk);
    if (samples % samplesPerChunk != 0)
        harness.recorder->deliverSamples(samples % samplesPerChunk);
}

void LiveDictationSession::release(qint64 heldMS) {
    *now = m_pressedAt.addMSecs(heldMS);
    machine().send(AppEvent::PrimaryKeyUp{});
}
