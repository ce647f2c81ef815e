#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <App/MenuBarOverlaySession.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/ProcessingAttempts.h>
#include <Overlay/OverlayPresenter.h>
#include <State/MenuBarAppState.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;

MenuBarOverlaySession::MenuBarOverlaySession(MenuBarAppState& session, QObject* parent)
    : OverlaySession(parent)
    , m_session(&session)
    , m_presenter(&session.overlayPresenter()) {
    // Everything the overlay's views read; each change redraws them.
    const auto changed = [this] { Q_EMIT observableStateChanged(); };
    for (const auto signal :
         {&OverlayPresenter::overlayChanged, &OverlayPresenter::recordingElapsedSecondsChanged,
          &OverlayPresenter::audioLevelChanged, &OverlayPresenter::spectralResidualsChanged,
          &OverlayPresenter::errorPopupActionChanged})
        connect(m_presenter, signal, this, changed);
    connect(&m_presenter->handsFreeHint(), &HandsFreeHint::shownChanged, this, changed);
    for (const auto signal :
         {&MenuBarAppState::transcribedTextChanged, &MenuBarAppState::isRecordingChanged,
          &MenuBarAppState::translationLanguageChanged, &MenuBarAppState::errorMessageChanged,
          &MenuBarAppState::lastObservedStateChanged, &MenuBarAppState::retryMaterialChanged})
        connect(&session, signal, this, changed);
    for (const auto signal :
         {&ProcessingAttempts::shouldShowCancelButtonChanged, &ProcessingAttempts::trackerChanged})
        connect(&session.processingAttempts(), signal, this, changed);
    for (const auto signal :
         {&MenuBarAppState::lastObservedStateChanged, &MenuBarAppState::retryMaterialChanged})
        connect(&session, signal, this, &MenuBarOverlaySession::errorPromptInputsChanged);
}

MenuBarOverlaySession::~MenuBarOverlaySession() {
    if (m_presenter && m_onOverlayLayoutInvalidated)
        m_presenter->setOnOverlayLayoutInvalidated({});
}

void MenuBarOverlaySession::errorPromptInputsChanged() {
    if (m_presenter && m_onOverlayLayoutInvalidated && m_presenter->overlay().popup &&
        m_presenter->overlay().popup->isError())
        m_onOverlayLayoutInvalidated();
}

OverlayPresentation MenuBarOverlaySession::overlay() const {
    return m_presenter ? m_presenter->overlay() : OverlayPresentation{};
}

void MenuBarOverlaySession::setOverlay(const OverlayPresentation& presentation) {
    if (m_presenter)
        m_presenter->setOverlay(presentation);
}

bool MenuBarOverlaySession::overlayChangeAnimated() const {
    return !m_presenter || m_presenter->overlayChangeAnimated();
}

QString MenuBarOverlaySession::transcribedText() const {
    return m_session ? m_session->transcribedText() : QString();
}

bool MenuBarOverlaySession::showHandsFreeHint() const {
    return m_presenter && m_presenter->handsFreeHint().isShown();
}

bool MenuBarOverlaySession::isRecording() const {
    return m_session && m_session->isRecording();
}

qint64 MenuBarOverlaySession::recordingElapsedSeconds() const {
    return m_presenter ? m_presenter->recordingElapsedSeconds() : 0;
}

bool MenuBarOverlaySession::shouldShowRecordingDuration() const {
    return m_presenter && m_presenter->shouldShowRecordingDuration();
}

QString MenuBarOverlaySession::formattedElapsedRecordingTime() const {
    return m_presenter ? m_presenter->formattedElapsedRecordingTime() : QString();
}

bool MenuBarOverlaySession::shouldShowProcessingCancelButton() const {
    return m_session && m_session->processingAttempts().shouldShowCancelButton();
}

std::optional<RecordingModeIndicatorContent> MenuBarOverlaySession::recordingModeIndicatorContent() const {
    return m_presenter ? m_presenter->recordingModeIndicatorContent() : std::nullopt;
}

OverlayErrorPromptContent MenuBarOverlaySession::errorPromptContent(const QString& message) const {
    return m_presenter ? m_presenter->errorPromptContent(message) : OverlayErrorPromptContent{};
}

float MenuBarOverlaySession::audioLevel() const {
    return m_presenter ? m_presenter->audioLevel() : 0;
}

QList<float> MenuBarOverlaySession::spectralResiduals() const {
    if (!m_presenter || !m_presenter->spectralResiduals())
        return {};
    const std::vector<float>& residuals = *m_presenter->spectralResiduals();
    return QList<float>(residuals.begin(), residuals.end());
}

std::optional<QDateTime> MenuBarOverlaySession::processingStartedAt() const {
    if (!m_session || !m_session->processingAttempts().tracker().current())
        return std::nullopt;
    return m_session->processingAttempts().tracker().current()->startedAt;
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
        m_session->retry().handleRetryButtonPressed();
}

void MenuBarOverlaySession::dismissOverlay() {
    if (m_session)
        m_session->dismissOverlay();
}

void MenuBarOverlaySession::copyToClipboardFromOverlay() {
    if (m_session)
        m_session->insertion().copyToClipboardFromOverlay();
}

void MenuBarOverlaySession::handleAlertAction(TessimarCore::AlertAction action) {
    if (m_presenter)
        m_presenter->handleAlertAction(action);
}

void MenuBarOverlaySession::setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) {
    if (m_presenter)
        m_presenter->setOnOverlayChanged(std::move(hook));
}

void MenuBarOverlaySession::setOnOverlayLayoutInvalidated(std::function<void()> hook) {
    m_onOverlayLayoutInvalidated = std::move(hook);
    if (!m_presenter)
        return;
    if (!m_onOverlayLayoutInvalidated) {
        m_presenter->setOnOverlayLayoutInvalidated({});
        return;
    }
    m_presenter->setOnOverlayLayoutInvalidated([this] { m_onOverlayLayoutInvalidated(); });
}

} // namespace OrvoKeyboardHelper
