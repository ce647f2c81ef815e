#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <QPointer>

#include <Services/CorrectionBatchSubmitter.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/InsertionStrategyClassifier.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::TranscriptionRecord;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

QCoro::Task<DictationContext> MenuBarAppState::collectDictationContext(bool skipClipboardFallback,
                                                                       AppConfig::ContextLevel level) {
    if (m_recordingContextCollector)
        co_return co_await m_recordingContextCollector(skipClipboardFallback, level);
    co_return co_await m_contextCollection(skipClipboardFallback, level, selectionCaptureConditionHolds());
}

void MenuBarAppState::clearCurrentContextSelectedText() {
    if (!m_currentContext || !m_currentContext->inputContext)
        return;
    DictationContext context = *m_currentContext;
    context.inputContext->selectedText = std::nullopt;
    context.inputContext->selectedRangeLength = std::nullopt;
    setCurrentContext(std::move(context));
}

void MenuBarAppState::updateFieldCapabilityPrediction() {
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
    capability.predictedAt = m_now();
    capability.observationSamples = 0;
    m_fieldCapabilityCache->recordPrediction(key, capability);
}

FieldCapabilityKey MenuBarAppState::fieldCapabilityKey(const DictationContext& context) {
    const std::optional<OrvoKeyboard::InputContext>& input = context.inputContext;
    return FieldCapabilityKey{context.bundleId, input ? input->elementRole : std::nullopt,
                              FieldCapabilityKey::signature(input ? input->domClasses : std::nullopt)};
}

void MenuBarAppState::loadDictionaryTerms() {
    if (!m_dictionaryTermsCache)
        return;
    CommonKit::launch(this,
                      [session = QPointer<MenuBarAppState>(this),
                       cache = m_dictionaryTermsCache](CommonKit::CancellationToken) -> QCoro::Task<> {
                          co_await cache->refresh(QStringLiteral("dictionary updated"));
                          if (!session)
                              co_return;
                          session->setDictionaryTerms(cache->terms());
                          CommonKit::logInfo(
                              QStringLiteral("Loaded %1 dictionary terms").arg(cache->terms().size()),
                              category);
                      });
}

void MenuBarAppState::refreshLastSuccessfulTranscription() {
    if (!m_modelContext)
        return;
    std::shared_ptr<TranscriptionRecord> newest;
    try {
        OrvoKeyboard::ModelContext saved(m_modelContext->container());
        OrvoKeyboard::FetchDescriptor<TranscriptionRecord> descriptor;
        descriptor.predicate = OrvoKeyboard::Predicate::isNull(QStringLiteral("status"));
        descriptor.sortBy = {OrvoKeyboard::SortDescriptor{QStringLiteral("createdAt"), false}};
        descriptor.fetchLimit = 1;
        const auto records = saved.fetch(descriptor);
        if (!records.empty())
            newest = records.front();
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to refresh last successful transcription: ") +
                                CommonKit::describeError(error),
                            category);
        return;
    }
    if (!newest) {
        setLastSuccessfulTranscription(std::nullopt);
        return;
    }
    setLastSuccessfulTranscription(
        LastSuccessfulTranscription{newest->id, newest->displayText(), newest->createdAt});
}

void MenuBarAppState::startAutoDictionaryBackgroundTimer() {
    if (m_autoDictionaryTimerTask)
        m_autoDictionaryTimerTask->cancel();
    // The submitter sends nothing, so a wake has nothing to do; the schedule keeps its pace until it is
    // cancelled.
    setAutoDictionaryTimerTask(
        CommonKit::launch(this, [sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            std::chrono::milliseconds delay = autoDictionaryFirstDelay;
            while (!token.isCancelled()) {
                try {
                    co_await sleep(delay, token);
                } catch (const CommonKit::CancelledError&) {
                }
                delay = autoDictionaryInterval;
            }
        }));
}

void MenuBarAppState::autoDictionaryHandleAppForeground() {
    // Coming to the foreground is where queued corrections would be submitted; the submitter sends
    // nothing.
}

} // namespace OrvoKeyboardHelper
