#include "DictationEditSelection.h"

#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationSession.h>
#include <Dictation/ProcessingAttempts.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Services/ContextCollector.h>
#include <Services/EditSelectionClipboardFallbackPolicy.h>
#include <chrono>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using TessimarCore::AppState;
using TessimarCore::OutputMode;
using TessimarCore::RecordingMode;
using TessimarCore::RecoverableError;
using TessimarCore::RefineValidationError;
using TessimarCore::RefineValidationReason;
using TessimarCore::TokenEstimator;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory dictationEditSelectionLog{QStringLiteral("MenuBarState")};

QString selectionFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isTerminal(const DictationContext& context) {
    return context.appType == AppType::terminal;
}

bool hasEffectiveSelection(const DictationContext& context) {
    return context.inputContext && context.inputContext->effectiveSelectedText();
}

QString editableAndRange(const DictationContext& context) {
    const bool editable = context.inputContext && context.inputContext->isEditable;
    const qint64 range = context.inputContext ? context.inputContext->selectedRangeLength.value_or(0) : 0;
    return QStringLiteral(", isEditable=") + selectionFlag(editable) + QStringLiteral(", rangeLength=") +
           QString::number(range);
}

} // namespace

DictationEditSelection::DictationEditSelection(DictationSession& session)
    : DictationStep(session) {}

void DictationEditSelection::detectEditSelectionMode() {
    std::optional<QString> selection;
    if (selectionCaptureConditionHolds() && m_session.contexts().currentContext() &&
        m_session.contexts().currentContext()->inputContext)
        selection = m_session.contexts().currentContext()->inputContext->effectiveSelectedText();
    if (selection) {
        currentDictation().editSelection.isEditing = true;
        m_stateMachine->setEditingSelection(true);
        const QString truncated =
            TokenEstimator::truncate(*selection, maxEditSelectionTokens, QStringLiteral("..."));
        if (truncated.size() < selection->size()) {
            currentDictation().editSelection.selectedText = truncated;
            CommonKit::logWarning(QStringLiteral("Edit selection truncated: ") +
                                      QString::number(selection->size()) + QStringLiteral(" chars → ") +
                                      QString::number(truncated.size()) + QStringLiteral(" chars (~") +
                                      QString::number(TokenEstimator::estimateTokenCount(truncated)) +
                                      QStringLiteral(" tokens)"),
                                  dictationEditSelectionLog);
        } else {
            currentDictation().editSelection.selectedText = *selection;
        }
        CommonKit::logInfo(QStringLiteral("Edit mode activated: ") +
                               QString::number(currentDictation().editSelection.selectedText->size()) +
                               QStringLiteral(" chars"),
                           dictationEditSelectionLog);
    } else {
        currentDictation().editSelection.isEditing = false;
        m_stateMachine->setEditingSelection(false);
        currentDictation().editSelection.selectedText = std::nullopt;
    }
    markEditModeLateIfActivatedAfterConfigBinding();
}

void DictationEditSelection::markEditModeLateIfActivatedAfterConfigBinding() {
    if (currentDictation().editSelection.activatedLate ||
        currentDictation().start.refineConfigBoundEditMode != std::optional(false) ||
        !currentDictation().editSelection.isEditing)
        return;
    currentDictation().editSelection.activatedLate = true;
    CommonKit::logInfo(QStringLiteral("Edit mode activated after refine config was bound (late)"),
                       dictationEditSelectionLog);
}

bool DictationEditSelection::shouldAttemptEarlyEditSelectionCapture() const {
    if (!selectionCaptureConditionHolds() || currentDictation().editSelection.isEditing ||
        !m_session.contexts().currentContext())
        return false;
    if (!currentDictation().start.context || currentDictation().start.context->bundleId.isEmpty() ||
        currentDictation().start.context->bundleId != m_session.contexts().currentContext()->bundleId)
        return false;
    if (!EditSelectionClipboardFallbackPolicy::shouldForceClipboardFallbackWithoutAXSelectionSignal(
            *m_session.contexts().currentContext()) ||
        isTerminal(*m_session.contexts().currentContext()))
        return false;
    const std::optional<InputContext>& input = m_session.contexts().currentContext()->inputContext;
    if (!input)
        return true;
    if (input->selectedRangeLength == std::optional<qint64>(0))
        return false;
    return !input->effectiveSelectedText();
}

