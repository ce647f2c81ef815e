#include "DictationCompletion.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStart.h>
#include <Dictation/ProcessingAttempts.h>
#include <chrono>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::DictationPunctuationPostprocessor;
using TessimarCore::RecoverableError;

namespace {

const CommonKit::LogCategory dictationCompletionLog{QStringLiteral("MenuBarState")};
constexpr std::chrono::milliseconds dangerousCommandPause{1500};

} // namespace

DictationCompletion::DictationCompletion(DictationSession& session)
    : DictationStep(session) {}

QCoro::Task<> DictationCompletion::continueWithRefining(QString transcript) {
    const QPointer<Dictation> dictation = &currentDictation();
    if (!m_stateMachine->state().is<AppState::Finishing, AppState::Retrying>())
        co_return;
    if (transcript.trimmed().isEmpty()) {
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        m_stateMachine->send(AppEvent::RefineCompleted{QString()});
        co_return;
    }
    if (m_session.errorMessage()) {
        completeRefinementIfCurrent(transcript);
        co_return;
    }

    m_overlayPresenter->setContainer(ContainerPhase::refining);
    const DictationSession::Pointer self(m_session);
    const DictationRefinement::RefineOutcome outcome =
        co_await m_session.refinement().refineText(std::move(transcript));
    if (!self)
        co_return;
    if (!isCurrent(dictation)) {
        CommonKit::logDebug(QStringLiteral("Session changed during refine, discarding result"),
                            dictationCompletionLog);
        co_return;
    }

    const AppState state = m_stateMachine->state();
    switch (outcome.kind) {
    case DictationRefinement::RefineOutcome::Kind::failed:
        if (!state.is<AppState::Finishing, AppState::Retrying>())
            co_return;
        m_overlayPresenter->setPopup(
            PopupContent::error(m_session.errorMessage().value_or(QStringLiteral("Refine failed"))));
        m_stateMachine->send(AppEvent::RefineTimeout{});
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
        // A retry of the refinement writes its outcome into the record that holds this failure.
        m_session.historySaving().saveTranscriptionRecord(true,
                                                          LifetimeStatistics::FoldScheduling::immediate);
        co_return;
    case DictationRefinement::RefineOutcome::Kind::alreadyInFlight:
    case DictationRefinement::RefineOutcome::Kind::stale:
        co_return;
    case DictationRefinement::RefineOutcome::Kind::emptyTranscript:
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        m_stateMachine->send(AppEvent::RefineCompleted{QString()});
        co_return;
    case DictationRefinement::RefineOutcome::Kind::refined:
        break;
    }

    if (const auto* error = state.get<AppState::Error>();
        error && error->kind == RecoverableError::refineTimeout) {
        // The time-out already moved on: the text waits for an instant retry.
        currentDictation().setPendingRefineResult(outcome.text);
        CommonKit::logDebug(
            QStringLiteral("Cached refine result for instant retry chars=%1").arg(outcome.text.size()),
            dictationCompletionLog);
        co_return;
    }
    if (!state.is<AppState::Finishing, AppState::Retrying>())
        co_return;
    m_session.setTranscribedText(outcome.text);
    if (m_session.currentMode() == TessimarCore::OutputMode::bash &&
        !currentDictation().editSelection.isEditing) {
        const TessimarCore::DangerousCommandCheck check =
            TessimarCore::OutputMode::isDangerousCommand(outcome.text);
        if (check.isDangerous) {
            m_overlayPresenter->setToast(ToastContent::warning(
                QStringLiteral("⚠️ ") + check.reason.value_or(QStringLiteral("Dangerous command"))));
            CommonKit::logWarning(QStringLiteral("Dangerous bash command detected: ") +
                                      check.reason.value_or(QStringLiteral("unknown")),
                                  dictationCompletionLog);
            // The user gets a moment to read the warning; a cancelled pause counts as over.
            try {
                co_await m_collaborators.sleep(dangerousCommandPause, CommonKit::CancellationToken());
            } catch (const CommonKit::CancelledError&) {
            }
            if (!self)
                co_return;
        }
    }
    completeRefinementIfCurrent(outcome.text);
}

bool DictationCompletion::completeRefinementIfCurrent(const QString& text) {
    const AppState& state = m_stateMachine->state();
    if (!state.is<AppState::Finishing, AppState::Retrying>())
        return false;
    const QString finalText = applyingPunctuationPreference(text);
    m_session.setTranscribedText(finalText);
    m_lifetimeStatistics->blockFoldForTextInsertion();
    std::optional<TessimarCore::CaptureUsageContext> usage;
    const std::optional<TessimarCore::RecordingAttemptID> attemptID =
        m_stateMachine->currentRecordingAttemptID();
    if (m_session.starting().captureUsageContext() && attemptID &&
        m_session.starting().captureUsageContext()->attempt == *attemptID &&
        !currentDictation().editSelection.isEditing && !currentDictation().editSelection.selectedText &&
        !state.is<AppState::Retrying>() && !currentDictation().editSelection.earlySelectedText)
        usage = m_session.starting().captureUsageContext()->context;
    currentDictation().historyPendingInsertion =
        Dictation::HistoryPendingInsertion{m_collaborators.now(), usage};
    m_stateMachine->send(AppEvent::RefineCompleted{finalText});
    return true;
}

QString DictationCompletion::applyingPunctuationPreference(const QString& text) const {
    if (currentDictation().earlyRawDelivery)
        return currentDictation().earlyRawDelivery->normalized(text);
    if (m_session.translationLanguage().id != TessimarCore::TranslationLanguage::automatic().id)
        return text;
    const std::shared_ptr<CommonSettings::UserDefaults> shared = OrvoKeyboard::AppConfig::sharedDefaults();
    CommonSettings::UserDefaults* defaults =
        shared ? shared.get() : &CommonSettings::UserDefaults::standard();
    if (currentDictation().editSelection.isEditing) {
        if (!DictationPunctuationPostprocessor::shouldApplyToVoiceEditOutput(
                currentDictation().transcript.raw))
            return text;
        return DictationPunctuationPostprocessor::applyStoredMode(
            text, defaults, currentDictation().transcript.detectedLanguage,
            TessimarCore::PreferredLanguagesResolver::resolved());
    }
    if (m_session.currentMode() == TessimarCore::OutputMode::direct)
        return DictationPunctuationPostprocessor::formatFinalDictationUsingStoredMode(
            text, defaults, currentDictation().transcript.detectedLanguage);
    return text;
}

void DictationCompletion::processingDidComplete(bool willInsertOutput) {
    m_processingAttempts->end();
    if (willInsertOutput)
        return;
    saveHistoryAfterInsertionIfPending();
    m_lifetimeStatistics->textInsertionDidEnd();
}

void DictationCompletion::saveHistoryAfterInsertionIfPending() {
    if (!currentDictation().historyPendingInsertion)
        return;
    const Dictation::HistoryPendingInsertion pending = *currentDictation().historyPendingInsertion;
    currentDictation().historyPendingInsertion = std::nullopt;
    m_session.historySaving().saveTranscriptionRecord(false,
                                                      LifetimeStatistics::FoldScheduling::afterTextInsertion,
                                                      pending.completedAt, pending.usageContext);
}

} // namespace OrvoKeyboardHelper
