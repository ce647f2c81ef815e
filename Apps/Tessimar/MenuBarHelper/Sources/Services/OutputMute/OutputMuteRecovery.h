#pragma once

#include <QSet>
#include <QUuid>

#include <Models/RecordingOutputRecoveryAttemptResult.h>
#include <Models/RecordingOutputRouteKey.h>
#include <Services/OutputMute/RecordingOutputWorkerContext.h>
#include <Services/OutputMute/WaiterQueue.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What one recovery pass left: its result and, when unresolved, the routes still owed.
struct RecoveryAttempt {
    RecordingOutputRecoveryAttemptResult result = RecordingOutputRecoveryAttemptResult::resolved;
    QSet<RecordingOutputRouteKey> unresolvedKeys;
};

// The recovery side of the output-mute worker: passes over the journal that give outputs an earlier
// operation or run left muted their state back, one pass at a time, and what their results do to the
// worker. On the worker's thread.
class OutputMuteRecovery {
public:
    explicit OutputMuteRecovery(RecordingOutputWorkerContext& context);

    // One pass; a caller that finds one running waits for it and then runs its own. Entries of
    // `excludingOperationID` are left as they are.
    QCoro::Task<RecoveryAttempt> recoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                                       bool forceVisibleRecovery);
    // Sets the recovery flags from the result and tells the session the status.
    void applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result);

private:
    QCoro::Task<RecoveryAttempt> performRecoverJournalEntries();

    RecordingOutputWorkerContext& m_context;
    bool m_passInFlight = false;
    WaiterQueue m_passWaiters;
};

} // namespace OrvoKeyboardHelper
