#pragma once

#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/WaiterQueue.h>

#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// The one way the current operation's outputs are given back: standard outputs are unmuted and
// confirmed, Bluetooth ones are handed to the journal for the recovery side, a recovery pass follows,
// and the worker ends idle or holding only what is still owed. One restoration works at a time; a
// caller that finds one running waits and then runs again only if its operation is still current. On the
// worker's thread.
class RecordingOutputRestoration {
public:
    explicit RecordingOutputRestoration(RecordingOutputWorkerContext& context);

    // `reason` names the caller's situation in the log lines.
    QCoro::Task<> restoreCurrentOperation(QString reason);
    // An unmute write of the restoring operation is about to go out: it can no longer be handed over.
    void markRestorationWriteStarted(const QUuid& operationID);

    bool inFlight() const { return m_inFlight; }
    bool writeStarted() const { return m_writeStartedOperationID.has_value(); }

private:
    QCoro::Task<> restoreOnce(const QString& reason);

    RecordingOutputWorkerContext& m_context;
    bool m_inFlight = false;
    std::optional<QUuid> m_writeStartedOperationID;
    WaiterQueue m_waiters;
};

} // namespace OrvoKeyboardHelper
