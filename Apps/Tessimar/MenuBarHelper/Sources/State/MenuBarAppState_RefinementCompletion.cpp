#include "MenuBarAppState.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <chrono>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::DictationPunctuationPostprocessor;
using TessimarCore::RecoverableError;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
constexpr std::chrono::milliseconds dangerousCommandPause{1500};

bool isFinishingOrRetrying(const AppState& state) {
    return state.is<AppState::Finishing, AppState::Retrying>();
}

} // namespace

QCoro::Task<> MenuBarAppState::continueWithRefining(QString transcript) {
    const QPointer<Dictation> dictation = m_dictation.get();
    if (!isFinishingOrRetrying(m_stateMachine->state()))
        co_return;
    if (transcript.trimmed().isEmpty()) {
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        m_stateMachine->send(AppEvent::RefineCompleted{QString()});
        co_return;
    }
    if (m_errorMessage) {
        completeRefinementIfCurrent(transcript);
        co_return;
    }

    m_overlayPresenter->setContainer(ContainerPhase::refining);
    const QPointer<MenuBarAppState> self(this);
    const RefineOutcome outcome = co_await refineText(std::move(transcript));
    if (!self)
        co_return;
    if (!isCurrent(dictation)) {
        CommonKit::logDebug(QStringLiteral("Session changed during refine, discarding result"), category);
        co_return;
    }

    const AppState state = m_stateMachine->state();
    switch (outcome.kind) {
    case RefineOutcome::Kind::failed:
        if (!isFinishingOrRetrying(state))
            co_return;
        m_overlayPresenter->setPopup(
            PopupContent::error(m_errorMessage.value_or(QStringLiteral("Refine failed"))));
        m_stateMachine->send(AppEvent::RefineTimeout{});
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
        // A retry of the refinement writes its outcome into the record that holds this failure.
        saveTranscriptionRecord(true, LifetimeStatistics::FoldScheduling::immediate);
        co_return;
    case RefineOutcome::Kind::alreadyInFlight:
    case RefineOutcome::Kind::stale:
        co_return;
    case RefineOutcome::Kind::emptyTranscript:
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        m_stateMachine->send(AppEvent::RefineCompleted{QString()});
        co_return;
    case RefineOutcome::Kind::refined:
        break;
    }

    if (const auto* error = state.get<AppState::Error>();
        error && error->kind == RecoverableError::refineTimeout) {
        // The time-out already moved on: the text waits for an instant retry.
        m_dictation->setPendingRefineResult(outcome.text);
        CommonKit::logDebug(
            QStringLiteral("Cached refine result for instant retry chars=%1").arg(outcome.text.size()),
            category);
        co_return;
    }
    if (!isFinishingOrRetrying(state))
        co_return;
    setTranscribedText(outcome.text);
    if (m_currentMode == TessimarCore::OutputMode::bash && !m_dictation->editSelection.isEditing) {
        const TessimarCore::DangerousCommandCheck check =
            TessimarCore::OutputMode::isDangerousCommand(outcome.text);
        if (check.isDangerous) {
            m_overlayPresenter->setToast(ToastContent::warning(
                QStringLiteral("⚠️ ") + check.reason.value_or(QStringLiteral("Dangerous command"))));
            CommonKit::logWarning(QStringLiteral("Dangerous bash command detected: ") +
                                      check.reason.value_or(QStringLiteral("unknown")),
                                  category);
            // The user gets a moment to read the warning; a cancelled pause counts as over.
            try {
                co_await m_sleep(dangerousCommandPause, CommonKit::CancellationToken());
            } catch (const CommonKit::CancelledError&) {
            }
            if (!self)
                co_return;
        }
    }
    completeRefinementIfCurrent(outcome.text);
}

bool MenuBarAppState::completeRefinementIfCurrent(const QString& text) {
    const AppState& state = m_stateMachine->state();
    if (!isFinishingOrRetrying(state))
        return false;
    const QString finalText = applyingPunctuationPreference(text);
    setTranscribedText(finalText);
    m_lifetimeStatistics->blockFoldForTextInsertion();
    std::optional<TessimarCore::CaptureUsageContext> usage;
    const std::optional<TessimarCore::RecordingAttemptID> attemptID =
        m_stateMachine->currentRecordingAttemptID();
    if (m_captureUsageContext && attemptID && m_captureUsageContext->attempt == *attemptID &&
        !m_dictation->editSelection.isEditing && !m_dictation->editSelection.selectedText &&
        !state.is<AppState::Retrying>() && !m_dictation->editSelection.earlySelectedText)
        usage = m_captureUsageContext->context;
    m_dictation->historyPendingInsertion = Dictation::HistoryPendingInsertion{m_now(), usage};
    m_stateMachine->send(AppEvent::RefineCompleted{finalText});
    return true;
}

QString MenuBarAppState::applyingPunctuationPreference(const QString& text) const {
    if (m_dictation->earlyRawDelivery)
        return m_dictation->earlyRawDelivery->normalized(text);
    if (m_translationLanguage.id != TessimarCore::TranslationLanguage::automatic().id)
        return text;
    const std::shared_ptr<CommonSettings::UserDefaults> shared = OrvoKeyboard::AppConfig::sharedDefaults();
    CommonSettings::UserDefaults* defaults =
        shared ? shared.get() : &CommonSettings::UserDefaults::standard();
    if (m_dictation->editSelection.isEditing) {
        if (!DictationPunctuationPostprocessor::shouldApplyToVoiceEditOutput(m_dictation->transcript.raw))
            return text;
        return DictationPunctuationPostprocessor::applyStoredMode(
            text, defaults, m_dictation->transcript.detectedLanguage,
            TessimarCore::PreferredLanguagesResolver::resolved());
    }
    if (m_currentMode == TessimarCore::OutputMode::direct)
        return DictationPunctuationPostprocessor::formatFinalDictationUsingStoredMode(
            text, defaults, m_dictation->transcript.detectedLanguage);
    return text;
}

void MenuBarAppState::processingDidComplete(bool willInsertOutput) {
    endProcessingAttempt();
    if (willInsertOutput)
        return;
    saveHistoryAfterInsertionIfPending();
    m_lifetimeStatistics->textInsertionDidEnd();
}

void MenuBarAppState::saveHistoryAfterInsertionIfPending() {
    if (!m_dictation->historyPendingInsertion)
        return;
    const Dictation::HistoryPendingInsertion pending = *m_dictation->historyPendingInsertion;
    m_dictation->historyPendingInsertion = std::nullopt;
    saveTranscriptionRecord(false, LifetimeStatistics::FoldScheduling::afterTextInsertion,
                            pending.completedAt, pending.usageContext);
}

} // namespace OrvoKeyboardHelper