QCoro::Task<> DictationEditSelection::attemptEarlyEditSelectionCaptureIfNeeded() {
    currentDictation().editSelection.earlySelectedText = std::nullopt;
    currentDictation().editSelection.didAttemptEarlyCapture = false;
    if (!shouldAttemptEarlyEditSelectionCapture())
        co_return;
    currentDictation().editSelection.didAttemptEarlyCapture = true;
    DictationSession::Pointer self(m_session);
    const QPointer<Dictation> dictation = &currentDictation();
    const auto started = std::chrono::steady_clock::now();
    // The copy saves the user's clipboard through the snapshot the stop prepared, which the paste then
    // uses too: one read of it, however large.
    const DictationInsertion::InsertionParts& parts = m_session.insertion().insertionParts();
    const auto saveBy = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(ContextCollector::clipboardSaveBudget));
    const std::optional<QString> copied = co_await parts.collector->getSelectedTextViaClipboard(
        [reader = parts.snapshotReader, pasteboard = parts.pasteboard, saveBy] {
            return reader->awaitSnapshot(*pasteboard, saveBy);
        });
    // A selection read for a dictation that is gone is nobody's.
    if (!self || !isCurrent(dictation))
        co_return;

    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const QString elapsed = QString::number(milliseconds, 'f', 0) + QStringLiteral("ms");
    if (copied) {
        currentDictation().editSelection.earlySelectedText = *copied;
        m_transcriptionService->preferASRFinalForActiveStop();
        CommonKit::logInfo(QStringLiteral("Early edit selection capture succeeded: ") +
                               QString::number(copied->size()) + QStringLiteral(" chars in ") + elapsed,
                           dictationEditSelectionLog);
    } else {
        CommonKit::logDebug(QStringLiteral("Early edit selection capture found no selection in ") + elapsed,
                            dictationEditSelectionLog);
    }
}

