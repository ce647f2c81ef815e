#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>
#include <TessimarCore/Models/CaptureUsageContext.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <Dictation/DictationStep.h>
#include <Dictation/RecordingStartAttemptController.h>
#include <memory>
#include <optional>

namespace TessimarCore {
class AppFatalError;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

// The start of a dictation: the attempts the state machine begins, the one whose start may still act, its
// gates (the update block, the microphone, the sign-in) and the preparation of the new dictation, which
// then goes on to capture. A start comes back from many suspensions; it goes on only while its attempt is
// the recorded, valid one and its dictation is still the session's current one. Main thread.
class DictationStart final : public DictationStep {
public:
    // Where the capture of an attempt was started.
    struct CaptureUsageAttempt {
        TessimarCore::RecordingAttemptID attempt;
        TessimarCore::CaptureUsageContext context;
    };

    explicit DictationStart(DictationSession& session);

    // The machine began `attemptID`: an older open attempt ends first, and the front application is noted
    // as where the capture starts.
    void recordingAttemptDidBegin(const TessimarCore::RecordingAttemptID& attemptID);
    // The scoped start of the machine's attempt, and the start of the current attempt for a preparation.
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID attemptID);
    QCoro::Task<> startRecording(quint64 preparationGeneration);
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID attemptID, quint64 preparationGeneration);
    // Only the recorded, valid attempt is cancelled and finalized; a late call is logged.
    void cancelRecording(const TessimarCore::RecordingAttemptID& attemptID);
    // Only the recorded, valid attempt is reset, and then finalized: a second reset for it, or one after its
    // cancel, is late.
    void resetSession(const TessimarCore::RecordingAttemptID& attemptID);

    // The start may still prepare: its dictation current, the same active preparation, an initializing
    // state.
    bool recordingInitializationIsCurrent(const QPointer<Dictation>& dictation,
                                          quint64 preparationGeneration) const;
    // The start may still publish: its dictation current and a preparing, recording or stopping machine.
    bool recordingStartTaskMayPublish(const QPointer<Dictation>& dictation,
                                      quint64 preparationGeneration) const;
    // The attempt is the machine's current one, recorded and valid, no helper restart is pending and the
    // start task asking has not been cancelled.
    bool isCurrentRecordingStartAttempt(const TessimarCore::RecordingAttemptID& attemptID,
                                        const CommonKit::CancellationToken& startTask = {}) const;
    void logIgnoredRecordingStartCallback(const TessimarCore::RecordingAttemptID& attemptID,
                                          const QString& stage) const;
    RecordingStartAttemptController& attemptController() const { return *m_recordingStartAttemptController; }

    // The context the dictation starts from, and what follows from it: the output mode, the edit mode and
    // the prompt.
    void applyStartContext(std::optional<OrvoKeyboard::DictationContext> context,
                           OrvoKeyboard::AppConfig::ContextLevel initialLevel);
    // The server refinement of this dictation, bound to the edit mode the start settled on; once capture
    // runs it goes to the transcription service as a mid-session change.
    void bindStreamingRefineConfiguration(bool captureRunning);

    const std::optional<CaptureUsageAttempt>& captureUsageContext() const { return m_captureUsageContext; }
    void setCaptureUsageContext(std::optional<CaptureUsageAttempt> value) {
        m_captureUsageContext = std::move(value);
    }

private:
    QCoro::Task<> performStartRecording(TessimarCore::RecordingAttemptID attemptID,
                                        quint64 preparationGeneration,
                                        CommonKit::CancellationToken startTask);
    // Invalidates an older unfinalized attempt and ends it in this same turn.
    void finalizeSupersededRecordingAttempt(const TessimarCore::RecordingAttemptID& newAttemptID,
                                            const QString& cancelSource);
    // Tears the attempt down, resets the session for it and finalizes it.
    void endRecordingAttempt(const RecordingStartAttemptController::Finalization& attempt,
                             const QString& cancelSource);
    void failRecordingStartGate(const TessimarCore::RecordingAttemptID& attemptID,
                                quint64 preparationGeneration, const TessimarCore::AppFatalError& error);

    std::unique_ptr<RecordingStartAttemptController> m_recordingStartAttemptController;
    std::optional<CaptureUsageAttempt> m_captureUsageContext;
};

} // namespace OrvoKeyboardHelper
