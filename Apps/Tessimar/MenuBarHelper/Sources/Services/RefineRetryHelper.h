#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <Models/HistoryRetryStatsEffect.h>
#include <Services/HistoryRetryMode.h>
#include <Services/RefineRetrySteps.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace TessimarCore {
class LLMTranscriptionService;
}

namespace OrvoKeyboardHelper {

class TranscriptionRecordRetrySnapshot;

// Produces a stored dictation again in the helper, which owns the transcription and refinement services:
// it claims the record, refines its transcript again or transcribes its recording again, and puts a record
// that counted as a success back when that fails. Main thread. The retry's writes start over on the record
// as stored when another writer saved it meanwhile (ConflictRetry), which drops every unsaved change of
// `modelContext`: the context carries no other write's changes while a retry runs.
class RefineRetryHelper {
public:
    RefineRetryHelper() = delete;

    // Saves the retried record through `save` inside the caller's statistics transaction, which may use the
    // effect; throws what the commit throws.
    using RecordMutationCommit =
        std::function<void(const HistoryRetryStatsEffect& effect, const std::function<void()>& save)>;

    // The services a retry talks to: the refine service, and a fresh transcription service per retry
    // from the recording.
    struct Services {
        RefineRetrySteps::Refine refine;
        std::function<std::unique_ptr<TessimarCore::LLMTranscriptionService>()> makeTranscriptionService;
        // Empty: the default statistics lock file.
        std::optional<QString> statsLockURL;
        // The process's refine client and LLM client.
        static Services standard();
    };

    // The effect of the finished retry on the statistics; throws RefineRetryError, the claim's errors,
    // the paths' errors or CommonKit::CancelledError.
    static QCoro::Task<HistoryRetryStatsEffect>
    retry(std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record,
          std::shared_ptr<OrvoKeyboard::ModelContext> modelContext, HistoryRetryMode mode,
          RecordMutationCommit commit, Services services = Services::standard(),
          CommonKit::CancellationToken cancel = {});

    static HistoryRetryStatsEffect
    statsEffect(bool wasSuccess, const std::optional<TranscriptionRecordRetrySnapshot>& snapshot,
                const OrvoKeyboard::TranscriptionRecord& record);

    // The two paths; `save` is the entry point's save action (the context is saved without one).
    static QCoro::Task<> refineOnly(std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record,
                                    std::shared_ptr<OrvoKeyboard::ModelContext> modelContext,
                                    std::function<void()> save, Services services,
                                    CommonKit::CancellationToken cancel);
    static QCoro::Task<> fromAudio(std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record,
                                   std::shared_ptr<OrvoKeyboard::ModelContext> modelContext,
                                   std::function<void()> save, Services services,
                                   CommonKit::CancellationToken cancel);

    static std::optional<OrvoKeyboard::ProcessingMeta>
    makeRefineOnlyAlphaDebugSummary(const OrvoKeyboard::TranscriptionRecord& record,
                                    const RefineRetrySteps::RefineCallResult& refineResult);
    static std::optional<OrvoKeyboard::ProcessingMeta>
    makeFromAudioAlphaDebugSummary(const TessimarCore::LLMTranscriptionService& transcriptionService,
                                   double asrDuration,
                                   const RefineRetrySteps::RefineCallResult& refineResult);

private:
    // Reads the retried record back from its row as stored and commits it through `save`, by the conflict
    // rule; a record deleted meanwhile stays deleted. Throws what the save throws.
    static void restore(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                        OrvoKeyboard::ModelContext& context, const std::function<void()>& save);
};

} // namespace OrvoKeyboardHelper
