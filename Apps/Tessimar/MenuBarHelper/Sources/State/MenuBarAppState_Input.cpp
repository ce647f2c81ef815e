#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using TessimarCore::AppState;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

QString bundleIdForLog(const std::optional<DictationContext>& context) {
    return context ? context->bundleId : QStringLiteral("nil");
}

} // namespace

void MenuBarAppState::sendRecordingInputEvent(const TessimarCore::AppEvent& event) {
    m_stateMachine->send(event);
}

bool MenuBarAppState::shouldStartSpeculativeRecordingWork(
    const TessimarCore::RecordingAttemptID& attemptID) const {
    Q_UNUSED(attemptID);
    return true;
}

bool MenuBarAppState::canCancelCurrentOperation() const {
    const AppState& state = m_stateMachine->state();
    if (state.is<AppState::Resetting>())
        return false;
    if (!state.isIdle())
        return true;
    if (m_overlayPresenter->overlay().container != ContainerPhase::hidden ||
        m_overlayPresenter->overlay().toast)
        return true;
    if (!m_overlayPresenter->overlay().popup)
        return false;
    return !m_overlayPresenter->isVersionBlockerPopup(m_overlayPresenter->overlay().popup);
}

void MenuBarAppState::hideOverlay() {
    m_overlayPresenter->cancelDismiss();
    endProcessingAttempt();
    if (m_stateMachine->currentRecoverableError() == TessimarCore::RecoverableError::processingCancelled &&
        (m_dictation->processingCancelRetryPending() || m_dictation->retry.processingCancelRetryRequested))
        clearProcessingCancelRetryState(true);
    if (m_cancelledRecordingRetryPending || m_cancelledRecordingRetryRequested)
        clearCancelledRecordingRetryState();
    setTranscribedText({});
    m_dictation->transcript.original = {};
    m_dictation->transcript.raw = {};
    m_overlayPresenter->hide();
    CommonKit::logDebug(QStringLiteral("Overlay hidden (no speech detected)"), category);
}

QCoro::Task<> MenuBarAppState::updateContextAndMode() {
    std::optional<DictationContext> prefetched;
    const bool hadPrefetch = m_acceptsPrefetchedContext;
    if (hadPrefetch)
        prefetched = m_prefetchedContext;
    setAcceptsPrefetchedContext(false);
    setPrefetchedContextAttemptID(std::nullopt);

    if (prefetched) {
        setCurrentContext(prefetched);
        setPrefetchedContext(std::nullopt);
        setPrefetchedContextLevel(std::nullopt);
        CommonKit::logInfo(QStringLiteral("Using prefetched context: bundleId=") +
                               bundleIdForLog(m_currentContext),
                           category);
    } else {
        setPrefetchedContextLevel(std::nullopt);
        QPointer<MenuBarAppState> session(this);
        const DictationContext collected =
            co_await collectDictationContext(true, AppConfig::ContextLevel::metadata);
        if (!session)
            co_return;
        const QString frontmost = m_frontmostBundleIdentifier();
        if (!frontmost.isEmpty() && frontmost == collected.bundleId) {
            setCurrentContext(collected);
            CommonKit::logInfo(QStringLiteral("Collected fresh context: bundleId=") +
                                   bundleIdForLog(m_currentContext),
                               category);
        } else {
            CommonKit::logDebug(QStringLiteral("Discarded stale context (app switched during collect): ") +
                                    collected.bundleId,
                                category);
        }
    }
    m_stateMachine->setOutputMode(m_currentMode);
}

void MenuBarAppState::clearEditSelection() {
    m_dictation->editSelection = {};
    m_stateMachine->setEditingSelection(false);
}

void MenuBarAppState::applyShortcutConfigurationSideEffects(
    const TessimarCore::ShortcutConfiguration& configuration) {
    if (configuration.voiceEditEnabled && configuration.voiceInputEnabled)
        return;
    if (m_dictation->editSelection.isEditing || m_dictation->editSelection.selectedText ||
        m_dictation->editSelection.earlySelectedText)
        CommonKit::logDebug(QStringLiteral("Voice Edit disabled; clearing edit-selection state"), category);
    clearEditSelection();
    m_transcriptionService->disableSelectedEditStreamingRefine();
    clearCurrentContextSelectedText();
}

} // namespace OrvoKeyboardHelper