QCoro::Task<> DictationEditSelection::refreshEditSelectionModeAfterStopIfNeeded() {
    if (!selectionCaptureConditionHolds()) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: disabled"), dictationEditSelectionLog);
        co_return;
    }
    if (currentDictation().editSelection.isEditing) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: already editing"),
                            dictationEditSelectionLog);
        co_return;
    }
    if (!m_session.contexts().currentContext()) {
        CommonKit::logWarning(QStringLiteral("Edit selection refresh: no currentContext"),
                              dictationEditSelectionLog);
        co_return;
    }
    const DictationContext context = *m_session.contexts().currentContext();
    CommonKit::logDebug(QStringLiteral("Edit selection refresh: bundleId=") + context.bundleId +
                            QStringLiteral(", appType=") + OrvoKeyboard::AppTypes::rawValue(context.appType) +
                            editableAndRange(context),
                        dictationEditSelectionLog);
    const bool noSelection = !hasEffectiveSelection(context);
    const bool rangeSignal =
        context.inputContext && context.inputContext->selectedRangeLength.value_or(0) > 0;
    const bool force =
        EditSelectionClipboardFallbackPolicy::shouldForceClipboardFallbackWithoutAXSelectionSignal(context);

    if (currentDictation().editSelection.earlySelectedText) {
        const QString early = *currentDictation().editSelection.earlySelectedText;
        currentDictation().editSelection.earlySelectedText = std::nullopt;
        DictationContext updated = context;
        InputContext input = updated.inputContext.value_or(InputContext{});
        input.selectedText = early;
        input.selectedRangeLength = early.size();
        updated.inputContext = input;
        m_session.contexts().setCurrentContext(updated);
        detectEditSelectionMode();
        if (currentDictation().editSelection.isEditing) {
            CommonKit::logInfo(QStringLiteral("Edit selection refresh: early capture activated edit mode"),
                               dictationEditSelectionLog);
            co_return;
        }
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh: early capture produced text but edit mode still "
                           "inactive (chars=") +
                QString::number(early.size()) + editableAndRange(updated) + QStringLiteral(")"),
            dictationEditSelectionLog);
    }

    if (!noSelection) {
        detectEditSelectionMode();
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: re-ran detection, isEditingSelection=") +
                                selectionFlag(currentDictation().editSelection.isEditing),
                            dictationEditSelectionLog);
        co_return;
    }
    if (currentDictation().editSelection.didAttemptEarlyCapture && force) {
        CommonKit::logDebug(
            QStringLiteral(
                "Edit selection refresh: early capture already attempted, skipping second clipboard probe"),
            dictationEditSelectionLog);
        co_return;
    }
    const bool collapsed =
        context.inputContext && context.inputContext->selectedRangeLength == std::optional<qint64>(0);
    if (!rangeSignal && !(force && !collapsed)) {
        CommonKit::logDebug(
            QStringLiteral(
                "Edit selection refresh: no selection signal (range/force), skipping clipboard fallback"),
            dictationEditSelectionLog);
        co_return;
    }
    if (!currentDictation().start.context || currentDictation().start.context->bundleId.isEmpty()) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: no startContext bundleId"),
                            dictationEditSelectionLog);
        co_return;
    }
    const QString startBundle = currentDictation().start.context->bundleId;
    if (startBundle != context.bundleId) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: bundleId mismatch (") + startBundle +
                                QStringLiteral(" vs ") + context.bundleId + QStringLiteral(")"),
                            dictationEditSelectionLog);
        co_return;
    }
    if (isTerminal(context)) {
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh: not safe for clipboard fallback (terminal)"),
            dictationEditSelectionLog);
        co_return;
    }
    const QPointer<Dictation> dictation = &currentDictation();
    DictationSession::Pointer self(m_session);
    const DictationContext fresh =
        co_await m_session.contexts().collectDictationContext(false, AppConfig::ContextLevel::off);
    if (!self)
        co_return;
    if (!isCurrent(dictation) || !selectionCaptureConditionHolds() || fresh.bundleId != startBundle) {

        CommonKit::logDebug(QStringLiteral("Edit selection refresh: focus changed during collect"),
                            dictationEditSelectionLog);
        co_return;
    }
    if (!m_session.contexts().currentContext()) {
        m_session.contexts().setCurrentContext(fresh);
    } else if (fresh.inputContext) {
        DictationContext merged = *m_session.contexts().currentContext();
        merged.inputContext = fresh.inputContext;
        m_session.contexts().setCurrentContext(merged);
    }
    detectEditSelectionMode();
    CommonKit::logDebug(QStringLiteral("Edit selection refresh: clipboard fallback, isEditingSelection=") +
                            selectionFlag(currentDictation().editSelection.isEditing) +
                            QStringLiteral(", selectedTextLength=") +
                            QString::number(currentDictation().editSelection.selectedText
                                                ? currentDictation().editSelection.selectedText->size()
                                                : 0),
                        dictationEditSelectionLog);
}

void DictationEditSelection::fallBackFromInvalidVoiceEditSelection() {
    if (!currentDictation().editSelection.isEditing)
        return;
    if (currentDictation().editSelection.selectedText &&
        InputContext::containsMeaningfulText(*currentDictation().editSelection.selectedText))
        return;
    CommonKit::logInfo(
        QStringLiteral("Voice Edit selection has no meaningful content; refining as Dictation"),
        dictationEditSelectionLog);
    currentDictation().editSelection.isEditing = false;
    m_stateMachine->setEditingSelection(false);
    currentDictation().editSelection.selectedText = std::nullopt;
    currentDictation().editSelection.earlySelectedText = std::nullopt;
    currentDictation().editSelection.didAttemptEarlyCapture = false;
    m_transcriptionService->disableSelectedEditStreamingRefine();
    m_session.contexts().clearCurrentContextSelectedText();
}

bool DictationEditSelection::selectionCaptureConditionHolds() const {
    return m_allowsImplicitSelectionEdit && voiceEditConfigured();
}

