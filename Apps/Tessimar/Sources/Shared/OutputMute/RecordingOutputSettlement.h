#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>

#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// The wait after a protected capture stopped, until restoring is safe: a short pause, or, when the
// microphone or the route may still be switching, until the default output has been back where it was
// before capture for a while (or a hard deadline). Then it restores. At most one is pending; a newer
// one or cancelSettlementTask() ends it. On the worker's thread.
class RecordingOutputSettlement {
public:
    using Instant = RecordingOutputClock::Instant;

    explicit RecordingOutputSettlement(RecordingOutputWorkerContext& context);

    void start(QUuid operationID, Instant stoppedAt, Instant hardDeadline, bool conservative);
    void cancelSettlementTask();

private:
    QCoro::Task<> completeSettlement(QUuid operationID, QUuid generation, Instant stoppedAt,
                                     Instant hardDeadline, bool conservative,
                                     CommonKit::CancellationToken token);
    QCoro::Task<> waitForSettlement(QUuid operationID, Instant stoppedAt, Instant hardDeadline,
                                    CommonKit::CancellationToken token);

    RecordingOutputWorkerContext& m_context;
    std::optional<CommonKit::TaskHandle> m_task;
    std::optional<QUuid> m_generation;
};

} // namespace OrvoKeyboardHelper
