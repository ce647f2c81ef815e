#pragma once

#include <QCoroTask>

#include <Services/HistoryRetryMode.h>
#include <functional>
#include <memory>

namespace OrvoKeyboard {
class ModelContext;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// Produces a stored dictation again in the helper, which owns the transcription and refinement services.
class RefineRetryHelper {
public:
    RefineRetryHelper() = delete;

    // Saves the retried record through `save` together with its effect on the counters; throws what the
    // save throws.
    using RecordMutationCommit = std::function<void(const std::function<void()>& save)>;

    // Claims the record for a retry in `mode`, writes the new text into it and commits it through
    // `commit`; throws RefineRetryError. No record is claimable for a retry yet, so every retry fails with
    // retryUnavailable and leaves the record as it was.
    static QCoro::Task<> retry(std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record,
                               std::shared_ptr<OrvoKeyboard::ModelContext> modelContext,
                               HistoryRetryMode mode, RecordMutationCommit commit);
};

} // namespace OrvoKeyboardHelper
