#include "DictationContexts.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStart.h>
#include <Dictation/PendingContextCollection.h>
#include <Dictation/ProcessingAttempts.h>
#include <Dictation/RecordingStart.h>
#include <Dictation/SessionDictionary.h>
#include <Services/ASRContextBudgetManager.h>
#include <Services/CorrectionBatchSubmitter.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/InsertionStrategyClassifier.h>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;
using OrvoKeyboard::TranscriptionRecord;
using TessimarCore::AppState;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory dictationContextsLog{QStringLiteral("MenuBarState")};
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
                       dictationContextsLog);
}

void logFastContext(bool discardedPrefetch, std::chrono::steady_clock::time_point started,
                    const std::optional<DictationContext>& context) {
    CommonKit::logInfo(
        (discardedPrefetch
             ? QStringLiteral("Discarded stale prefetch (app switched), fast context collected in ")
             : QStringLiteral("Fast context collected in ")) +
            elapsedText(started) + QStringLiteral(": bundleId=") +
            (context ? context->bundleId : QStringLiteral("nil")),
        dictationContextsLog);
}

QString bundleIdForLog(const std::optional<DictationContext>& context) {
    return context ? context->bundleId : QStringLiteral("nil");
}

} // namespace

DictationContexts::DictationContexts(DictationSession& session)
    : DictationStep(session) {}

void DictationContexts::setCurrentContext(std::optional<DictationContext> value) {
    m_currentContext = std::move(value);
    updateFieldCapabilityPrediction();
}

void DictationContexts::holdFieldCapabilityWritesWhileStarting(const TessimarCore::AppState& state) {
    if (!state.isInitializing())
        m_fieldCapabilityWriteHold.reset();
    else if (!m_fieldCapabilityWriteHold)
        m_fieldCapabilityWriteHold.emplace(m_collaborators.fieldCapabilityCache);
}

void DictationContexts::dropPrefetch(
    bool endingIsCurrent, const std::optional<TessimarCore::RecordingAttemptID>& currentAttemptID) {
    if (!endingIsCurrent && m_prefetchedContextAttemptID == currentAttemptID)
        return;
    m_prefetchedContext.reset();
    m_prefetchedContextLevel.reset();
    m_prefetchedContextAttemptID.reset();
    m_acceptsPrefetchedContext = false;
}

void DictationContexts::prefetchContext(std::optional<TessimarCore::RecordingAttemptID> attemptID) {
    setAcceptsPrefetchedContext(true);
    setPrefetchedContextAttemptID(attemptID);
    const Level level = std::min(configuredContextLevel(), Level::cursor);
    // Starts in the key press's own turn, so that the start finds it under way and waits for it rather
    // than reading the target a second time.
    const std::shared_ptr<PendingContextCollection> collection =
        PendingContextCollection::start(collectDictationContext(true, level), level);
    m_prefetchCollection = collection;
    CommonKit::launch(
        &m_session.sessionObject(),
        [session = DictationSession::Pointer(m_session), attemptID,
         collection](CommonKit::CancellationToken) -> QCoro::Task<> {
            const std::optional<DictationContext> context = co_await collection->finished();
            if (!session || !context)
                co_return;
            if (session->contexts().m_prefetchCollection == collection)
                session->contexts().m_prefetchCollection.reset();
            const TessimarCore::AppStateMachine& machine = session->stateMachine();
            const bool accepted = session->contexts().acceptsPrefetchedContext() &&
                                  machine.state().isInitializing() &&
                                  (!attemptID || attemptID == machine.currentRecordingAttemptID()) &&
                                  session->contexts().prefetchedContextAttemptID() == attemptID;
            if (!accepted) {
                CommonKit::logDebug(QStringLiteral("Discarded prefetched context after ") +
                                        elapsedText(collection->startedAt()) +
                                        QStringLiteral(": initialization advanced"),
                                    dictationContextsLog);
                co_return;
            }
            session->contexts().setPrefetchedContext(context);
            session->contexts().setPrefetchedContextLevel(collection->level());
            CommonKit::logInfo(QStringLiteral("Context prefetched in ") +
                                   elapsedText(collection->startedAt()) + QStringLiteral(": level=") +
                                   levelNumber(collection->level()) + QStringLiteral(" bundleId=") +
                                   context->bundleId,
                               dictationContextsLog);
        });
}

