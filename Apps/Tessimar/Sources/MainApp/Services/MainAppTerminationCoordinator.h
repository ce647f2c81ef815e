#pragma once

#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace OrvoKeyboard {

// Where the main program's termination stands, and the helper launches still in flight. The first quit
// request starts one stop of the helpers and the reply follows when it ends, whatever its outcome; from
// then on no helper is launched or restarted, and the phase never returns to idle. Main thread only.
class MainAppTerminationCoordinator : public QObject {
    Q_OBJECT

public:
    enum class PhaseKind { idle, waiting, replied };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        // The termination request, while waiting or replied.
        QUuid request;
    };
    enum class RequestDisposition { started, alreadyWaiting, alreadyReplied };

    using StopHelpers = std::function<QCoro::Task<bool>()>;
    using Reply = std::function<void(bool helpersConfirmedGone)>;

    using QObject::QObject;

    // Idle: starts the stop task (on the next turn of the event loop) and calls `reply` with its result
    // once it ends; otherwise nothing but the disposition.
    RequestDisposition requestTermination(StopHelpers stopHelpers, Reply reply);

    // Registers a helper launch about to be asked of the system; nothing once termination began.
    std::optional<QUuid> beginHelperLaunch();
    // The launch's completion was handled.
    void finishHelperLaunch(const QUuid& launch);

    Phase phase() const { return m_phase; }
    bool isIdle() const { return m_phase.kind == PhaseKind::idle; }
    bool hasPendingHelperLaunches() const { return !m_pendingHelperLaunches.isEmpty(); }

private:
    Phase m_phase;
    std::optional<CommonKit::TaskHandle> m_task;
    QSet<QUuid> m_pendingHelperLaunches;
};

} // namespace OrvoKeyboard
