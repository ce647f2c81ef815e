#pragma once

#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>

#include <Dictation/DictationStep.h>
#include <Models/FieldCapabilityKey.h>
#include <Services/FieldCapabilityCache.h>
#include <memory>
#include <optional>

namespace TessimarCore {
class AppState;
}

namespace OrvoKeyboardHelper {

class PendingContextCollection;
struct RecordingStart;

// What a dictation knows of the field it is for: the context of the field in front (the one the current
// dictation works with, which a reset keeps for a cancelled recording's retry), the key-down prefetch that
// a start takes over, the start's own context and its later enrichment, and the recognition prompt built
// from them with the dictionary. Main thread.
class DictationContexts final : public DictationStep {
public:
    using Level = OrvoKeyboard::AppConfig::ContextLevel;

    explicit DictationContexts(DictationSession& session);

    // The capture reach the user chose in the shared settings; `metadata` when unset or unknown.
    static Level configuredContextLevel();
    // The capability cache's key of the field `context` describes.
    static FieldCapabilityKey fieldCapabilityKey(const OrvoKeyboard::DictationContext& context);

    // The context of the field the dictation works with; setting one predicts how that field takes text.
    const std::optional<OrvoKeyboard::DictationContext>& currentContext() const { return m_currentContext; }
    void setCurrentContext(std::optional<OrvoKeyboard::DictationContext> value);
    // Drops the selection from the current context's input context.
    void clearCurrentContextSelectedText();
    // Given each state the machine enters: while it initializes a recording (from the press until capture
    // runs or the start ends) the capability cache's writes wait, and the disk is the start's.
    void holdFieldCapabilityWritesWhileStarting(const TessimarCore::AppState& state);
    const QMap<QString, QString>& referenceTexts() const { return m_referenceTexts; }
    void setReferenceTexts(QMap<QString, QString> value) { m_referenceTexts = std::move(value); }

    // The context of the field in front, as the start or a later step reads it.
    QCoro::Task<OrvoKeyboard::DictationContext> collectDictationContext(bool skipClipboardFallback,
                                                                        Level level);
    // The front application changed: adopt the prefetched context or collect a fresh one, and hand the
    // output mode to the state machine.
    QCoro::Task<> updateContextAndMode();

    // Starts collecting the context at key-down for `attemptID`.
    void prefetchContext(std::optional<TessimarCore::RecordingAttemptID> attemptID);
    const std::optional<OrvoKeyboard::DictationContext>& prefetchedContext() const {
        return m_prefetchedContext;
    }
    void setPrefetchedContext(std::optional<OrvoKeyboard::DictationContext> value) {
        m_prefetchedContext = std::move(value);
    }
    const std::optional<Level>& prefetchedContextLevel() const { return m_prefetchedContextLevel; }
    void setPrefetchedContextLevel(std::optional<Level> value) { m_prefetchedContextLevel = value; }
    const std::optional<TessimarCore::RecordingAttemptID>& prefetchedContextAttemptID() const {
        return m_prefetchedContextAttemptID;
    }
    void setPrefetchedContextAttemptID(std::optional<TessimarCore::RecordingAttemptID> value) {
        m_prefetchedContextAttemptID = std::move(value);
    }
    bool acceptsPrefetchedContext() const { return m_acceptsPrefetchedContext; }
    void setAcceptsPrefetchedContext(bool value) { m_acceptsPrefetchedContext = value; }
    // A reset ends the prefetch with its attempt: the current attempt's when that one ends, or one that
    // belongs to no attempt of the machine any more.
    void dropPrefetch(bool endingIsCurrent,
                      const std::optional<TessimarCore::RecordingAttemptID>& currentAttemptID);

    // The start's context: the key-down prefetch when it is there for the application in front, else the
    // prefetch still under way or a fast collection. What has not come yet is left pending on `start`, and
    // the start goes on with the front application alone until it comes.
    void selectStartContext(RecordingStart& start, Level configuredLevel);
    // Waits for the start's pending context until its deadline, beside the running capture and before the
    // recording's session is opened; when it came in time and the recording is still the start's, it
    // replaces what the start went on with.
    QCoro::Task<> settleStartContext(std::shared_ptr<RecordingStart> start);
    // Reads the field again at the reach the user chose, a moment after capture started, when the start
    // read less; what comes adds to the dictation's context and its prompt.
    void scheduleDeferredContextEnrichmentIfNeeded(const QPointer<Dictation>& dictation,
                                                   std::optional<QString> expectedBundleId,
                                                   Level configuredLevel, Level initialLevel);
    void mergeDeferredContextEnrichment(const OrvoKeyboard::DictationContext& enriched);
    // The recognition prompt of the dictation's context, the dictionary and the references; the first
    // build is kept with the dictation.
    void rebuildASRPromptArtifacts(Level contextLevel, bool isInitialBuild);

private:
    void updateFieldCapabilityPrediction();

    std::optional<OrvoKeyboard::DictationContext> m_currentContext;
    QMap<QString, QString> m_referenceTexts;
    std::optional<OrvoKeyboard::DictationContext> m_prefetchedContext;
    std::optional<Level> m_prefetchedContextLevel;
    std::optional<TessimarCore::RecordingAttemptID> m_prefetchedContextAttemptID;
    bool m_acceptsPrefetchedContext = false;
    // The collection of the latest prefetch, while a start may still take it over.
    std::shared_ptr<PendingContextCollection> m_prefetchCollection;
    // While the machine initializes a recording.
    std::optional<FieldCapabilityCache::WriteHold> m_fieldCapabilityWriteHold;
};

} // namespace OrvoKeyboardHelper
