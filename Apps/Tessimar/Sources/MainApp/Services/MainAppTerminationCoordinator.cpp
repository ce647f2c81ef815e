#include <MainApp/Services/MainAppTerminationCoordinator.h>

namespace OrvoKeyboard {

MainAppTerminationCoordinator::RequestDisposition
MainAppTerminationCoordinator::requestTermination(StopHelpers stopHelpers, Reply reply) {
    switch (m_phase.kind) {
    case PhaseKind::waiting:
        return RequestDisposition::alreadyWaiting;
    case PhaseKind::replied:
        return RequestDisposition::alreadyReplied;
    case PhaseKind::idle:
        break;
    }
    const QUuid request = QUuid::createUuid();
    m_phase = {PhaseKind::waiting, request};
    m_task =
        CommonKit::launch(this,
                          [this, request, stopHelpers = std::move(stopHelpers),
                           reply = std::move(reply)](CommonKit::CancellationToken) -> QCoro::Task<> {
                              const QPointer<MainAppTerminationCoordinator> self(this);
                              const bool stopped = co_await stopHelpers();
                              if (!self || m_phase.kind != PhaseKind::waiting || m_phase.request != request)
                                  co_return;
                              m_phase = {PhaseKind::replied, request};
                              m_task.reset();
                              reply(stopped);
                          });
    return RequestDisposition::started;
}

std::optional<QUuid> MainAppTerminationCoordinator::beginHelperLaunch() {
    if (!isIdle())
        return std::nullopt;
    const QUuid launch = QUuid::createUuid();
    m_pendingHelperLaunches.insert(launch);
    return launch;
}

void MainAppTerminationCoordinator::finishHelperLaunch(const QUuid& launch) {
    m_pendingHelperLaunches.remove(launch);
}

} // namespace OrvoKeyboard
