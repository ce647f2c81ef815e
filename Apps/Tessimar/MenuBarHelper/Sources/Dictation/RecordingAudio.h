#pragma once

#include <CommonKit/StorageFault.h>
#include <Shared/OutputMute/Models/RecordingBluetoothOutputContext.h>
#include <Shared/OutputMute/Models/RecordingContextFingerprint.h>
#include <Shared/OutputMute/Models/RecordingOutputFinishHandle.h>
#include <Shared/OutputMute/Models/RecordingOutputRecoveryStatus.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <Models/RecordingAudioRecoveryAction.h>
#include <Services/CaptureStopClock.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class InterProcessChannel;
} // namespace OrvoKeyboard

namespace TessimarCore {
class AudioCaptureStopReceipt;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class Dictation;
class RecordingOutputMuteController;
class RecordingOutputMuteWorker;

// The session's recording audio: the operation whose input and output are in use, the output
// protection's finish once the capture is confirmed stopped (a finish outlives the dictation and even the
// session, so the worker always hears of the stop), the recovery offered for outputs an earlier run left
// muted, and the helper's replacement when a capture stop cannot be confirmed. Main thread.
class RecordingAudio final : public QObject {
    Q_OBJECT

public:
    // The recording whose input and output are in use; `id` is shared with the output protection and the
    // prepared input.
    struct Operation {
        QUuid id;
        TessimarCore::RecordingAttemptID attemptID;
        TessimarCore::PreparedAudioInput input;
        std::optional<QString> selectedDisplayName;
        std::optional<RecordingContextFingerprint> selectedDeviceFingerprint;
        bool protectsOutput = false;
        // The dictation that recorded it; gone once the dictation is.
        QPointer<Dictation> dictation;
        quint64 preparationGeneration = 0;
        RecordingBluetoothOutputContext bluetoothOutput;
        // The output other audio keeps playing on although protection was asked for: nothing can mute it.
        std::optional<RecordingContextFingerprint> unpausedOutput;
        // Other audio keeps playing although protection was asked for: the disk that holds the output
        // journal, and the dictations, takes no more writes.
        std::optional<CommonKit::StorageFault> unwritableDisk;
        friend bool operator==(const Operation&, const Operation&) = default;
    };
    // What the helper's replacement is asked through.
    struct Restart {
        std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel;
        std::function<void()> quitHelper;
    };

    // How long a capture stop may take to be confirmed before the helper is replaced.
    static constexpr std::chrono::milliseconds captureStopGrace{2000};

    // `controller` empty: the default one, made on first use.
    RecordingAudio(std::shared_ptr<TessimarCore::LLMTranscriptionService> transcriptionService,
                   std::shared_ptr<RecordingOutputMuteController> controller, Restart restart,
                   QObject* parent = nullptr);
    ~RecordingAudio() override;

    // Whether the capture stop `receipt` stands for completes within `timeout`, checked every 25 ms on
    // `clock`.
    static QCoro::Task<bool>
    waitForCaptureStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                       std::chrono::milliseconds timeout,
                       std::shared_ptr<CaptureStopClock> clock = CaptureStopClock::continuous());
    // Tells the output protection that capture stopped only once that is confirmed: with a receipt, when
    // `waitForCaptureStop` confirms it; without one, unless the protection still counts the operation as
    // capturing. Requests a helper restart when it cannot be confirmed, and after a confirmed stop of an
    // abandoned start. True when the output was finished.
    static QCoro::Task<bool> finishOutputAfterCaptureStop(
        std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
        std::function<QCoro::Task<bool>(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt>)>
            waitForCaptureStop,
        std::function<bool()> captureStopIsUnknown, std::function<QCoro::Task<>()> finishOutput,
        std::function<void()> requestHelperRestart);

