#include "MenuBarOverlaySession.h"

#include "MenuBarAppState.h"

#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;

MenuBarOverlaySession::MenuBarOverlaySession(MenuBarAppState& session, QObject* parent)
    : OverlaySession(parent)
    , m_session(&session) {
    // Everything the overlay's views read; each change redraws them.
    const auto changed = [this] { Q_EMIT observableStateChanged(); };
    for (const auto signal :
         {&MenuBarAppState::overlayChanged, &MenuBarAppState::transcribedTextChanged,
          &MenuBarAppState::showHandsFreeHintChanged, &MenuBarAppState::isRecordingChanged,
          &MenuBarAppState::recordingElapsedSecondsChanged,
          &MenuBarAppState::shouldShowProcessingCancelButtonChanged, &MenuBarAppState::audioLevelChanged,
          &MenuBarAppState::spectralResidualsChanged, &MenuBarAppState::processingAttemptTrackerChanged,
          &MenuBarAppState::translationLanguageChanged, &MenuBarAppState::errorPopupActionChanged,
          &MenuBarAppState::errorMessageChanged, &MenuBarAppState::lastObservedStateChanged,
          &MenuBarAppState::processingCancelRetryPendingChanged,
          &MenuBarAppState::cancelledRecordingRetryPendingChanged,
          &MenuBarAppState::hasSuccessfulTranscriptionChanged, &MenuBarAppState::pendingRefineResultChanged,
          &MenuBarAppState::lastStopAudioAttachmentChanged})
        connect(&session, signal, this, changed);
    for (const auto signal :
         {&MenuBarAppState::lastObservedStateChanged, &MenuBarAppState::processingCancelRetryPendingChanged,
          &MenuBarAppState::cancelledRecordingRetryPendingChanged,
          &MenuBarAppState::hasSuccessfulTranscriptionChanged, &MenuBarAppState::pendingRefineResultChanged,
          &MenuBarAppState::lastStopAudioAttachmentChanged})
        connect(&session, signal, this, &MenuBarOverlaySession::errorPromptInputsChanged);
}

MenuBarOverlaySession::~MenuBarOverlaySession() {
    if (m_session && m_onOverlayLayoutInvalidated)
        m_session->setOnOverlayLayoutInvalidated({});
}

void MenuBarOverlaySession::errorPromptInputsChanged() {
    if (m_session && m_onOverlayLayoutInvalidated && m_session->overlay().popup &&
        m_session->overlay().popup->isError())
        m_onOverlayLayoutInvalidated();
}

OverlayPresentation MenuBarOverlaySession::overlay() const {
    return m_session ? m_session->overlay() : OverlayPresentation{};
}

void MenuBarOverlaySession::setOverlay(const OverlayPresentation& presentation) {
    if (m_session)
        m_session->setOverlay(presentation);
}

bool MenuBarOverlaySession::overlayChangeAnimated() const {
    return !m_session || m_session->overlayChangeAnimated();
}

QString MenuBarOverlaySession::transcribedText() const {
    return m_session ? m_session->transcribedText() : QString();
}

bool MenuBarOverlaySession::showHandsFreeHint() const {
    return m_session && m_session->showHandsFreeHint();
}

bool MenuBarOverlaySession::isRecording() const {
    return m_session && m_session->isRecording();
}

qint64 MenuBarOverlaySession::recordingElapsedSeconds() const {
    return m_session ? m_session->recordingElapsedSeconds() : 0;
}

bool MenuBarOverlaySession::shouldShowRecordingDuration() const {
    return m_session && m_session->shouldShowRecordingDuration();
}

QString MenuBarOverlaySession::formattedElapsedRecordingTime() const {
    return m_session ? m_session->formattedElapsedRecordingTime() : QString();
}

bool MenuBarOverlaySession::shouldShowProcessingCancelButton() const {
    return m_session && m_session->shouldShowProcessingCancelButton();
}

std::optional<RecordingModeIndicatorContent> MenuBarOverlaySession::recordingModeIndicatorContent() const {
    return m_session ? m_session->recordingModeIndicatorContent() : std::nullopt;
}

OverlayErrorPromptContent MenuBarOverlaySession::errorPromptContent(const QString& message) const {
    return m_session ? m_session->errorPromptContent(message) : OverlayErrorPromptContent{};
}

float MenuBarOverlaySession::audioLevel() const {
    return m_session ? m_session->audioLevel() : 0;
}

QList<float> MenuBarOverlaySession::spectralResiduals() const {
    if (!m_session || !m_session->spectralResiduals())
        return {};
    const std::vector<float>& residuals = *m_session->spectralResiduals();
    return QList<float>(residuals.begin(), residuals.end());
}

std::optional<QDateTime> MenuBarOverlaySession::processingStartedAt() const {
    if (!m_session || !m_session->processingAttemptTracker().current())
        return std::nullopt;
    return m_session->processingAttemptTracker().current()->startedAt;
}

void MenuBarOverlaySession::sendHandsFreeKeyDown() {
    if (m_session)
        m_session->sendRecordingInputEvent(AppEvent(AppEvent::HandsFreeKeyDown{}));
}

void MenuBarOverlaySession::onCancelButtonClicked() {
    if (m_session)
        m_session->onCancelButtonClicked();
}

void MenuBarOverlaySession::finishButtonClicked() {
    if (m_session)
        m_session->stateMachine().send(AppEvent(AppEvent::FinishButtonClicked{}));
}

void MenuBarOverlaySession::handleRetryButtonPressed() {
    if (m_session)
        m_session->handleRetryButtonPressed();
}

void MenuBarOverlaySession::dismissOverlay() {
    if (m_session)
        m_session->dismissOverlay();
}

void MenuBarOverlaySession::copyToClipboardFromOverlay() {
    if (m_session)
        m_session->copyToClipboardFromOverlay();
}

void MenuBarOverlaySession::handleAlertAction(TessimarCore::AlertAction action) {
    if (m_session)
        m_session->handleAlertAction(action);
}

void MenuBarOverlaySession::setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) {
    if (m_session)
        m_session->setOnOverlayChanged(std::move(hook));
}

void MenuBarOverlaySession::setOnOverlayLayoutInvalidated(std::function<void()> hook) {
    m_onOverlayLayoutInvalidated = std::move(hook);
    if (!m_session)
        return;
    if (!m_onOverlayLayoutInvalidated) {
        m_session->setOnOverlayLayoutInvalidated({});
        return;
    }
    m_session->setOnOverlayLayoutInvalidated([this] { m_onOverlayLayoutInvalidated(); });
}

} // namespace OrvoKeyboardHelper
