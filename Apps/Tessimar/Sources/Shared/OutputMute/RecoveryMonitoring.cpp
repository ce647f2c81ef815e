#include "RecoveryMonitoring.h"

#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>

namespace OrvoKeyboardHelper {

using Entry = OutputMuteRecoveryJournal::Entry;
using JournalPhase = OutputMuteRecoveryJournal::Phase;

RecoveryMonitoring::RecoveryMonitoring(RecordingOutputWorkerContext& context)
    : m_context(context) {}

void RecoveryMonitoring::maintainRecoveryMonitoring() {
    RecordingOutputWorkerContext& c = m_context;
    if (c.recoveryEvidenceBlocked)
        return;
    if (!m_defaultListener)
        m_defaultListener = c.system->listenForDefaultOutputChange(topologyCallback(std::nullopt));
    if (!m_deviceListListener)
        m_deviceListListener = c.system->listenForDeviceListChange(topologyCallback(std::nullopt));
    refreshRecoveryOutputTopologyListener();
    if (!m_retryTask && !c.timing.recoveryRetryDelays.empty()) {
        const std::uint64_t series = ++m_retrySeries;
        m_retryTask = c.launch([this, series](CommonKit::CancellationToken token) {
            return runRetrySeries(series, std::move(token));
        });
    }
}

void RecoveryMonitoring::cancelRecoveryMonitoring() {
    for (TessimarCore::RecordingOutputListenerHandle* listener :
         {&m_defaultListener, &m_deviceListListener, &m_outputTopologyListener}) {
        if (*listener)
            (*listener)->cancel();
        listener->reset();
    }
    invalidateRecoveryMuteListener();
    if (m_retryTask)
        m_retryTask->cancel();
    m_retryTask.reset();
}

void RecoveryMonitoring::refreshRecoveryOutputTopologyListener() {
    RecordingOutputWorkerContext& c = m_context;
    const auto tearDown = [this] {
        if (m_outputTopologyListener)
            m_outputTopologyListener->cancel();
        m_outputTopologyListener.reset();
        invalidateRecoveryMuteListener();
    };
    const std::optional<TessimarCore::RecordingOutputDevice> device =
        c.recoveryEvidenceBlocked ? std::nullopt : c.system->defaultOutput();
    const std::optional<RecordingOutputRouteKey> key =
        device ? RecordingOutputRouteKey::classify(*device) : std::nullopt;
    if (!key) {
        tearDown();
        return;
    }
    if (m_monitoredRouteKey == key && m_outputTopologyListener && m_muteListener)
        return;
    tearDown();
    m_monitoredRouteKey = key;
    m_outputTopologyListener = c.system->listenForOutputTopologyChange(*device, topologyCallback(key));
    const std::uint64_t generation = m_muteListenerGeneration;
    m_muteGate->accept(generation);
    m_muteListener = c.system->listenForMuteChange(*device, muteCallback(generation, *key));
}

void RecoveryMonitoring::invalidateRecoveryMuteListener() {
    ++m_muteListenerGeneration;
    if (m_muteListener)
        m_muteListener->cancel();
    m_muteListener.reset();
    m_monitoredRouteKey.reset();
    if (m_muteDrainTask)
        m_muteDrainTask->cancel();
    m_muteDrainTask.reset();
    m_muteGate->invalidate();
}

std::function<void()> RecoveryMonitoring::topologyCallback(std::optional<RecordingOutputRouteKey> key) {
    return [inbox = m_context.inbox, evidence = m_routeEvidence, scoped = m_outputRouteEvidence,
            gate = m_topologyGate, key = std::move(key)] {
        evidence->markObserved();
        if (key)
            scoped->markObserved(*key);
        if (gate->begin())
            inbox->post([](RecordingOutputWorkerContext& context) {
                RecoveryMonitoring* monitoring = context.parts.monitoring;
                context.launch([monitoring](CommonKit::CancellationToken) {
                    return monitoring->drainRecoveryTopologyChanges();
                });
            });
    };
}

std::function<void()> RecoveryMonitoring::muteCallback(std::uint64_t generation,
                                                       RecordingOutputRouteKey key) {
    return [inbox = m_context.inbox, evidence = m_routeEvidence, gate = m_muteGate, generation,
            key = std::move(key)] {
        const RecoveryMuteEvent event{generation, key, evidence->revision()};
        if (gate->submit(event))
            inbox->post([generation](RecordingOutputWorkerContext& context) {
                context.parts.monitoring->startRecoveryMuteDrain(generation);
            });
    };
}

QCoro::Task<> RecoveryMonitoring::drainRecoveryTopologyChanges() {
    // Callbacks during a pass owe exactly one more, no sooner than a poll after this one's refresh.
    do {
        co_await m_context.parts.recovery->retryRecoveryObligations();
        refreshRecoveryOutputTopologyListener();
        co_await m_context.nap(m_context.now() + m_context.timing.barrierPoll);
    } while (m_topologyGate->endPass() && !m_context.shutdown.isCancelled());
}

void RecoveryMonitoring::startRecoveryMuteDrain(std::uint64_t generation) {
    if (generation != m_muteListenerGeneration || m_muteDrainTask)
        return;
    m_muteDrainTask =
        m_context.launch([this, generation](CommonKit::CancellationToken token) -> QCoro::Task<> {
            while (!token.isCancelled() && !m_context.shutdown.isCancelled()) {
                const std::optional<RecoveryMuteEvent> event = m_muteGate->takeLatest(generation);
                if (!event)
                    break;
                co_await recoveryMuteDidChange(*event, token);
            }
            if (generation == m_muteListenerGeneration)
                m_muteDrainTask.reset();
        });
}

bool RecoveryMonitoring::stillMuted(const RecoveryMuteEvent& event) {
    const std::optional<TessimarCore::RecordingOutputDevice> device = RecordingOutputObligations::matching(
        m_context.system->lookupOutput(event.routeKey.outputUID), event.routeKey);
    return device && m_context.system->readMute(*device) == std::optional<bool>(true);
}

QCoro::Task<> RecoveryMonitoring::recoveryMuteDidChange(RecoveryMuteEvent event,
                                                        CommonKit::CancellationToken token) {
    RecordingOutputWorkerContext& c = m_context;
    OutputMuteRecovery& recovery = *c.parts.recovery;
    if (c.operation && c.operation->protectsOutput)
        co_return; // the live recording owns the output
    const auto stillWatched = [&] {
        return event.generation == m_muteListenerGeneration && m_monitoredRouteKey == event.routeKey;
    };
    if (!stillWatched())
        co_return;
    try {
        co_await c.clock->sleepUntil(c.now() + c.timing.conservativeRestoreHold, token);
    } catch (const CommonKit::CancelledError&) {
    }
    if (token.isCancelled() || c.shutdown.isCancelled() || !stillWatched())
        co_return;
    const std::uint64_t revision = m_routeEvidence->revision();
    const auto routeMoved = [&](std::uint64_t since) {
        return m_routeEvidence->revision() != since || m_topologyGate->isActive() || recovery.passInFlight();
    };
    if (routeMoved(event.topologyRevisionAtCallback)) {
        co_await recovery.retryRecoveryObligations();
        co_return;
    }
    // Muted at the end of the hold and once more a poll later.
    if (!stillMuted(event))
        co_return;
    co_await c.nap(c.now() + c.timing.barrierPoll);
    if (!stillMuted(event))
        co_return;
    co_await c.nap(c.now() + c.timing.barrierPoll);
    if (routeMoved(revision)) {
        co_await recovery.retryRecoveryObligations();
        co_return;
    }
    if (!c.journal)
        co_return;
    const bool bluetooth = RecordingOutputObligations::isBluetooth(event.routeKey);
    {
        // Read and removed in one hold: the entry removed is the one read.
        const auto locked = c.journal->hold();
        OutputMuteRecoveryJournal::Snapshot snapshot;
        try {
            snapshot = c.journal->load();
        } catch (const std::exception&) {
            co_return;
        }
        const bool restoredAndWaiting =
            std::any_of(snapshot.entries.begin(), snapshot.entries.end(), [&](const Entry& entry) {
                return entry.outputUID == event.routeKey.outputUID &&
                       entry.routeProfile == event.routeKey.profile && !entry.originalMuted &&
                       entry.phase == JournalPhase::restoredAwaitingDeparture;
            });
        if (!restoredAndWaiting)
            co_return;
        // The user muted an output recovery gave back: their choice stands.
        if (!bluetooth) {
            try {
                c.journal->remove(event.routeKey.outputUID, RecordingOutputRouteProfile::standard);
            } catch (const std::exception&) {
                c.unresolvedRecovery = true;
                co_return;
            }
        }
    }
    if (bluetooth) {
        invalidateRecoveryMuteListener();
        c.publishRecoveryStatus();
        co_return;
    }
    recovery.applyRecoveryAttemptResult(
        (co_await recovery.recoverJournalEntries(std::nullopt, false)).result);
}

QCoro::Task<> RecoveryMonitoring::runRetrySeries(std::uint64_t series, CommonKit::CancellationToken token) {
    RecordingOutputWorkerContext& c = m_context;
    const std::vector<RecordingOutputTiming::Duration> delays = c.timing.recoveryRetryDelays;
    for (const RecordingOutputTiming::Duration delay : delays) {
        try {
            co_await c.clock->sleepUntil(c.now() + delay, token);
        } catch (const CommonKit::CancelledError&) {
        }
        if (token.isCancelled() || c.shutdown.isCancelled())
            co_return;
        co_await c.parts.recovery->retryRecoveryObligations();
    }
    if (m_retrySeries == series)
        m_retryTask.reset();
}

} // namespace OrvoKeyboardHelper