    // The one output-mute controller, the injected one or one made on first use.
    std::shared_ptr<RecordingOutputMuteController> controller();
    // The clock of the capture-stop waits; the continuous clock unless a test sets its own.
    void setCaptureStopClock(std::shared_ptr<CaptureStopClock> clock);

    // The current recording's operation; an update does nothing without one.
    const std::optional<Operation>& operation() const { return m_operation; }
    void setOperation(std::optional<Operation> value) { m_operation = std::move(value); }
    void updateOperation(const std::function<void(Operation&)>& update);
    std::optional<QUuid> operationID() const;

    // The finishes under way, by operation.
    const QHash<QUuid, RecordingOutputFinishHandle>& finishHandles() const { return m_finishHandles; }
    void updateFinishHandles(const std::function<void(QHash<QUuid, RecordingOutputFinishHandle>&)>& update);
    // Hands the operation's output to one finish task, which restores it once `receipt` confirms the
    // capture stopped; a second call for the same operation does nothing while the first runs.
    void scheduleFinish(const QUuid& operationID,
                        std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt);
    // Gives a capture up: cancels the transcription (`attemptID`'s alone, when given) and schedules the
    // finish of `operationID`'s output once the capture as it is now has stopped.
    void cancelCaptureAndFinishOutput(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                      const std::optional<QUuid>& operationID);

    // What the popover offers; notifies when it changes.
    const std::optional<RecordingAudioRecoveryAction>& recoveryAction() const { return m_recoveryAction; }
    void setRecoveryAction(std::optional<RecordingAudioRecoveryAction> value);
    // Offers the recovery action the worker's status calls for.
    void applyRecoveryStatus(RecordingOutputRecoveryStatus status);
    // Carries out the offered recovery action.
    void performRecoveryAction();
    void discardBlockedRecoveryEvidence();
    // At start-up: restores outputs an earlier run left muted and offers what remains.
    QCoro::Task<> prepareRecovery();
    // Before the process exits: stops capture and restores the output once the stop is confirmed; an
    // unconfirmed stop leaves the output to the next start-up's recovery.
    QCoro::Task<> prepareForTermination();

    // Has the main program replace this helper, once per process.
    void requestHelperRestart();
    bool helperRestartRequested() const { return m_helperRestartRequested; }

Q_SIGNALS:
    void recoveryActionChanged();
    // The output of `operationID` could no longer be protected; heard on a later turn of the event loop.
    void protectionLost(const QUuid& operationID);

private:
    // Hears the worker's reports.
    void connectWorker();
    // Gives the operation `operationID` up, unless a newer one took its place: its input goes too.
    void releaseOperation(const QUuid& operationID);
    // The tasks hold the part weakly and run to their end without it.
    static QCoro::Task<> finishOutput(QPointer<RecordingAudio> self, QUuid operationID, QUuid token,
                                      std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                                      std::shared_ptr<RecordingOutputMuteWorker> worker,
                                      std::shared_ptr<CaptureStopClock> clock);
    // Runs `step` on the worker, then offers what its recovery status calls for.
    static QCoro::Task<> refreshRecoveryAfter(QPointer<RecordingAudio> self,
                                              std::shared_ptr<RecordingOutputMuteWorker> worker,
                                              std::function<QCoro::Task<>()> step);

    const std::shared_ptr<TessimarCore::LLMTranscriptionService> m_transcriptionService;
    const std::shared_ptr<RecordingOutputMuteController> m_injectedController;
    // Made, and its worker heard, on first use.
    std::shared_ptr<RecordingOutputMuteController> m_controller;
    const Restart m_restart;
    std::shared_ptr<CaptureStopClock> m_captureStopClock = CaptureStopClock::continuous();
    std::optional<Operation> m_operation;
    QHash<QUuid, RecordingOutputFinishHandle> m_finishHandles;
    std::optional<RecordingAudioRecoveryAction> m_recoveryAction;
    bool m_helperRestartRequested = false;
};

} // namespace OrvoKeyboardHelper
