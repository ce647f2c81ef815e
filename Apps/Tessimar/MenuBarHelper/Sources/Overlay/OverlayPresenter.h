#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/AlertAction.h>
#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/Models/HintContent.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/UI/AudioLevelSmoother.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <Models/ErrorPopupActionKind.h>
#include <Models/OverlayErrorPromptContent.h>
#include <Models/OverlayPresentation.h>
#include <Models/RecordingModeIndicatorContent.h>
#include <Overlay/HandsFreeHint.h>
#include <Overlay/RecordingContextNotices.h>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {
class AlertManager;
class AppStateMachine;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

// What the overlay shows of the dictation session, and how long: the presentation (container, popup, toast,
// microphone notice) with its hooks for the overlay window, the timed dismissal, the error popup and its
// retry offer, the live level and elapsed time of a recording with its time-limit warnings; the hands-free
// hint and the microphone notices are parts of their own that it owns. The session decides what happens; this
// part decides what it looks like and reads the rest of the session through `Session`. Every tracked property
// notifies only when a write changes it (floating-point NaN always does); `overlay` runs its hook on every
// assignment, equal or not. Main thread.
class OverlayPresenter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(OverlayPresentation overlay READ overlay NOTIFY overlayChanged)
    Q_PROPERTY(ErrorPopupActionKind errorPopupAction READ errorPopupAction NOTIFY errorPopupActionChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(std::optional<std::vector<float>> spectralResiduals READ spectralResiduals NOTIFY
                   spectralResidualsChanged)
    Q_PROPERTY(
        qint64 recordingElapsedSeconds READ recordingElapsedSeconds NOTIFY recordingElapsedSecondsChanged)

public:
    // What the presenter reads of the session it presents, and the one thing it tells it.
    class Session {
    public:
        virtual bool isRecording() const = 0;
        virtual bool isVersionBlocked() const = 0;
        // The current failure's text, shown by the error prompt.
        virtual const std::optional<QString>& errorMessage() const = 0;
        virtual const TessimarCore::TranslationLanguage& translationLanguage() const = 0;
        virtual QString handsFreeShortcutLabel() const = 0;
        // The current error's retry material is still being written / is there.
        virtual bool isWaitingForInputRetryMaterial() const = 0;
        virtual bool hasCurrentInputRetryMaterial() const = 0;
        // After every assignment of the presentation, once the overlay's hook ran.
        virtual void overlayWasAssigned() = 0;

    protected:
        ~Session() = default;
    };

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // `stateMachine`, `transcriptionService` and `alertManager` outlive the presenter.
    OverlayPresenter(Session& session, TessimarCore::AppStateMachine& stateMachine,
                     TessimarCore::LLMTranscriptionService& transcriptionService,
                     TessimarCore::AlertManager* alertManager, Sleep sleep, QObject* parent = nullptr);
    ~OverlayPresenter() override;

    static constexpr double errorPopupDismissDelaySeconds = 4.0;

    // ---- The presentation ----
    const OverlayPresentation& overlay() const { return m_overlay; }
    void setOverlay(OverlayPresentation value);
    // In-place updates of a part of the presentation notify on every write and run its hook.
    void setContainer(ContainerPhase container);
    void setPopup(std::optional<PopupContent> popup);
    void setToast(std::optional<ToastContent> toast);
    // False only while a presentation is being assigned that must appear without animation.
    bool overlayChangeAnimated() const { return m_overlayChangeAnimated; }
    // Installed by the overlay window: every assignment of `overlay`, equal or not; and a change of another
    // input of the panel's layout.
    void setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) {
        m_onOverlayChanged = std::move(hook);
    }
    void setOnOverlayLayoutInvalidated(std::function<void()> hook) {
        m_onOverlayLayoutInvalidated = std::move(hook);
    }
    void invalidateLayout();
    // Re-measures the error prompt while it is the overlay's popup.
    void invalidateVisibleErrorPromptLayout();
    // Whether `popup` is the update-required blocker while the helper is blocked.
    bool isVersionBlockerPopup(const std::optional<PopupContent>& popup) const;

    // The starting pill: an alert stays, every other card and the toast go, without animation when the
    // pill replaces a card.
    void showStarting();
    // A warning toast while transcribing or refining, cleared after 1.5 s.
    void showFinishingHint();
    // A warning toast, dismissed after 1.5 s.
    void showAlert(const QString& message);
    // The hint manager's active hint becomes the popup while the overlay shows nothing else; its end takes
    // a hint popup away.
    void presentActiveHint(const std::optional<TessimarCore::HintContent>& hint);
    // The alert manager's active alert becomes the popup unless a recording shows; its end takes an alert
    // popup away, but not the update-required blocker.
    void presentActiveAlert(const std::optional<TessimarCore::AlertContent>& alert);
    // The row above the pill naming the recording's mode; derived anew on every read.
    std::optional<RecordingModeIndicatorContent> recordingModeIndicatorContent() const;
    // The error popup's title, description and button, from the machine's state, the popup action, the
    // stored message and the retry material; `message` (the popup's own) is the description only of the
    // shown popup of a dictation that could not be kept, while the machine shows no error of its own.
    OverlayErrorPromptContent errorPromptContent(const QString& message) const;
    // A pressed alert button, handed to the alert manager.
    void handleAlertAction(TessimarCore::AlertAction action);

    // ---- Dismissal ----
    // Clears the toast and, after it, the popup and the container unless recording or processing.
    void scheduleDismiss(double delaySeconds);
    // Stops a scheduled dismissal; `forget` also lets go of its task.
    void cancelDismiss(bool forget = false);
    const std::optional<CommonKit::TaskHandle>& dismissTask() const { return m_dismissTask; }
    // Nothing shown and the popup action back to retry: `dismiss` clears the popup first and always,
    // `hide` the container first and keeps the update-required blocker.
    void dismiss();
    void hide();

    // ---- The error popup ----
    ErrorPopupActionKind errorPopupAction() const { return m_errorPopupAction; }
    void setErrorPopupAction(ErrorPopupActionKind value);
    bool isNonRetryableError() const { return m_isNonRetryableError; }
    void setIsNonRetryableError(bool value) { m_isNonRetryableError = value; }
    // The popup action together with the retryability it implies (false only for retry).
    void presentErrorPopupAction(ErrorPopupActionKind action);
    // For a failure after the recording started: dismiss for sign-in, permission and microphone failures,
    // otherwise retry when the failure is retryable.
    void presentErrorPopupAction(const TessimarCore::ErrorClassification& classification);
    // Shows the error popup unless the update-required blocker is up; whether it was shown.
    bool showErrorPopup(const QString& message);
    // Dismisses the error popup after `delaySeconds` when it offers nothing to retry.
    void scheduleErrorPopupDismissIfNeeded(double delaySeconds);
    // The message the error popup and error records show for `error`: the audio-route retry text for a
    // route that is briefly unavailable, the output-recovery text when output protection waits for an
    // earlier mute to be undone, else the text of the classification's display key, else the
    // reason a transcription error carries (nothing for an invalidated session), else the reason behind
    // the error's description.
    static QString userFacingErrorMessage(const std::exception_ptr& error);
    // What a failed recording start reports to the state machine; `localizedMessage` is the start's
    // user-facing message.
    static TessimarCore::AppFatalError
    recordingStartFatalError(const std::exception_ptr& error, const QString& localizedMessage,
                             const TessimarCore::ErrorClassification& classification);

    // ---- Recording feedback: level, elapsed time, time limit ----
    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float value);
    const std::optional<std::vector<float>>& spectralResiduals() const { return m_spectralResiduals; }
    void setSpectralResiduals(std::optional<std::vector<float>> value);
    const TessimarCore::AudioLevelSmoother& audioLevelSmoother() const { return m_audioLevelSmoother; }
    // Resets the level and takes the transcription service's level and spectral callbacks.
    void startAudioLevelMonitoring();
    void stopAudioLevelMonitoring();
    qint64 recordingElapsedSeconds() const { return m_recordingElapsedSeconds; }
    void setRecordingElapsedSeconds(qint64 value);
    const std::shared_ptr<QTimer>& elapsedTimeTimer() const { return m_elapsedTimeTimer; }
    // Resets the counters and starts the one-second tick of the recording time.
    void startElapsedTimeMonitoring();
    void stopElapsedTimeMonitoring();
    // One second of recording: counts it, raises the hands-free hint check at 15 s and the warning at 539 s.
    // Ticks while not recording do nothing.
    void elapsedTimeDidTick();
    // Recording, from 30 to 538 s.
    bool shouldShowRecordingDuration() const;
    // "1:15 / 10:00".
    QString formattedElapsedRecordingTime() const;
    void showTimeLimitReachedFeedback();
    // Each haptic the feedback plays (the haptic manager plays nothing on Linux; tests count).
    void setFeedbackHapticObserver(std::function<void()> observer);

    // ---- The hands-free hint and the microphone notices ----
    HandsFreeHint& handsFreeHint() const { return *m_handsFreeHint; }
    RecordingContextNotices& recordingContextNotices() const { return *m_recordingContextNotices; }

