#pragma once

#include <Shared/Models/DictationContext.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/Services/Transcription/CancelledRecordingAudio.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <Dictation/DictationStep.h>
#include <optional>

namespace OrvoKeyboardHelper {

// The cancel of a recording and the retry it offers: the teardown in its fixed order, the audio of a long
// enough recording kept as a "cancelled" history record in the background, and the offer to retry from it,
// which survives the one reset that follows the cancel. What the overlay reads of the offer notifies.
// Main thread.
class DictationCancellation final : public QObject, public DictationStep {
    Q_OBJECT

public:
    static constexpr double cancelledRecordingRetryMinimumSeconds = 5.0;

    explicit DictationCancellation(DictationSession& session);

    // The machine's unscoped cancel: the recorded attempt, whatever its flags (a finalized one is then only
    // logged as a late cancel), or the current recording when none is recorded.
    void cancelRecording();
    // Ends a recording in a fixed order: feedback, pending tasks, the transcription (keeping its audio when
    // local capture ran and no selection was being edited), the output protection, the overlay (unless a
    // newer attempt or a failure owns it) and the analytics event. Five seconds of audio or more become a
    // retry offer whose recording is saved in the background. No attempt: the current one, whatever it is.
    void performCancelledRecordingTeardown(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                           bool acceptedLocalCapture, const QString& cancelSource);
    // Stores the audio (Ogg, else WAV) and saves its "cancelled" history record; a current offer gets the
    // file as its retry material, or is withdrawn when nothing could be kept. A retry pressed meanwhile runs
    // once the material is ready.
    QCoro::Task<> saveCancelledRecordingRecord(TessimarCore::CancelledRecordingAudio audio, QString mode,
                                               std::optional<OrvoKeyboard::DictationContext> context,
                                               QUuid retryID);
    // How a cancelled recording's audio is stored; the defaults are the recorder's Ogg encoder and the
    // recording history's background save.
    void setCancelledRecordingAudioStorage(TessimarCore::StopAudioPersistence::Encoder encodeOGG,
                                           TessimarCore::StopAudioPersistence::Saver saveFile);

    // A new offer replacing any other; it survives the session reset that follows the cancel.
    QUuid beginCancelledRecordingRetry();
    // Marks the current offer's material as pending and shows its retry popup; false for a stale offer.
    bool prepareCancelledRecordingRetryPopup(const QUuid& retryID);
    bool isCurrentCancelledRecordingRetry(const QUuid& retryID) const;
    // The current offer's audio could not be kept: withdraws it behind a popup that only dismisses.
    void clearCancelledRecordingRetryAfterMaterialFailure(const QUuid& retryID);
    void clearCancelledRecordingRetryState();
    // A reset: the offer goes unless it was made for the cancel this reset follows.
    void sessionDidReset();

    // The offer's material is still being written; the retry button was pressed meanwhile.
    bool cancelledRecordingRetryPending() const { return m_cancelledRecordingRetryPending; }
    void setCancelledRecordingRetryPending(bool value);
    bool cancelledRecordingRetryRequested() const { return m_cancelledRecordingRetryRequested; }
    void setCancelledRecordingRetryRequested(bool value) { m_cancelledRecordingRetryRequested = value; }
    const std::optional<QUuid>& cancelledRecordingRetryID() const { return m_cancelledRecordingRetryID; }
    void setCancelledRecordingRetryID(std::optional<QUuid> value) { m_cancelledRecordingRetryID = value; }
    bool preserveCancelledRecordingRetryAcrossNextReset() const {
        return m_preserveCancelledRecordingRetryAcrossNextReset;
    }
    void setPreserveCancelledRecordingRetryAcrossNextReset(bool value) {
        m_preserveCancelledRecordingRetryAcrossNextReset = value;
    }

Q_SIGNALS:
    void cancelledRecordingRetryPendingChanged();

private:
    // Cancels the attempt's transcription and returns its captured audio, if it is to be kept.
    std::optional<TessimarCore::CancelledRecordingAudio>
    drainCancelledRecordingAudio(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                 bool acceptedLocalCapture);

    TessimarCore::StopAudioPersistence::Encoder m_cancelledRecordingOggEncoder;
    TessimarCore::StopAudioPersistence::Saver m_cancelledRecordingFileSaver;
    bool m_cancelledRecordingRetryPending = false;
    bool m_cancelledRecordingRetryRequested = false;
    std::optional<QUuid> m_cancelledRecordingRetryID;
    bool m_preserveCancelledRecordingRetryAcrossNextReset = false;
};

} // namespace OrvoKeyboardHelper
