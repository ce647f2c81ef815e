#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Services/ContextCollector.h>
#include <Services/EditSelectionClipboardFallbackPolicy.h>
#include <chrono>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using TessimarCore::TokenEstimator;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

QString flag(bool value) {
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
    return QStringLiteral(", isEditable=") + flag(editable) + QStringLiteral(", rangeLength=") +
           QString::number(range);
}

} // namespace

void MenuBarAppState::detectEditSelectionMode() {
    std::optional<QString> selection;
    if (selectionCaptureConditionHolds() && m_currentContext && m_currentContext->inputContext)
        selection = m_currentContext->inputContext->effectiveSelectedText();
    if (selection) {
        m_dictation->editSelection.isEditing = true;
        m_stateMachine->setEditingSelection(true);
        const QString truncated =
            TokenEstimator::truncate(*selection, maxEditSelectionTokens, QStringLiteral("..."));
        if (truncated.size() < selection->size()) {
            m_dictation->editSelection.selectedText = truncated;
            CommonKit::logWarning(QStringLiteral("Edit selection truncated: ") +
                                      QString::number(selection->size()) + QStringLiteral(" chars → ") +
                                      QString::number(truncated.size()) + QStringLiteral(" chars (~") +
                                      QString::number(TokenEstimator::estimateTokenCount(truncated)) +
                                      QStringLiteral(" tokens)"),
                                  category);
        } else {
            m_dictation->editSelection.selectedText = *selection;
        }
        CommonKit::logInfo(QStringLiteral("Edit mode activated: ") +
                               QString::number(m_dictation->editSelection.selectedText->size()) +
                               QStringLiteral(" chars"),
                           category);
    } else {
        m_dictation->editSelection.isEditing = false;
        m_stateMachine->setEditingSelection(false);
        m_dictation->editSelection.selectedText = std::nullopt;
    }
    markEditModeLateIfActivatedAfterConfigBinding();
}

void MenuBarAppState::markEditModeLateIfActivatedAfterConfigBinding() {
    if (m_dictation->editSelection.activatedLate ||
        m_dictation->start.refineConfigBoundEditMode != std::optional(false) ||
        !m_dictation->editSelection.isEditing)
        return;
    m_dictation->editSelection.activatedLate = true;
    CommonKit::logInfo(QStringLiteral("Edit mode activated after refine config was bound (late)"), category);
}

bool MenuBarAppState::shouldAttemptEarlyEditSelectionCapture() const {
    if (!selectionCaptureConditionHolds() || m_dictation->editSelection.isEditing || !m_currentContext)
        return false;
    if (!m_dictation->start.context || m_dictation->start.context->bundleId.isEmpty() ||
        m_dictation->start.context->bundleId != m_currentContext->bundleId)
        return false;
    if (!EditSelectionClipboardFallbackPolicy::shouldForceClipboardFallbackWithoutAXSelectionSignal(
            *m_currentContext) ||
        isTerminal(*m_currentContext))
        return false;
    const std::optional<InputContext>& input = m_currentContext->inputContext;
    if (!input)
        return true;
    if (input->selectedRangeLength == std::optional<qint64>(0))
        return false;
    return !input->effectiveSelectedText();
}

QCoro::Task<> MenuBarAppState::attemptEarlyEditSelectionCaptureIfNeeded() {
    m_dictation->editSelection.earlySelectedText = std::nullopt;
    m_dictation->editSelection.didAttemptEarlyCapture = false;
    if (!shouldAttemptEarlyEditSelectionCapture())
        co_return;
    m_dictation->editSelection.didAttemptEarlyCapture = true;
    QPointer<MenuBarAppState> self(this);
    const QPointer<Dictation> dictation = m_dictation.get();
    const auto started = std::chrono::steady_clock::now();
    const std::optional<QString> copied = co_await insertionParts().collector->getSelectedTextViaClipboard();
    // A selection read for a dictation that is gone is nobody's.
    if (!self || !isCurrent(dictation))
        co_return;

    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const QString elapsed = QString::number(milliseconds, 'f', 0) + QStringLiteral("ms");
    if (copied) {
        m_dictation->editSelection.earlySelectedText = *copied;
        m_transcriptionService->preferASRFinalForActiveStop();
        CommonKit::logInfo(QStringLiteral("Early edit selection capture succeeded: ") +
                               QString::number(copied->size()) + QStringLiteral(" chars in ") + elapsed,
                           category);
    } else {
        CommonKit::logDebug(QStringLiteral("Early edit selection capture found no selection in ") + elapsed,
                            category);
    }
}

