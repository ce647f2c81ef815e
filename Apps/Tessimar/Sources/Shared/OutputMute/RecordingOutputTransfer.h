#pragma once

#include <Shared/OutputMute/Models/RecordingOutputProtectionRequest.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>

namespace OrvoKeyboardHelper {

// Hands an operation that is still winding down, with its muted outputs, their journal obligations and
// fresh listeners, to the next recording instead of unmuting and muting again. On the worker's thread;
// nothing here suspends.
class RecordingOutputTransfer {
public:
    explicit RecordingOutputTransfer(RecordingOutputWorkerContext& context);

    // A restoring operation may still be handed over: its restoration has written nothing yet, its
    // outputs read muted on their recorded devices, and the journal holds exactly its routes.
    bool restoringOperationCanTransfer(const RecordingOutputOperation& operation);
    // Moves `operation` to the request's identifier, with new listeners and its journal entries
    // rewritten in one durable write. Throws, leaving `operation` and the journal as they were.
    void transfer(RecordingOutputOperation& operation, const RecordingOutputProtectionRequest& request,
                  bool requireClosedJournal);

private:
    RecordingOutputWorkerContext& m_context;
};

} // namespace OrvoKeyboardHelper
