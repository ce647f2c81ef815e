#include <CommonKit/AssignOnChange.h>
#include <CommonKit/ErrorAs.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonSettings/HapticManager.h>
#include <Shared/Models/HistoryErrorReason.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Overlay/OverlayPresenter.h>
#include <Views/OverlayErrorPromptRules.h>
#include <Views/RecordingOverlayTransitionPolicy.h>
#include <Views/RecordingTimeText.h>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace OrvoKeyboardHelper {

using TessimarCore::AppFatalError;
using TessimarCore::ErrorCategory;
using TessimarCore::ErrorClassification;
using TessimarCore::LocalizedStrings;
using TessimarCore::TranscriptionError;

namespace {

const CommonKit::LogCategory overlayPresenterLog{QStringLiteral("MenuBarState")};

// The recording's own containers, which an alert does not cover.
bool showsRecording(ContainerPhase phase) {
    switch (phase) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
    case ContainerPhase::recordingHandsFree:
    case ContainerPhase::recordingHandsFreeDictating:
    case ContainerPhase::recordingTranslation:
    case ContainerPhase::editingSelection:
        return true;
    default:
        return false;
    }
}

constexpr double alertToastSeconds = 1.5;
constexpr std::chrono::milliseconds finishingHintDuration{1500};
constexpr qint64 handsFreeHintSecond = 15;
constexpr qint64 timeLimitWarningSecond = 539;
constexpr std::chrono::milliseconds warningToastLifetime{2000};
// The reached-limit toast goes with the overlay's own dismissal.
constexpr double timeLimitReachedToastLifetimeSeconds = 3.0;

using CommonKit::assignOnChange;
using CommonKit::errorAs;

bool isTemporarilyUnavailableRoute(const std::exception_ptr& error) {
    const auto protection = errorAs<RecordingOutputProtectionError>(error);
    return protection &&
           protection->code() == RecordingOutputProtectionError::Code::outputRouteTemporarilyUnavailable;
}

bool isPendingOutputRecovery(const std::exception_ptr& error) {
    const auto protection = errorAs<RecordingOutputProtectionError>(error);
    return protection && protection->code() == RecordingOutputProtectionError::Code::recoveryBlocked;
}

} // namespace

