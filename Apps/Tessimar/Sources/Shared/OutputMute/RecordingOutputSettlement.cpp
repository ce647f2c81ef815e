#include "RecordingOutputSettlement.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory recordingOutputSettlementLog{QStringLiteral("RecordingOutput")};

using Phase = RecordingOutputMuteWorker::Phase;

} // namespace

RecordingOutputSettlement::RecordingOutputSettlement(RecordingOutputWorkerContext& context)
    : m_context(context) {}

void RecordingOutputSettlement::start(QUuid operationID, Instant stoppedAt, Instant hardDeadline,
                                      bool conservative) {
    const QUuid generation = QUuid::createUuid();
    cancelSettlementTask();
    m_generation = generation;
    m_task = m_context.launch([this, operationID, generation, stoppedAt, hardDeadline,
                               conservative](CommonKit::CancellationToken token) {
        return completeSettlement(operationID, generation, stoppedAt, hardDeadline, conservative, token);
    });
}

void RecordingOutputSettlement::cancelSettlementTask() {
    m_generation.reset();
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

QCoro::Task<> RecordingOutputSettlement::completeSettlement(QUuid operationID, QUuid generation,
                                                            Instant stoppedAt, Instant hardDeadline,
                                                            bool conservative,
                                                            CommonKit::CancellationToken token) {
    RecordingOutputWorkerContext& c = m_context;
    const auto settling = [&] { return c.isCurrent(operationID) && c.operation->phase == Phase::settling; };
    const auto body = [&]() -> QCoro::Task<> {
        if (token.isCancelled())
            co_return;
        if (conservative) {
            co_await waitForSettlement(operationID, stoppedAt, hardDeadline, token);
        } else {
            try {
                co_await c.clock->sleepUntil(c.now() + c.timing.nonBluetoothRestoreDelay, token);
            } catch (const CommonKit::CancelledError&) {
            }
            if (token.isCancelled())
                co_return;
            if (c.isCurrent(operationID) && c.operation->routeTransitionObserved)
                co_await waitForSettlement(operationID, stoppedAt, hardDeadline, token);
        }
        if (token.isCancelled())
            co_return;
        if (settling())
            co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("capture_stopped"));
    };
    co_await body();
    if (m_generation == std::optional(generation)) {
        m_generation.reset();
        m_task.reset();
    }
}

QCoro::Task<> RecordingOutputSettlement::waitForSettlement(QUuid operationID, Instant stoppedAt,
                                                           Instant hardDeadline,
                                                           CommonKit::CancellationToken token) {
    RecordingOutputWorkerContext& c = m_context;
    std::optional<Instant> stableStart;
    while (!token.isCancelled()) {
        if (!c.isCurrent(operationID) || c.operation->phase != Phase::settling)
            co_return;
        const Instant elapsed = c.now() - stoppedAt;
        bool matches = false;
        if (elapsed >= c.timing.conservativeRestoreHold) {
            const std::optional<TessimarCore::RecordingOutputDevice> device = c.system->defaultOutput();
            matches = device && device->uid == c.operation->preCaptureOutputUID &&
                      device->signature == c.operation->preCaptureSignature;
        }
        if (elapsed >= c.timing.settlementDeadline) {
            CommonKit::logWarning(QStringLiteral("Conservative output settlement reached its hard deadline"),
                                  recordingOutputSettlementLog);
            co_return;
        }
        if (!matches)
            stableStart.reset();
        else if (!stableStart)
            stableStart = elapsed;
        else if (elapsed - *stableStart >= c.timing.settlementStableWindow)
            co_return;
        const Instant current = c.now();
        if (current < hardDeadline) {
            try {
                co_await c.clock->sleepUntil(
                    std::min<Instant>(hardDeadline, current + c.timing.settlementPoll), token);
            } catch (const CommonKit::CancelledError&) {
            }
        }
    }
}

} // namespace OrvoKeyboardHelper
