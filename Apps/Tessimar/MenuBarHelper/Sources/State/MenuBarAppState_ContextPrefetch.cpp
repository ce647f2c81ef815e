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

void logPrefetchUsed(Level level, const QString& bundleId) {
    CommonKit::logInfo(QStringLiteral("Using prefetched context: level=") + levelNumber(level) +
                           QStringLiteral(" bundleId=") + bundleId,
                       category);
}

void logFastContext(bool discardedPrefetch, std::chrono::steady_clock::time_point started,
                    const std::optional<DictationContext>& context) {
    CommonKit::logInfo(
        (discardedPrefetch
             ? QStringLiteral("Discarded stale prefetch (app switched), fast context collected in ")
             : QStringLiteral("Fast context collected in ")) +
            elapsedText(started) + QStringLiteral(": bundleId=") +
            (context ? context->bundleId : QStringLiteral("nil")),
        category);
}

} // namespace

void MenuBarAppState::prefetchContext(std::optional<TessimarCore::RecordingAttemptID> attemptID) {
    setAcceptsPrefetchedContext(true);
    setPrefetchedContextAttemptID(attemptID);
    const Level level = std::min(configuredContextLevel(), Level::cursor);
    // Starts in the key press's own turn, so that the start finds it under way and waits for it rather
    // than reading the target a second time.
    const std::shared_ptr<PendingContextCollection> collection =
        PendingContextCollection::start(collectDictationContext(true, level), level);
    m_prefetchCollection = collection;
    CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this), attemptID,
         collection](CommonKit::CancellationToken) -> QCoro::Task<> {
            const std::optional<DictationContext> context = co_await collection->finished();
            if (!session || !context)
                co_return;
            if (session->m_prefetchCollection == collection)
                session->m_prefetchCollection.reset();
            const TessimarCore::AppStateMachine& machine = session->stateMachine();
            const bool accepted = session->acceptsPrefetchedContext() && machine.state().isInitializing() &&
                                  (!attemptID || attemptID == machine.currentRecordingAttemptID()) &&
                                  session->prefetchedContextAttemptID() == attemptID;
            if (!accepted) {
                CommonKit::logDebug(QStringLiteral("Discarded prefetched context after ") +
                                        elapsedText(collection->startedAt()) +
                                        QStringLiteral(": initialization advanced"),
                                    category);
                co_return;
            }
            session->setPrefetchedContext(context);
            session->setPrefetchedContextLevel(collection->level());
            CommonKit::logInfo(QStringLiteral("Context prefetched in ") +
                                   elapsedText(collection->startedAt()) + QStringLiteral(": level=") +
                                   levelNumber(collection->level()) + QStringLiteral(" bundleId=") +
                                   context->bundleId,
                               category);
        });
}

void MenuBarAppState::selectStartContext(RecordingStart& start, Level configuredLevel) {
    // The key-down prefetch serves only its own attempt and front application; it is consumed either way.
    std::optional<DictationContext> prefetched;
    std::optional<Level> prefetchedLevel;
    std::shared_ptr<PendingContextCollection> prefetching;
    if (m_acceptsPrefetchedContext && m_prefetchedContextAttemptID == std::optional{start.attemptID}) {
        prefetched = m_prefetchedContext;
        prefetchedLevel = m_prefetchedContextLevel;
        if (!prefetched && m_prefetchCollection) {
            if (m_prefetchCollection->isFinished()) {
                prefetched = m_prefetchCollection->result();
                prefetchedLevel = m_prefetchCollection->level();
            } else {
                prefetching = m_prefetchCollection;
            }
        }
    }
    setAcceptsPrefetchedContext(false);
    setPrefetchedContext(std::nullopt);
    setPrefetchedContextLevel(std::nullopt);
    setPrefetchedContextAttemptID(std::nullopt);
    m_prefetchCollection.reset();

    const QString frontmost = m_frontmostBundleIdentifier();
    if (prefetched && !frontmost.isEmpty() && frontmost == prefetched->bundleId) {
        const Level level = prefetchedLevel.value_or(std::min(configuredLevel, Level::cursor));
        start.initialContextLevel = level;
        logPrefetchUsed(level, prefetched->bundleId);
        applyStartContext(prefetched, level);
        return;
    }

    const std::shared_ptr<PendingContextCollection> collection =
        prefetching ? prefetching
                    : PendingContextCollection::start(collectDictationContext(true, Level::off), Level::off);
    start.discardedPrefetch = prefetched.has_value();
    if (collection->isFinished()) {
        start.initialContextLevel = Level::off;
        logFastContext(start.discardedPrefetch, collection->startedAt(), collection->result());
        applyStartContext(collection->result(), Level::off);
        return;
    }

    // The target has not answered yet: capture does not wait for it. The dictation starts from the front
    // application alone, as when the field cannot be read, and the collection may still replace that
    // before the recording's session opens.
    start.pendingContext = collection;
    start.pendingContextIsPrefetch = static_cast<bool>(prefetching);
    start.frontmostAtStart = frontmost;
    start.initialContextLevel = Level::off;
    std::optional<DictationContext> front;
    if (!frontmost.isEmpty()) {
        front.emplace();
        front->bundleId = frontmost;
        front->appType = OrvoKeyboard::AppTypes::detect(frontmost);
    }
    CommonKit::logInfo(QStringLiteral("Start context still being collected after ") +
                           elapsedText(collection->startedAt()) +
                           QStringLiteral(": starting with the front application, bundleId=") +
                           (front ? front->bundleId : QStringLiteral("nil")),
                       category);
    applyStartContext(front, Level::off);
}