void DictationContexts::selectStartContext(RecordingStart& start, Level configuredLevel) {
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

    const QString frontmost = m_collaborators.frontmostBundleIdentifier();
    if (prefetched && !frontmost.isEmpty() && frontmost == prefetched->bundleId) {
        const Level level = prefetchedLevel.value_or(std::min(configuredLevel, Level::cursor));
        start.initialContextLevel = level;
        logPrefetchUsed(level, prefetched->bundleId);
        m_session.starting().applyStartContext(prefetched, level);
        return;
    }

    const std::shared_ptr<PendingContextCollection> collection =
        prefetching ? prefetching
                    : PendingContextCollection::start(collectDictationContext(true, Level::off), Level::off);
    start.discardedPrefetch = prefetched.has_value();
    if (collection->isFinished()) {
        start.initialContextLevel = Level::off;
        logFastContext(start.discardedPrefetch, collection->startedAt(), collection->result());
        m_session.starting().applyStartContext(collection->result(), Level::off);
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
                       dictationContextsLog);
    m_session.starting().applyStartContext(front, Level::off);
}

QCoro::Task<> DictationContexts::settleStartContext(std::shared_ptr<RecordingStart> start) {
    const std::shared_ptr<PendingContextCollection> pending = std::exchange(start->pendingContext, nullptr);
    if (!pending)
        co_return;
    const DictationSession::Pointer self(m_session);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start->contextDeadline -
                                                                            std::chrono::steady_clock::now());
    const std::optional<DictationContext> context =
        co_await pending->waitAtMost(left, m_collaborators.sleep, start->task);
    if (!self || !m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
        !isCurrent(start->dictation))
        co_return;
    if (!context) {
        CommonKit::logInfo(QStringLiteral("Start context not collected in time (") +
                               elapsedText(pending->startedAt()) +
                               QStringLiteral("): the recording goes on with the front application alone"),
                           dictationContextsLog);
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
                           dictationContextsLog);
        co_return;
    }
    start->initialContextLevel = pending->level();
    if (start->pendingContextIsPrefetch)
        logPrefetchUsed(pending->level(), context->bundleId);
    else
        logFastContext(start->discardedPrefetch, pending->startedAt(), context);
    // The refinement is bound anew below, before the session opens: an edit found now is not a late one.
    currentDictation().start.refineConfigBoundEditMode = std::nullopt;
    m_session.starting().applyStartContext(context, pending->level());
    m_session.starting().bindStreamingRefineConfiguration(true);
}

void DictationContexts::scheduleDeferredContextEnrichmentIfNeeded(const QPointer<Dictation>& dictation,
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
        &m_session.sessionObject(),
        [session = DictationSession::Pointer(m_session), dictation, expectedBundleId,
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
                const QString front = session->collaborators().frontmostBundleIdentifier();
                if (front.isEmpty() || front != *expectedBundleId) {
                    CommonKit::logDebug(
                        QStringLiteral("Skipped deferred context enrichment: frontmost app changed"),
                        dictationContextsLog);
                    co_return;
                }
            }
            const auto started = std::chrono::steady_clock::now();
            const DictationContext enriched =
                co_await session->contexts().collectDictationContext(true, configuredLevel);
            if (!session || !session->isCurrent(dictation))
                co_return;
            if (expectedBundleId && enriched.bundleId != *expectedBundleId) {
                CommonKit::logDebug(QStringLiteral("Discarded deferred context enrichment after ") +
                                        elapsedText(started) + QStringLiteral(": bundleId changed to ") +
                                        enriched.bundleId,
                                    dictationContextsLog);
                co_return;
            }
            session->contexts().mergeDeferredContextEnrichment(enriched);
            session->contexts().rebuildASRPromptArtifacts(configuredLevel, false);
            CommonKit::logInfo(QStringLiteral("Deferred context enrichment completed in ") +
                                   elapsedText(started) + QStringLiteral(": level=") +
                                   levelNumber(configuredLevel) + QStringLiteral(" bundleId=") +
                                   enriched.bundleId,
                               dictationContextsLog);
        });
}

void DictationContexts::mergeDeferredContextEnrichment(const DictationContext& enriched) {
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
        if (!m_session.editSelection().selectionCaptureConditionHolds()) {
            input.selectedText.reset();
            input.selectedRangeLength.reset();
        }
    }
    setCurrentContext(std::move(merged));
}

