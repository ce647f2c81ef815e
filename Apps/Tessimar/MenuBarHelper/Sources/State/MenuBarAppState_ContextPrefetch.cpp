#include "MenuBarAppState.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Services/ASRContextBudgetManager.h>
#include <algorithm>
#include <chrono>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
constexpr std::chrono::milliseconds enrichmentDelay{250};

// A monotonic duration in its log form: seconds followed by " seconds".
QString elapsedText(std::chrono::steady_clock::time_point started) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return QString::number(seconds) + QStringLiteral(" seconds");
}

QString levelNumber(Level level) {
    return QString::number(static_cast<int>(level));
}

} // namespace

void MenuBarAppState::prefetchContext(std::optional<TessimarCore::RecordingAttemptID> attemptID) {
    setAcceptsPrefetchedContext(true);
    setPrefetchedContextAttemptID(attemptID);
    CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this),
         attemptID](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (!session)
                co_return;
            const Level level = std::min(configuredContextLevel(), Level::cursor);
            const auto started = std::chrono::steady_clock::now();
            const DictationContext context = co_await session->collectDictationContext(true, level);
            if (!session)
                co_return;
            const TessimarCore::AppStateMachine& machine = session->stateMachine();
            const bool accepted = session->acceptsPrefetchedContext() && machine.state().isInitializing() &&
                                  (!attemptID || attemptID == machine.currentRecordingAttemptID()) &&
                                  session->prefetchedContextAttemptID() == attemptID;
            if (!accepted) {
                CommonKit::logDebug(QStringLiteral("Discarded prefetched context after ") +
                                        elapsedText(started) + QStringLiteral(": initialization advanced"),
                                    category);
                co_return;
            }
            session->setPrefetchedContext(context);
            session->setPrefetchedContextLevel(level);
            CommonKit::logInfo(QStringLiteral("Context prefetched in ") + elapsedText(started) +
                                   QStringLiteral(": level=") + levelNumber(level) +
                                   QStringLiteral(" bundleId=") + context.bundleId,
                               category);
        });
}

void MenuBarAppState::scheduleDeferredContextEnrichmentIfNeeded(qint64 sessionToken,
                                                                std::optional<QString> expectedBundleId,
                                                                Level configuredLevel, Level initialLevel) {
    if (m_contextEnrichmentTask)
        m_contextEnrichmentTask->cancel();
    setContextEnrichmentTask(std::nullopt);
    if (initialLevel >= configuredLevel || configuredLevel < Level::surrounding)
        return;
    setContextEnrichmentTask(CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this), sessionToken, expectedBundleId,
         configuredLevel](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await CommonKit::sleepFor(enrichmentDelay, token);
            } catch (const CommonKit::CancelledError&) {
                co_return;
            }
            if (!session || session->sessionToken() != sessionToken)
                co_return;
            const TessimarCore::AppState state = session->stateMachine().state();
            if (!state.isRecording() && !state.isStopping() && !state.isProcessing())
                co_return;
            if (expectedBundleId) {
                const QString front = session->m_frontmostBundleIdentifier();
                if (front.isEmpty() || front != *expectedBundleId) {
                    CommonKit::logDebug(
                        QStringLiteral("Skipped deferred context enrichment: frontmost app changed"),
                        category);
                    co_return;
                }
            }
            const auto started = std::chrono::steady_clock::now();
            const DictationContext enriched =
                co_await session->collectDictationContext(true, configuredLevel);
            if (!session || session->sessionToken() != sessionToken)
                co_return;
            if (expectedBundleId && enriched.bundleId != *expectedBundleId) {
                CommonKit::logDebug(QStringLiteral("Discarded deferred context enrichment after ") +
                                        elapsedText(started) + QStringLiteral(": bundleId changed to ") +
                                        enriched.bundleId,
                                    category);
                co_return;
            }
            session->mergeDeferredContextEnrichment(enriched);
            session->rebuildASRPromptArtifacts(configuredLevel, false);
            CommonKit::logInfo(QStringLiteral("Deferred context enrichment completed in ") +
                                   elapsedText(started) + QStringLiteral(": level=") +
                                   levelNumber(configuredLevel) + QStringLiteral(" bundleId=") +
                                   enriched.bundleId,
                               category);
        }));
}

void MenuBarAppState::mergeDeferredContextEnrichment(const DictationContext& enriched) {
    if (!m_currentContext) {
        setCurrentContext(enriched);
        return;
    }
    DictationContext merged = *m_currentContext;
    if (enriched.windowTitle)
        merged.windowTitle = enriched.windowTitle;
    if (enriched.browserContext)
        merged.browserContext = enriched.browserContext;
    merged.visibleScreenText = enriched.visibleScreenText;
    if (!merged.inputContext) {
        merged.inputContext = enriched.inputContext;
    } else if (enriched.inputContext) {
        InputContext& input = *merged.inputContext;
        input.surroundingBefore = enriched.inputContext->surroundingBefore;
        input.surroundingAfter = enriched.inputContext->surroundingAfter;
        if (!selectionCaptureConditionHolds()) {
            input.selectedText.reset();
            input.selectedRangeLength.reset();
        }
    }
    setCurrentContext(std::move(merged));
}

void MenuBarAppState::rebuildASRPromptArtifacts(Level contextLevel, bool isInitialBuild) {
    const QStringList references = m_referenceTexts.values();
    const bool allowSelectedText = selectionCaptureConditionHolds();
    const ASRContextBudgetManager::BudgetedComponents components =
        ASRContextBudgetManager::buildBudgetedComponents(m_currentContext, m_dictionaryTerms, references,
                                                         contextLevel, allowSelectedText, true);
    if (isInitialBuild) {
        setCurrentLiveASRPromptLevel(contextLevel);
        setCurrentLiveASRPromptSnapshot(TessimarCore::ASRSystemPrompt::buildASRSystemPrompt(
            components.dictionary, components.environmentContext, components.referenceTexts));
        setCurrentAlphaPromptDebugSnapshot(
            AppConfig::variant() == QLatin1String("alpha")
                ? ASRContextBudgetManager::makeAlphaPromptDebugSnapshot(components, contextLevel)
                : std::nullopt);
    }
    m_transcriptionService->setDictionary(components.dictionary);
    m_transcriptionService->setEnvironmentContext(components.environmentContext);
    m_transcriptionService->setReferenceTexts(components.referenceTexts);
}

} // namespace OrvoKeyboardHelper