QCoro::Task<> MenuBarAppState::settleStartContext(std::shared_ptr<RecordingStart> start) {
    const std::shared_ptr<PendingContextCollection> pending = std::exchange(start->pendingContext, nullptr);
    if (!pending)
        co_return;
    const QPointer<MenuBarAppState> self(this);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start->contextDeadline -
                                                                            std::chrono::steady_clock::now());
    const std::optional<DictationContext> context = co_await pending->waitAtMost(left, m_sleep, start->task);
    if (!self || !isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
        !isCurrent(start->dictation))
        co_return;
    if (!context) {
        CommonKit::logInfo(QStringLiteral("Start context not collected in time (") +
                               elapsedText(pending->startedAt()) +
                               QStringLiteral("): the recording goes on with the front application alone"),
                           category);
        co_return;
    }
    // A recording already stopping keeps what its stop has read.
    if (!m_stateMachine->state().isRecording())
        co_return;
    if (start->pendingContextIsPrefetch &&
        (start->frontmostAtStart.isEmpty() || start->frontmostAtStart != context->bundleId)) {
        CommonKit::logInfo(QStringLiteral("Discarded stale prefetch (app switched) after ") +
                               elapsedText(pending->startedAt()) +
                               QStringLiteral(": the recording goes on with the front application alone"),
                           category);
        co_return;
    }
    start->initialContextLevel = pending->level();
    if (start->pendingContextIsPrefetch)
        logPrefetchUsed(pending->level(), context->bundleId);
    else
        logFastContext(start->discardedPrefetch, pending->startedAt(), context);
    // The refinement is bound anew below, before the session opens: an edit found now is not a late one.
    m_dictation->start.refineConfigBoundEditMode = std::nullopt;
    applyStartContext(context, pending->level());
    bindStreamingRefineConfiguration(true);
}

void MenuBarAppState::scheduleDeferredContextEnrichmentIfNeeded(const QPointer<Dictation>& dictation,
                                                                std::optional<QString> expectedBundleId,
                                                                Level configuredLevel, Level initialLevel) {
    if (!isCurrent(dictation))
        return;
    if (dictation->contextEnrichmentTask)
        dictation->contextEnrichmentTask->cancel();
    dictation->contextEnrichmentTask.reset();
    if (initialLevel >= configuredLevel || configuredLevel < Level::surrounding)
        return;
    dictation->contextEnrichmentTask = CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this), dictation, expectedBundleId,
         configuredLevel](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await CommonKit::sleepFor(enrichmentDelay, token);
            } catch (const CommonKit::CancelledError&) {
                co_return;
            }
            if (!session || !session->isCurrent(dictation))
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
            if (!session || !session->isCurrent(dictation))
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
        });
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
        Dictation::Start& start = m_dictation->start;
        start.liveASRPromptLevel = contextLevel;
        start.liveASRPromptSnapshot = TessimarCore::ASRSystemPrompt::buildASRSystemPrompt(
            components.dictionary, components.environmentContext, components.referenceTexts);
        start.alphaPromptDebugSnapshot =
            AppConfig::variant() == QLatin1String("alpha")
                ? ASRContextBudgetManager::makeAlphaPromptDebugSnapshot(components, contextLevel)
                : std::nullopt;
    }

    m_transcriptionService->setDictionary(components.dictionary);
    m_transcriptionService->setEnvironmentContext(components.environmentContext);
    m_transcriptionService->setReferenceTexts(components.referenceTexts);
}

} // namespace OrvoKeyboardHelper
