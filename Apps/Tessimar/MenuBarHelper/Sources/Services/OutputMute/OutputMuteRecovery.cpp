#include "OutputMuteRecovery.h"

namespace OrvoKeyboardHelper {

using Result = RecordingOutputRecoveryAttemptResult;

OutputMuteRecovery::OutputMuteRecovery(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<RecoveryAttempt>
OutputMuteRecovery::recoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                          bool forceVisibleRecovery) {
    if (m_passInFlight) {
        co_await m_passWaiters.wait();
        co_return co_await recoverJournalEntries(excludingOperationID, forceVisibleRecovery);
    }
    m_passInFlight = true;
    const RecoveryAttempt attempt = co_await performRecoverJournalEntries();
    m_passInFlight = false;
    m_passWaiters.resumeAll();
    co_return attempt;
}

// Restoring journal entries is the crash-recovery side's; until it exists a pass only reports what is
// still owed, and writes nothing.
QCoro::Task<RecoveryAttempt> OutputMuteRecovery::performRecoverJournalEntries() {
    RecoveryAttempt attempt;
    if (!m_context.journal) {
        attempt.result = Result::unresolved;
        co_return attempt;
    }
    try {
        const OutputMuteRecoveryJournal::Snapshot snapshot = m_context.journal->load();
        if (snapshot.entries.isEmpty() && snapshot.quarantinePaths.isEmpty())
            co_return attempt;
        attempt.result = Result::unresolved;
        for (const OutputMuteRecoveryJournal::Entry& entry : snapshot.entries)
            if (entry.routeProfile)
                attempt.unresolvedKeys.insert({entry.outputUID, *entry.routeProfile});
    } catch (const std::exception&) {
        attempt.result = Result::unresolved;
    }
    co_return attempt;
}

void OutputMuteRecovery::applyRecoveryAttemptResult(Result result) {
    m_context.unresolvedRecovery = result != Result::resolved;
    m_context.recoveryEvidenceBlocked = result == Result::evidenceBlocked;
    m_context.publishRecoveryStatus();
}

} // namespace OrvoKeyboardHelper