void DictationContexts::rebuildASRPromptArtifacts(Level contextLevel, bool isInitialBuild) {
    const QStringList references = m_referenceTexts.values();
    const bool allowSelectedText = m_session.editSelection().selectionCaptureConditionHolds();
    const ASRContextBudgetManager::BudgetedComponents components =
        ASRContextBudgetManager::buildBudgetedComponents(m_currentContext, m_session.dictionary().terms(),
                                                         references, contextLevel, allowSelectedText, true);
    if (isInitialBuild) {
        Dictation::Start& start = currentDictation().start;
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

QCoro::Task<DictationContext> DictationContexts::collectDictationContext(bool skipClipboardFallback,
                                                                         AppConfig::ContextLevel level) {
    if (m_collaborators.recordingContextCollector)
        co_return co_await m_collaborators.recordingContextCollector(skipClipboardFallback, level);
    co_return co_await m_collaborators.contextCollection(
        skipClipboardFallback, level, m_session.editSelection().selectionCaptureConditionHolds());
}

void DictationContexts::clearCurrentContextSelectedText() {
    if (!m_currentContext || !m_currentContext->inputContext)
        return;
    DictationContext context = *m_currentContext;
    context.inputContext->selectedText = std::nullopt;
    context.inputContext->selectedRangeLength = std::nullopt;
    setCurrentContext(std::move(context));
}

void DictationContexts::updateFieldCapabilityPrediction() {
    if (!m_currentContext)
        return;
    const DictationContext& context = *m_currentContext;
    const std::optional<OrvoKeyboard::InputContext>& input = context.inputContext;
    const FieldCapabilityKey key = fieldCapabilityKey(context);
    const InsertionStrategyClassifier::Decision decision = InsertionStrategyClassifier::decide(
        {context.bundleId, context.appType, key.elementRole, input ? input->domClasses : std::nullopt});
    FieldCapability capability;
    capability.schemaVersion = 1;
    capability.classifierVersion = InsertionStrategyClassifier::classifierVersion;
    capability.platform = FieldCapability::Platform::linux;
    capability.strategy = decision.strategy;
    capability.confidence = decision.confidence;
    capability.source = CapabilitySource::predictedOnly;
    capability.reason = decision.reason;
    capability.predictedAt = m_collaborators.now();
    capability.observationSamples = 0;
    m_collaborators.fieldCapabilityCache->recordPrediction(key, capability);
}

FieldCapabilityKey DictationContexts::fieldCapabilityKey(const DictationContext& context) {
    const std::optional<OrvoKeyboard::InputContext>& input = context.inputContext;
    return FieldCapabilityKey{context.bundleId, input ? input->elementRole : std::nullopt,
                              FieldCapabilityKey::signature(input ? input->domClasses : std::nullopt)};
}

QCoro::Task<> DictationContexts::updateContextAndMode() {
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
                           dictationContextsLog);
    } else {
        setPrefetchedContextLevel(std::nullopt);
        DictationSession::Pointer session(m_session);
        const DictationContext collected =
            co_await collectDictationContext(true, AppConfig::ContextLevel::metadata);
        if (!session)
            co_return;
        const QString frontmost = m_collaborators.frontmostBundleIdentifier();
        if (!frontmost.isEmpty() && frontmost == collected.bundleId) {
            setCurrentContext(collected);
            CommonKit::logInfo(QStringLiteral("Collected fresh context: bundleId=") +
                                   bundleIdForLog(m_currentContext),
                               dictationContextsLog);
        } else {
            CommonKit::logDebug(QStringLiteral("Discarded stale context (app switched during collect): ") +
                                    collected.bundleId,
                                dictationContextsLog);
        }
    }
    m_stateMachine->setOutputMode(m_session.currentMode());
}

AppConfig::ContextLevel DictationContexts::configuredContextLevel() {
    const auto defaults = AppConfig::sharedDefaults();
    if (!defaults->contains(AppConfig::contextLevelKey))
        return AppConfig::contextLevelDefault;
    return AppConfig::contextLevelFromRawValue(defaults->integer(AppConfig::contextLevelKey))
        .value_or(AppConfig::contextLevelDefault);
}

} // namespace OrvoKeyboardHelper