OverlayPresenter::OverlayPresenter(Session& session, TessimarCore::AppStateMachine& stateMachine,
                                   TessimarCore::LLMTranscriptionService& transcriptionService,
                                   TessimarCore::AlertManager* alertManager, Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_stateMachine(stateMachine)
    , m_transcriptionService(transcriptionService)
    , m_alertManager(alertManager)
    , m_sleep(std::move(sleep))
    , m_handsFreeHint(std::make_unique<HandsFreeHint>(m_overlay, [this] { invalidateLayout(); }))
    , m_recordingContextNotices(std::make_unique<RecordingContextNotices>(
          [this](std::optional<RecordingContextNoticePresentation> notice) {
              setRecordingContextNotice(std::move(notice));
          },
          *m_handsFreeHint, m_sleep)) {}

OverlayPresenter::~OverlayPresenter() {
    // Its task ends with it rather than wake into a presenter that is gone.
    if (m_dismissTask)
        m_dismissTask->cancel();
}

// ---- The presentation ----

void OverlayPresenter::overlayDidChange() {
    if (m_onOverlayChanged)
        m_onOverlayChanged(m_overlay);
    m_session.overlayWasAssigned();
}

void OverlayPresenter::invalidateLayout() {
    if (m_onOverlayLayoutInvalidated)
        m_onOverlayLayoutInvalidated();
}

void OverlayPresenter::invalidateVisibleErrorPromptLayout() {
    if (m_overlay.popup && m_overlay.popup->isError())
        invalidateLayout();
}

void OverlayPresenter::setOverlay(OverlayPresentation value) {
    assignOnChange(this, m_overlay, std::move(value), &OverlayPresenter::overlayChanged);
    overlayDidChange();
}

void OverlayPresenter::setContainer(ContainerPhase container) {
    m_overlay.container = container;
    Q_EMIT overlayChanged();
    overlayDidChange();
}

void OverlayPresenter::setPopup(std::optional<PopupContent> popup) {
    m_overlay.popup = std::move(popup);
    Q_EMIT overlayChanged();
    overlayDidChange();
}

void OverlayPresenter::setToast(std::optional<ToastContent> toast) {
    m_overlay.toast = std::move(toast);
    Q_EMIT overlayChanged();
    overlayDidChange();
}

void OverlayPresenter::setRecordingContextNotice(std::optional<RecordingContextNoticePresentation> notice) {
    m_overlay.recordingContextNotice = std::move(notice);
    Q_EMIT overlayChanged();
    overlayDidChange();
}

bool OverlayPresenter::isVersionBlockerPopup(const std::optional<PopupContent>& popup) const {
    if (!m_session.isVersionBlocked() || !popup)
        return false;
    const TessimarCore::AlertContent* alert = popup->alert();
    return alert && alert->type == TessimarCore::AlertType::updateRequired;
}

void OverlayPresenter::showStarting() {
    OverlayPresentation presentation = m_overlay;
    // An alert stays through the start; every other card belongs to what came before.
    if (presentation.popup && !presentation.popup->alert())
        presentation.popup.reset();
    presentation.toast.reset();
    presentation.container = ContainerPhase::starting;
    // The starting pill takes the place of an error, hint or prompt card at once instead of growing
    // out of it; the views read the flag while they take up this one change.
    if (!RecordingOverlayTransitionPolicy::shouldDisableAnimationsForRecordingStart(m_overlay,
                                                                                    presentation)) {
        setOverlay(std::move(presentation));
        return;
    }
    m_overlayChangeAnimated = false;
    setOverlay(std::move(presentation));
    m_overlayChangeAnimated = true;
}

void OverlayPresenter::presentActiveHint(const std::optional<TessimarCore::HintContent>& hint) {
    if (hint) {
        if ((m_overlay.container == ContainerPhase::hidden || m_overlay.container == ContainerPhase::idle) &&
            !m_overlay.popup)
            setPopup(PopupContent{*hint});
    } else if (m_overlay.popup && m_overlay.popup->hint()) {
        setPopup(std::nullopt);
    }
}

void OverlayPresenter::presentActiveAlert(const std::optional<TessimarCore::AlertContent>& alert) {
    if (alert) {
        if (!showsRecording(m_overlay.container))
            setPopup(PopupContent{*alert});
    } else if (m_overlay.popup && m_overlay.popup->alert() && !m_session.isVersionBlocked()) {
        setPopup(std::nullopt);
    }
}

void OverlayPresenter::showFinishingHint() {
    if (m_overlay.container != ContainerPhase::transcribing &&
        m_overlay.container != ContainerPhase::refining)
        return;
    setToast(ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.processingHint"))));
    CommonKit::logInfo(QStringLiteral("User pressed key during finishing - showing processing hint"),
                       overlayPresenterLog);
    CommonKit::launch(
        this,
        [presenter = QPointer<OverlayPresenter>(this),
         sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            // An interrupted wait counts as over.
            try {
                co_await sleep(finishingHintDuration, token);
            } catch (const CommonKit::CancelledError&) {
            }
            if (presenter && presenter->overlay().toast &&
                std::holds_alternative<ToastContent::Warning>(presenter->overlay().toast->value))
                presenter->setToast(std::nullopt);
        });
}

void OverlayPresenter::showAlert(const QString& message) {
    setToast(ToastContent::warning(message));
    scheduleDismiss(alertToastSeconds);
}

std::optional<RecordingModeIndicatorContent> OverlayPresenter::recordingModeIndicatorContent() const {
    switch (m_overlay.container) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
        if (!m_handsFreeHint->isShown())
            return std::nullopt;
        return RecordingModeIndicatorContent{
            QStringLiteral("lightbulb.min"),
            LocalizedStrings::localized(QStringLiteral("hint.handsFree.inline %@"),
                                        {m_session.handsFreeShortcutLabel()})};
    case ContainerPhase::editingSelection:
        return RecordingModeIndicatorContent{
            QStringLiteral("wand.and.stars"),
            LocalizedStrings::localized(QStringLiteral("overlay.editingSelection"))};
    case ContainerPhase::recordingTranslation:
        return RecordingModeIndicatorContent{
            QStringLiteral("globe"),
            LocalizedStrings::localized(QStringLiteral("hint.translationMode.title %@"),
                                        {m_session.translationLanguage().displayName})};
    default:
        return std::nullopt;
    }
}

OverlayErrorPromptContent OverlayPresenter::errorPromptContent(const QString& message) const {
    const bool retry = m_errorPopupAction == ErrorPopupActionKind::retry;
    // The waiting check comes first; the material check only runs without it.
    const bool waiting = retry && m_session.isWaitingForInputRetryMaterial();
    // Only the popup raised for a dictation that could not be kept says what it was raised with.
    const auto* shown = m_overlay.popup ? m_overlay.popup->as<PopupContent::Error>() : nullptr;
    const OverlayErrorPromptRules rules{m_stateMachine.state(),
                                        retry,
                                        m_session.errorMessage(),
                                        retry && !waiting && m_session.hasCurrentInputRetryMaterial(),
                                        waiting,
                                        message,
                                        shown && shown->tellsOfUnkeptDictation && shown->message == message};
    return rules.content();
}

void OverlayPresenter::handleAlertAction(TessimarCore::AlertAction action) {
    m_alertManager->handleAction(action);
}

// ---- Dismissal ----

void OverlayPresenter::scheduleDismiss(double delaySeconds) {
    if (m_dismissTask)
        m_dismissTask->cancel();
    const auto delay = std::chrono::milliseconds(std::llround(std::max(delaySeconds, 0.0) * 1000.0));
    m_dismissTask = CommonKit::launch(this,
                                      [presenter = QPointer<OverlayPresenter>(this), sleep = m_sleep,
                                       delay](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                          try {
                                              co_await sleep(delay, token);
                                          } catch (const CommonKit::CancelledError&) {
                                              co_return;
                                          }
                                          if (!presenter || token.isCancelled())
                                              co_return;
                                          if (presenter->overlay().toast)
                                              presenter->setToast(std::nullopt);
                                          if (!presenter->overlay().popup)
                                              co_return;
                                          presenter->setPopup(std::nullopt);
                                          const TessimarCore::AppState& state =
                                              presenter->m_stateMachine.state();
                                          if (!state.isRecording() && !state.isProcessing())
                                              presenter->setContainer(ContainerPhase::hidden);
                                      });
}

void OverlayPresenter::cancelDismiss(bool forget) {
    if (m_dismissTask)
        m_dismissTask->cancel();
    if (forget)
        m_dismissTask.reset();
}

void OverlayPresenter::dismiss() {
    setPopup(std::nullopt);
    setToast(std::nullopt);
    setContainer(ContainerPhase::hidden);
    setErrorPopupAction(ErrorPopupActionKind::retry);
    m_isNonRetryableError = false;
}

void OverlayPresenter::hide() {
    setContainer(ContainerPhase::hidden);
    setToast(std::nullopt);
    if (!isVersionBlockerPopup(m_overlay.popup))
        setPopup(std::nullopt);
    setErrorPopupAction(ErrorPopupActionKind::retry);
    m_isNonRetryableError = false;
}

// ---- The error popup ----

void OverlayPresenter::setErrorPopupAction(ErrorPopupActionKind value) {
    if (assignOnChange(this, m_errorPopupAction, std::move(value),
                       &OverlayPresenter::errorPopupActionChanged))
        invalidateVisibleErrorPromptLayout();
}

void OverlayPresenter::presentErrorPopupAction(ErrorPopupActionKind action) {
    setErrorPopupAction(action);
    m_isNonRetryableError = action != ErrorPopupActionKind::retry;
}

void OverlayPresenter::presentErrorPopupAction(const ErrorClassification& classification) {
    switch (classification.category) {
    case ErrorCategory::auth:
    case ErrorCategory::permission:
    case ErrorCategory::audioInput:
        presentErrorPopupAction(ErrorPopupActionKind::dismiss);
        return;
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::cancelled:
    case ErrorCategory::unknown:
        break;
    }
    presentErrorPopupAction(classification.isRetryable ? ErrorPopupActionKind::retry
                                                       : ErrorPopupActionKind::dismiss);
}

bool OverlayPresenter::showErrorPopup(const QString& message) {
    // The failure a version block causes is presented after the blocker went up; it must not cover it.
    if (isVersionBlockerPopup(m_overlay.popup))
        return false;
    setPopup(PopupContent{PopupContent::Error{message}});
    return true;
}

void OverlayPresenter::scheduleErrorPopupDismissIfNeeded(double delaySeconds) {
    if (m_dismissTask)
        m_dismissTask->cancel();
    // A retry popup stays while it has, or waits for, something to retry with.
    const bool dismissible =
        m_errorPopupAction == ErrorPopupActionKind::dismiss ||
        (m_errorPopupAction == ErrorPopupActionKind::retry && !m_session.isWaitingForInputRetryMaterial() &&
         !m_session.hasCurrentInputRetryMaterial());
    if (dismissible)
        scheduleDismiss(delaySeconds);
}

QString OverlayPresenter::userFacingErrorMessage(const std::exception_ptr& error) {
    if (isTemporarilyUnavailableRoute(error))
        return LocalizedStrings::localized(QStringLiteral("error.audioRouteChangeRetry"));
    // The user asked for other audio to be paused, and it cannot be until an earlier mute is undone.
    if (isPendingOutputRecovery(error))
        return LocalizedStrings::localized(QStringLiteral("error.outputProtectionRecoveryPending"));
    if (const auto text = LocalizedStrings::text(TessimarCore::classifyError(error).displayKey))
        return *text;
    if (const auto transcription = errorAs<TranscriptionError>(error)) {
        switch (transcription->kind()) {
        case TranscriptionError::Kind::recordingFailed:
        case TranscriptionError::Kind::transcriptionFailed:
        case TranscriptionError::Kind::unknown:
            return OrvoKeyboard::HistoryErrorReason(transcription->message()).localizedText();
        case TranscriptionError::Kind::sessionInvalidated:
            return {};
        case TranscriptionError::Kind::unsupportedLocale:
        case TranscriptionError::Kind::notAuthorized:
        case TranscriptionError::Kind::notSupported:
        case TranscriptionError::Kind::noAudioInput:
        case TranscriptionError::Kind::cancelled:
            break;
        }
    }
    return OrvoKeyboard::HistoryErrorReason(CommonKit::describeError(error)).localizedText();
}

AppFatalError OverlayPresenter::recordingStartFatalError(const std::exception_ptr& error,
                                                         const QString& localizedMessage,
                                                         const ErrorClassification& classification) {
    if (errorAs<TessimarCore::AudioInputPreparationFailure>(error))
        return AppFatalError::ClamshellNoAudioInput{};
    if (isTemporarilyUnavailableRoute(error))
        return AppFatalError::Unknown{localizedMessage};
    if (const auto transcription = errorAs<TranscriptionError>(error)) {
        if (transcription->kind() == TranscriptionError::Kind::noAudioInput)
            return AppFatalError::NoAudioInput{};
        if (transcription->kind() == TranscriptionError::Kind::notAuthorized)
            return AppFatalError::MicrophoneNotAuthorized{};
    }
    switch (classification.category) {
    case ErrorCategory::auth:
        return AppFatalError::NotAuthenticated{};
    case ErrorCategory::permission:
        return AppFatalError::MicrophoneNotAuthorized{};
    case ErrorCategory::audioInput:
        return AppFatalError::NoAudioInput{};
    case ErrorCategory::cancelled:
        return AppFatalError::Unknown{localizedMessage};
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::unknown:
        break;
    }
    return AppFatalError::TranscriptionFailed{localizedMessage};
}

// ---- Recording feedback ----

void OverlayPresenter::setAudioLevel(float value) {
    assignOnChange(this, m_audioLevel, std::move(value), &OverlayPresenter::audioLevelChanged);
}

void OverlayPresenter::setSpectralResiduals(std::optional<std::vector<float>> value) {
    assignOnChange(this, m_spectralResiduals, std::move(value), &OverlayPresenter::spectralResidualsChanged);
}

void OverlayPresenter::startAudioLevelMonitoring() {
    m_transcriptionService.setOnAudioLevelUpdate({});
    m_transcriptionService.setOnSpectralResidualsUpdate({});
    setAudioLevel(0);
    setSpectralResiduals(std::nullopt);
    m_audioLevelSmoother.reset();

    const QPointer<OverlayPresenter> presenter = this;
    m_transcriptionService.setOnAudioLevelUpdate([presenter](float rawLevel) {
        if (presenter)
            presenter->setAudioLevel(presenter->m_audioLevelSmoother.update(rawLevel));
    });
    m_transcriptionService.setOnSpectralResidualsUpdate(
        [presenter](const std::optional<std::vector<float>>& residuals) {
            if (presenter)
                presenter->setSpectralResiduals(residuals);
        });
}

void OverlayPresenter::stopAudioLevelMonitoring() {
    m_transcriptionService.setOnAudioLevelUpdate({});
    m_transcriptionService.setOnSpectralResidualsUpdate({});
    setAudioLevel(0);
    setSpectralResiduals(std::nullopt);
}

void OverlayPresenter::setRecordingElapsedSeconds(qint64 value) {
    if (assignOnChange(this, m_recordingElapsedSeconds, std::move(value),
                       &OverlayPresenter::recordingElapsedSecondsChanged))
        invalidateLayout();
}

void OverlayPresenter::startElapsedTimeMonitoring() {
    if (m_elapsedTimeTimer)
        m_elapsedTimeTimer->stop();
    setRecordingElapsedSeconds(0);
    m_hasShownTimeLimitWarning = false;
    m_hasPlayedTimeLimitReachedHaptic = false;

    auto timer = std::make_shared<QTimer>();
    timer->setInterval(std::chrono::seconds(1));
    const QPointer<OverlayPresenter> presenter = this;
    connect(timer.get(), &QTimer::timeout, this, [presenter] {
        if (presenter)
            presenter->elapsedTimeDidTick();
    });
    timer->start();
    m_elapsedTimeTimer = std::move(timer);
}

void OverlayPresenter::stopElapsedTimeMonitoring() {
    if (m_elapsedTimeTimer)
        m_elapsedTimeTimer->stop();
    m_elapsedTimeTimer = nullptr;
    setRecordingElapsedSeconds(0);
    m_hasShownTimeLimitWarning = false;
}

void OverlayPresenter::elapsedTimeDidTick() {
    if (!m_session.isRecording())
        return;
    setRecordingElapsedSeconds(m_recordingElapsedSeconds + 1);
    if (m_recordingElapsedSeconds == handsFreeHintSecond)
        m_handsFreeHint->showIfNeeded();
    if (m_recordingElapsedSeconds >= timeLimitWarningSecond && !m_hasShownTimeLimitWarning) {
        m_hasShownTimeLimitWarning = true;
        showTimeLimitWarning();
    }
}

bool OverlayPresenter::shouldShowRecordingDuration() const {
    return RecordingTimeText::showsElapsed(m_session.isRecording(), m_recordingElapsedSeconds);
}

QString OverlayPresenter::formattedElapsedRecordingTime() const {
    return RecordingTimeText::elapsed(m_recordingElapsedSeconds);
}

void OverlayPresenter::showTimeLimitWarning() {
    CommonKit::LogKit::shared().info(QStringLiteral("Showing time limit warning (1 minute remaining)"),
                                     overlayPresenterLog);
    playFeedbackWarningHaptic();
    setToast(
        ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.timeLimitApproaching"))));

    // Not kept: it ends on its own and, early or late, only clears the toast while the recording runs.
    const QPointer<OverlayPresenter> presenter = this;
    const Sleep sleep = m_sleep;
    CommonKit::launch(this, [presenter, sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleep(warningToastLifetime, token);
        } catch (const CommonKit::CancelledError&) {
        }
        if (presenter && presenter->m_session.isRecording())
            presenter->setToast(std::nullopt);
    });
}

void OverlayPresenter::showTimeLimitReachedFeedback() {
    if (!m_hasPlayedTimeLimitReachedHaptic) {
        m_hasPlayedTimeLimitReachedHaptic = true;
        playFeedbackWarningHaptic();
    }
    setToast(ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.timeLimitReached"))));
    scheduleDismiss(timeLimitReachedToastLifetimeSeconds);
}

void OverlayPresenter::setFeedbackHapticObserver(std::function<void()> observer) {
    m_feedbackHapticObserver = std::move(observer);
}

void OverlayPresenter::playFeedbackWarningHaptic() {
    CommonSettings::HapticManager::shared().warning();
    if (m_feedbackHapticObserver)
        m_feedbackHapticObserver();
}

} // namespace OrvoKeyboardHelper
