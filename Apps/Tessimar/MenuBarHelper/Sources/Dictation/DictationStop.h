#pragma once

#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <Dictation/DictationStep.h>
#include <chrono>
#include <exception>
#include <optional>

namespace OrvoKeyboardHelper {

// The stop of a recording: the final transcript awaited while a voice edit's selection is read, the
// recording's length as the history keeps it, and what follows from the transcript (nothing heard, a
// made-up transcript, one kept for a cancelled processing, or the text that goes on to its refinement).
// The final text goes from the stop to the refinement as a parameter. Main thread.
class DictationStop final : public DictationStep {
public:
    explicit DictationStop(DictationSession& session);

    // A stopped recording's duration as the history keeps it: finite, positive, at most the limit; else 0.
    static double sanitizedRecordingDuration(double raw);

    QCoro::Task<> stopRecording();
    // A press too brief to record: the overlay goes and the hint on how to dictate shows.
    void showInfoOverlay();

    // How long the last stop waited for its final transcript, and when its processing began.
    double lastAsrDuration() const { return m_lastAsrDuration; }
    void setLastAsrDuration(double value) { m_lastAsrDuration = value; }
    const std::optional<QDateTime>& processingStartTime() const { return m_processingStartTime; }
    void setProcessingStartTime(std::optional<QDateTime> value) { m_processingStartTime = std::move(value); }

private:
    bool isProcessingCancelledError() const;
    void updateStopDurations(std::chrono::steady_clock::time_point stopBegan);
    // The stopped recording's sanitised duration, from its stored file when known, else from the service.
    void updateRecordingDurationFromStop();
    // Waits for the stop's recording still being written; false when the dictation is gone meanwhile.
    QCoro::Task<bool> awaitStopAudioAttachment(QPointer<Dictation> dictation, const QString& staleLog);
    void dropStopAudioAttachment();
    void discardEarlyRawDelivery(const TessimarCore::StopTranscriptionResult::EarlyRawDelivery& delivery);
    void failStopRecording(const QPointer<Dictation>& dictation, const std::exception_ptr& error);

    double m_lastAsrDuration = 0;
    std::optional<QDateTime> m_processingStartTime;
};

} // namespace OrvoKeyboardHelper