Q_SIGNALS:
    void overlayChanged();
    void errorPopupActionChanged();
    void audioLevelChanged();
    void spectralResidualsChanged();
    void recordingElapsedSecondsChanged();

private:
    // Runs the overlay's hooks after every assignment of `overlay` or of a part of it.
    void overlayDidChange();
    void setRecordingContextNotice(std::optional<RecordingContextNoticePresentation> notice);
    void showTimeLimitWarning();
    void playFeedbackWarningHaptic();

    Session& m_session;
    TessimarCore::AppStateMachine& m_stateMachine;
    TessimarCore::LLMTranscriptionService& m_transcriptionService;
    TessimarCore::AlertManager* m_alertManager;
    Sleep m_sleep;
    std::function<void(const OverlayPresentation&)> m_onOverlayChanged;
    std::function<void()> m_onOverlayLayoutInvalidated;
    std::function<void()> m_feedbackHapticObserver;

    OverlayPresentation m_overlay{};
    bool m_overlayChangeAnimated = true;
    std::optional<CommonKit::TaskHandle> m_dismissTask;
    ErrorPopupActionKind m_errorPopupAction = ErrorPopupActionKind::retry;
    bool m_isNonRetryableError = false;

    float m_audioLevel = 0;
    std::optional<std::vector<float>> m_spectralResiduals;
    TessimarCore::AudioLevelSmoother m_audioLevelSmoother{8.0F};
    qint64 m_recordingElapsedSeconds = 0;
    bool m_hasShownTimeLimitWarning = false;
    bool m_hasPlayedTimeLimitReachedHaptic = false;
    std::shared_ptr<QTimer> m_elapsedTimeTimer;

    std::unique_ptr<HandsFreeHint> m_handsFreeHint;
    std::unique_ptr<RecordingContextNotices> m_recordingContextNotices;
};

} // namespace OrvoKeyboardHelper
