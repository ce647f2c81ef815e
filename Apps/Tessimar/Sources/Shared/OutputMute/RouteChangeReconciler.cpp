#include "RouteChangeReconciler.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/DefaultOutputAcquisition.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RecordingOutputSettlement.h>
#include <Shared/OutputMute/RouteAcquisitionError.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory routeChangeReconcilerLog{QStringLiteral("RecordingOutput")};

using Code = RecordingOutputProtectionError::Code;
using Phase = RecordingOutputMuteWorker::Phase;
using Device = TessimarCore::RecordingOutputDevice;

} // namespace

RouteChangeReconciler::RouteChangeReconciler(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<> RouteChangeReconciler::reconcileDefaultOutputChange(QUuid operationID) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.isCurrent(operationID))
        co_return;
    c.operation->routeTransitionObserved = true;
    if (c.operation->phase == Phase::settling || c.operation->phase == Phase::restoring ||
        c.operation->manualOverrideObserved)
        co_return;
    ++m_reconcileInFlight;
    const RecordingOutputClock::Instant deadline = c.now() + c.timing.initialProtectionDeadline;
    std::exception_ptr failure;
    for (;;) {
        bool transitioning = false;
        try {
            co_await c.parts.acquisition->acquireCurrentDefault(operationID, deadline);
        } catch (const RouteAcquisitionError& error) {
            if (!error.profileStillTransitioning())
                failure = std::current_exception();
            else if (c.now() < deadline)
                transitioning = true;
            else
                failure = std::make_exception_ptr(RecordingOutputProtectionError(Code::muteBarrierFailed));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!transitioning)
            break;
        co_await c.sleepForPoll(deadline, c.timing.barrierPoll);
    }
    --m_reconcileInFlight;
    if (failure)
        co_await abandonProtection(operationID, failure);
}

QCoro::Task<> RouteChangeReconciler::abandonProtection(QUuid operationID, std::exception_ptr failure) {
    RecordingOutputWorkerContext& c = m_context;
    QString description = QStringLiteral("unknown");
    try {
        std::rethrow_exception(failure);
    } catch (const RouteAcquisitionError& error) {
        description = transientFailureReasonName(error.transientFailure().reason);
    } catch (const CommonKit::Error& error) {
        description = error.technicalDescription();
    } catch (const std::exception& error) {
        description = QString::fromUtf8(error.what());
    }
    if (!c.isCurrent(operationID))
        co_return;
    const Phase phase = c.operation->phase;
    if (phase == Phase::settling || phase == Phase::restoring) {
        // The capture stopped while the re-acquisition ran: the recording holds the user's words, and its
        // stop gives back what was muted.
        CommonKit::logError(QStringLiteral("Failed to protect a changed output route after the capture "
                                           "stopped; its stop restores the outputs error=") +
                                description,
                            routeChangeReconcilerLog);
        co_return;
    }
    if (phase == Phase::preparing) {
        // A start still under way, which nothing has recorded for yet: the session fails it.
        CommonKit::logError(QStringLiteral("Failed to protect a changed output route; capture cancellation "
                                           "required error=") +
                                description,
                            routeChangeReconcilerLog);
        if (c.protectionLost)
            c.protectionLost(operationID);
        co_return;
    }
    // A recording under way goes on as one that asked for no pause does: cancelling it would lose the
    // user's words for the sake of other audio. What it muted is given back now, and nothing more is
    // muted for it; its stop then finds nothing to settle.
    CommonKit::logError(QStringLiteral("Failed to protect a changed output route; the recording goes on "
                                       "without pausing other audio error=") +
                            description,
                        routeChangeReconcilerLog);
    c.operation->manualOverrideObserved = true;
    if (phase == Phase::prepared)
        c.postStartManualOverrideOperationIDs.insert(operationID);
    c.parts.settlement->cancelSettlementTask();
    co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("protection_lost"));
}

QCoro::Task<> RouteChangeReconciler::muteDidChange(QUuid operationID, RecordingOutputRouteKey key,
                                                   quint64 revision, bool pending) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.isCurrent(operationID) || !c.operation->findOwned(key))
        co_return;
    const Phase phase = c.operation->phase;
    if (phase != Phase::prepared && phase != Phase::capturing && phase != Phase::settling)
        co_return;
    if (!co_await confirmsStableManualUnmute(operationID, key, revision, pending)) {
        // Not the user: the echo of a route change, so protect whatever is the default output now.
        co_await reconcileDefaultOutputChange(operationID);
        co_return;
    }
    if (!c.isCurrent(operationID))
        co_return;
    c.operation->manualOverrideObserved = true;
    if (c.operation->phase == Phase::prepared)
        c.postStartManualOverrideOperationIDs.insert(operationID);
    c.parts.settlement->cancelSettlementTask();
    co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("manual_unmute"));
}