void DictationEditSelection::updateImplicitEditScope(const AppState& from, const AppState& to) {
    const bool entry = to.isInitializing() && !from.isInitializing();
    if (to.is<AppState::InitializingForTapOrHold>()) {
        if (entry)
            setAllowsImplicitSelectionEdit(true);
    } else if (to.is<AppState::InitializingForHandsFree, AppState::InitializingForTranslation>()) {
        const TranslationLanguage language = to.is<AppState::InitializingForHandsFree>()
                                                 ? TranslationLanguage::automatic()
                                                 : DictationRefinement::targetTranslationLanguage();
        if (entry) {
            setAllowsImplicitSelectionEdit(false);
            resetEditScope(language);
        } else {
            resetEditScope(language);
            updateStreamingRefineConfiguration(language);
        }
    } else if (const auto* active = to.get<AppState::RecordingActive>()) {
        if (active->mode == RecordingMode::pushToTalk)
            return;
        const TranslationLanguage language = active->mode == RecordingMode::handsFree
                                                 ? TranslationLanguage::automatic()
                                                 : DictationRefinement::targetTranslationLanguage();
        resetEditScope(language);
        updateStreamingRefineConfiguration(language);
    }
}

void DictationEditSelection::resetEditScope(const TranslationLanguage& language) {
    setAllowsImplicitSelectionEdit(false);
    m_session.setTranslationLanguage(language);
    clearEditSelection();
    m_session.contexts().clearCurrentContextSelectedText();
}

void DictationEditSelection::updateStreamingRefineConfiguration(const TranslationLanguage& language) {
    const std::optional<TessimarCore::StreamingRefineConfig> current =
        m_transcriptionService->streamingRefineConfig();
    if (!current)
        return;
    const std::optional<TessimarCore::BackgroundRefinementContext> background =
        currentBackgroundRefinementContext();
    TessimarCore::StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = current->mode;
    config.modelHint = current->modelHint;
    config.clientVersion = current->clientVersion;
    config.translationLanguage = language.apiValue();
    config.languageVariantPreferences =
        DictationRefinement::languageVariantPreferencePayload(false, language);
    config.selectedText = std::nullopt;
    config.allowsEndToEndFallback = true;
    config.allowsEarlyRaw = background.has_value();
    m_transcriptionService->updateStreamingRefineConfiguration(config, background);
}

bool DictationEditSelection::voiceEditConfigured() const {
    const TessimarCore::ShortcutConfiguration configuration = m_collaborators.shortcutConfiguration();
    return configuration.voiceInputEnabled && configuration.voiceEditEnabled;
}

std::optional<TessimarCore::BackgroundRefinementContext>
DictationEditSelection::currentBackgroundRefinementContext() const {
    if (m_session.currentMode() != TessimarCore::OutputMode::direct ||
        !m_session.translationLanguage().isAutomatic() || currentDictation().editSelection.isEditing)
        return std::nullopt;
    const bool voiceEditEnabled = m_allowsImplicitSelectionEdit && voiceEditConfigured();
    if (EditSelectionClipboardFallbackPolicy::mayActivateEditAfterConfigBinding(
            m_session.contexts().currentContext(), voiceEditEnabled,
            currentDictation().editSelection.isEditing))
        return std::nullopt;
    return m_collaborators.backgroundRefinementContextProvider();
}

void DictationEditSelection::clearEditSelection() {
    currentDictation().editSelection = {};
    m_stateMachine->setEditingSelection(false);
}

void DictationEditSelection::applyShortcutConfigurationSideEffects(
    const TessimarCore::ShortcutConfiguration& configuration) {
    if (configuration.voiceEditEnabled && configuration.voiceInputEnabled)
        return;
    if (currentDictation().editSelection.isEditing || currentDictation().editSelection.selectedText ||
        currentDictation().editSelection.earlySelectedText)
        CommonKit::logDebug(QStringLiteral("Voice Edit disabled; clearing edit-selection state"),
                            dictationEditSelectionLog);
    clearEditSelection();
    m_transcriptionService->disableSelectedEditStreamingRefine();
    m_session.contexts().clearCurrentContextSelectedText();
}

} // namespace OrvoKeyboardHelper
