#pragma once

#include <QDateTime>

#include <optional>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// The outcome of a retried dictation written into the record it retried, in place of a new row: the target
// keeps its identity and its place in the history. Values move in stored form (encrypted fields stay
// encrypted); only the target changes.

// Copies the retry's result record field by field; keeps the target's id, creation time and the edit and
// correction fields.
void applyHistoryRetryMutation(TranscriptionRecord& target, const TranscriptionRecord& source);

// What a direct-retry success mutation gives when it applied.
struct DirectRetryMutationResult {};

// Refused (nothing changes) unless the target can be retried and carries no edit or correction data. A
// result without audio, duration, application or context keeps the target's.
std::optional<DirectRetryMutationResult> applyDirectRetrySuccessMutation(TranscriptionRecord& target,
                                                                         const TranscriptionRecord& source,
                                                                         const QDateTime& now);
// As the success mutation; the target ends failed, or cancelled when the result was; false when refused.
bool applyDirectRetryFailureMutation(TranscriptionRecord& target, const TranscriptionRecord& source,
                                     const QDateTime& now);

} // namespace OrvoKeyboard