QCoro::Task<> MenuBarAppState::refreshEditSelectionModeAfterStopIfNeeded() {
    if (!selectionCaptureConditionHolds()) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: disabled"), category);
        co_return;
    }
    if (m_dictation->editSelection.isEditing) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: already editing"), category);
        co_return;
    }
    if (!m_currentContext) {
        CommonKit::logWarning(QStringLiteral("Edit selection refresh: no currentContext"), category);
        co_return;
    }
    const DictationContext context = *m_currentContext;
    CommonKit::logDebug(QStringLiteral("Edit selection refresh: bundleId=") + context.bundleId +
                            QStringLiteral(", appType=") + OrvoKeyboard::AppTypes::rawValue(context.appType) +
                            editableAndRange(context),
                        category);
    const bool noSelection = !hasEffectiveSelection(context);
    const bool rangeSignal =
        context.inputContext && context.inputContext->selectedRangeLength.value_or(0) > 0;
    const bool force =
        EditSelectionClipboardFallbackPolicy::shouldForceClipboardFallbackWithoutAXSelectionSignal(context);

    if (m_dictation->editSelection.earlySelectedText) {
        const QString early = *m_dictation->editSelection.earlySelectedText;
        m_dictation->editSelection.earlySelectedText = std::nullopt;
        DictationContext updated = context;
        InputContext input = updated.inputContext.value_or(InputContext{});
        input.selectedText = early;
        input.selectedRangeLength = early.size();
        updated.inputContext = input;
        setCurrentContext(updated);
        detectEditSelectionMode();
        if (m_dictation->editSelection.isEditing) {
            CommonKit::logInfo(QStringLiteral("Edit selection refresh: early capture activated edit mode"),
                               category);
            co_return;
        }
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh: early capture produced text but edit mode still "
                           "inactive (chars=") +
                QString::number(early.size()) + editableAndRange(updated) + QStringLiteral(")"),
            category);
    }

    if (!noSelection) {
        detectEditSelectionMode();
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: re-ran detection, isEditingSelection=") +
                                flag(m_dictation->editSelection.isEditing),
                            category);
        co_return;
    }
    if (m_dictation->editSelection.didAttemptEarlyCapture && force) {
        CommonKit::logDebug(
            QStringLiteral(
                "Edit selection refresh: early capture already attempted, skipping second clipboard probe"),
            category);
        co_return;
    }
    const bool collapsed =
        context.inputContext && context.inputContext->selectedRangeLength == std::optional<qint64>(0);
    if (!rangeSignal && !(force && !collapsed)) {
        CommonKit::logDebug(
            QStringLiteral(
                "Edit selection refresh: no selection signal (range/force), skipping clipboard fallback"),
            category);
        co_return;
    }
    if (!m_dictation->start.context || m_dictation->start.context->bundleId.isEmpty()) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: no startContext bundleId"), category);
        co_return;
    }
    const QString startBundle = m_dictation->start.context->bundleId;
    if (startBundle != context.bundleId) {
        CommonKit::logDebug(QStringLiteral("Edit selection refresh: bundleId mismatch (") + startBundle +
                                QStringLiteral(" vs ") + context.bundleId + QStringLiteral(")"),
                            category);
        co_return;
    }
    if (isTerminal(context)) {
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh: not safe for clipboard fallback (terminal)"), category);
        co_return;
    }
    const QPointer<Dictation> dictation = m_dictation.get();
    QPointer<MenuBarAppState> self(this);
    const DictationContext fresh = co_await collectDictationContext(false, AppConfig::ContextLevel::off);
    if (!self)
        co_return;
    if (!isCurrent(dictation) || !selectionCaptureConditionHolds() || fresh.bundleId != startBundle) {

        CommonKit::logDebug(QStringLiteral("Edit selection refresh: focus changed during collect"), category);
        co_return;
    }
    if (!m_currentContext) {
        setCurrentContext(fresh);
    } else if (fresh.inputContext) {
        DictationContext merged = *m_currentContext;
        merged.inputContext = fresh.inputContext;
        setCurrentContext(merged);
    }
    detectEditSelectionMode();
    CommonKit::logDebug(QStringLiteral("Edit selection refresh: clipboard fallback, isEditingSelection=") +
                            flag(m_dictation->editSelection.isEditing) +
                            QStringLiteral(", selectedTextLength=") +
                            QString::number(m_dictation->editSelection.selectedText
                                                ? m_dictation->editSelection.selectedText->size()
                                                : 0),
                        category);
}

void MenuBarAppState::fallBackFromInvalidVoiceEditSelection() {
    if (!m_dictation->editSelection.isEditing)
        return;
    if (m_dictation->editSelection.selectedText &&
        InputContext::containsMeaningfulText(*m_dictation->editSelection.selectedText))
        return;
    CommonKit::logInfo(
        QStringLiteral("Voice Edit selection has no meaningful content; refining as Dictation"), category);
    m_dictation->editSelection.isEditing = false;
    m_stateMachine->setEditingSelection(false);
    m_dictation->editSelection.selectedText = std::nullopt;
    m_dictation->editSelection.earlySelectedText = std::nullopt;
    m_dictation->editSelection.didAttemptEarlyCapture = false;
    m_transcriptionService->disableSelectedEditStreamingRefine();
    clearCurrentContextSelectedText();
}

} // namespace OrvoKeyboardHelper