QCoro::Task<bool> RouteChangeReconciler::confirmsStableManualUnmute(QUuid operationID,
                                                                    RecordingOutputRouteKey key,
                                                                    quint64 revision, bool pending) {
    if (pending)
        co_return false;
    RecordingOutputWorkerContext& c = m_context;
    const auto defaultIsRoute = [&c, &key]() -> std::optional<Device> {
        std::optional<Device> device = c.system->defaultOutput();
        if (!device || RecordingOutputRouteKey::classify(*device) != std::optional(key))
            return std::nullopt;
        return device;
    };
    // Two passes a poll apart: the route stays the default, reads unmuted, and no route event arrives.
    const auto stablePass = [&]() -> bool {
        if (!c.isCurrent(operationID) || !c.operation->routeEventEvidence ||
            c.operation->routeEventEvidence->revision() != revision)
            return false;
        const std::shared_ptr<RouteEventEvidence> evidence = c.operation->routeEventEvidence;
        const std::optional<Device> device = defaultIsRoute();
        if (!device || c.system->readMute(*device) != std::optional<bool>(false) || !defaultIsRoute())
            return false;
        return evidence->revision() == revision;
    };
    co_await c.nap(c.now() + c.timing.barrierPoll);
    if (!stablePass())
        co_return false;
    co_await c.nap(c.now() + c.timing.barrierPoll);
    co_return stablePass();
}

QCoro::Task<bool>
RouteChangeReconciler::waitForPostStartManualOverride(QUuid operationID,
                                                      RecordingOutputClock::Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    while (c.now() < deadline && !c.shutdown.isCancelled()) {
        if (c.postStartManualOverrideOperationIDs.remove(operationID))
            co_return true;
        if (c.isCurrent(operationID) && c.operation->manualOverrideObserved) {
            co_await c.parts.restoration->restoreCurrentOperation(
                QStringLiteral("manual_override_during_post_start"));
            co_return true;
        }
        if (c.stopRequestedOperationIDs.contains(operationID))
            co_return false;
        co_await c.sleepForPoll(deadline, c.timing.barrierPoll);
    }
    co_return c.postStartManualOverrideOperationIDs.remove(operationID);
}

std::function<void()> RouteChangeReconciler::routeChangeCallback(std::shared_ptr<RouteEventEvidence> evidence,
                                                                 std::shared_ptr<RouteChangeGate> gate,
                                                                 QUuid operationID) {
    return [inbox = m_context.inbox, evidence = std::move(evidence), gate = std::move(gate), operationID] {
        if (evidence)
            evidence->markObserved();
        if (gate->begin())
            inbox->post([gate, operationID](RecordingOutputWorkerContext& context) {
                context.parts.reconciler->startRouteDrain(gate, operationID);
            });
    };
}

std::function<void()> RouteChangeReconciler::muteCallback(std::shared_ptr<CallbackEvidence> writeEvidence,
                                                          std::shared_ptr<RouteEventEvidence> evidence,
                                                          std::shared_ptr<RouteChangeGate> gate,
                                                          QUuid operationID, RecordingOutputRouteKey key) {
    return [inbox = m_context.inbox, writeEvidence = std::move(writeEvidence), evidence = std::move(evidence),
            gate = std::move(gate), operationID, key = std::move(key)] {
        if (writeEvidence)
            writeEvidence->markObserved();
        const quint64 revision = evidence ? evidence->revision() : 0;
        const bool pending = gate->isActive();
        inbox->post([operationID, key, revision, pending](RecordingOutputWorkerContext& context) {
            RouteChangeReconciler* reconciler = context.parts.reconciler;
            context.launch([reconciler, operationID, key, revision, pending](CommonKit::CancellationToken) {
                return reconciler->muteDidChange(operationID, key, revision, pending);
            });
        });
    };
}

void RouteChangeReconciler::startRouteDrain(std::shared_ptr<RouteChangeGate> gate, QUuid operationID) {
    m_context.launch([this, gate = std::move(gate), operationID](CommonKit::CancellationToken) {
        return drainRouteChanges(gate, operationID);
    });
}

QCoro::Task<> RouteChangeReconciler::drainRouteChanges(std::shared_ptr<RouteChangeGate> gate,
                                                       QUuid operationID) {
    // One pass at a time per gate; callbacks during a pass owe exactly one more.
    do {
        co_await reconcileDefaultOutputChange(operationID);
        co_await m_context.nap(m_context.now() + m_context.timing.barrierPoll);
    } while (gate->endPass() && !m_context.shutdown.isCancelled());
}

} // namespace OrvoKeyboardHelper
