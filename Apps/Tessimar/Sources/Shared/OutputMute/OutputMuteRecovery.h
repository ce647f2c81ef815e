#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRecoveryAttemptResult.h>
#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/WaiterQueue.h>

#include <QSet>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// What one recovery pass left: its result and, when unresolved, the routes still owed.
struct RecoveryAttempt {
    RecordingOutputRecoveryAttemptResult result = RecordingOutputRecoveryAttemptResult::resolved;
    QSet<RecordingOutputRouteKey> unresolvedKeys;
};

// The recovery side of the output-mute worker: passes over the journal that give every output an earlier
// operation or run left muted its recorded state back, one pass at a time, and what their results do to
// the worker. A pass restores a standard output at once and a Bluetooth output once it holds still,
// keeps what it cannot settle yet, and merges its decisions into the journal without undoing what the
// worker wrote meanwhile. It never throws. On the worker's thread.
class OutputMuteRecovery {
public:
    explicit OutputMuteRecovery(RecordingOutputWorkerContext& context);

    // One pass; a caller that finds one running waits for it and then runs its own. Entries of
    // `excludingOperationID` are left as they are; `forceVisibleRecovery` (the user's request) also
    // restores a restored Bluetooth route muted again that is the default output.
    QCoro::Task<RecoveryAttempt> recoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                                       bool forceVisibleRecovery);
    // Sets the recovery flags from the result, switches monitoring on or off and tells the session the
    // status, which it answers.
    RecordingOutputRecoveryStatus applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result);
    // One retry as the current operation allows: its own restoration when it is restoring, nothing while
    // a protected recording owns the output, otherwise a pass that leaves a live recording's entries alone.
    QCoro::Task<> retryRecoveryObligations();

    bool passInFlight() const { return m_passInFlight; }

private:
    QCoro::Task<RecoveryAttempt> performRecoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                                              bool forceVisibleRecovery);

    RecordingOutputWorkerContext& m_context;
    bool m_passInFlight = false;
    WaiterQueue m_passWaiters;
};

} // namespace OrvoKeyboardHelper
