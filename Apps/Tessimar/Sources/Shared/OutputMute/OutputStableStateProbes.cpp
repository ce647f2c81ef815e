#include "OutputStableStateProbes.h"

#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>

namespace OrvoKeyboardHelper {

using TessimarCore::RecordingOutputLookupResult;

OutputStableStateProbes::OutputStableStateProbes(RecordingOutputWorkerContext& context)
    : m_context(context) {}

std::optional<OutputStableStateProbes::StableOutputState>
OutputStableStateProbes::sample(const RecordingOutputRouteKey& key) {
    const std::optional<Device> device =
        RecordingOutputObligations::matching(m_context.system->lookupOutput(key.outputUID), key);
    if (!device)
        return std::nullopt;
    const std::optional<bool> muted = m_context.system->readMute(*device);
    if (!muted)
        return std::nullopt;
    return StableOutputState{*device, *muted};
}

QCoro::Task<std::optional<OutputStableStateProbes::StableOutputState>>
OutputStableStateProbes::stableVisibleState(RecordingOutputRouteKey key) {
    const RouteEventEvidence& evidence = m_context.parts.monitoring->routeEvidence();
    const std::uint64_t before = evidence.revision();
    const std::optional<StableOutputState> first = sample(key);
    if (!first)
        co_return std::nullopt;
    co_await m_context.nap(m_context.now() + m_context.timing.barrierPoll);
    if (evidence.revision() != before)
        co_return std::nullopt;
    const std::optional<StableOutputState> second = sample(key);
    if (!second || second->muted != first->muted)
        co_return std::nullopt;
    co_return second;
}

QCoro::Task<std::optional<OutputStableStateProbes::StableOutputState>>
OutputStableStateProbes::stableVisibleState(RecordingOutputRouteKey key, bool expectedMuted,
                                            Duration duration, Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    const Instant stableUntil = c.now() + duration;
    if (stableUntil > deadline)
        co_return std::nullopt;
    const std::optional<Device> held =
        RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
    if (!held)
        co_return std::nullopt;
    auto touched = std::make_shared<CallbackEvidence>();
    const auto mark = [touched] { touched->markObserved(); };
    const TessimarCore::RecordingOutputListenerHandle muteListener =
        c.system->listenForMuteChange(*held, mark);
    if (!muteListener)
        co_return std::nullopt;
    const TessimarCore::RecordingOutputListenerHandle topologyListener =
        c.system->listenForOutputTopologyChange(*held, mark);
    if (!topologyListener) {
        muteListener->cancel();
        co_return std::nullopt;
    }
    const RecoveryMonitoring& monitoring = *c.parts.monitoring;
    const std::uint64_t routeRevision = monitoring.routeEvidence().revision();
    const std::uint64_t outputRevision = monitoring.outputRouteEvidence().revision(key);

    std::optional<StableOutputState> stable;
    while (!c.shutdown.isCancelled()) {
        if (touched->wasObserved() || monitoring.routeEvidence().revision() != routeRevision ||
            monitoring.outputRouteEvidence().revision(key) != outputRevision)
            break;
        const std::optional<Device> device =
            RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
        if (!device || device->signature != held->signature ||
            c.system->readMute(*device) != std::optional<bool>(expectedMuted))
            break;
        const Instant now = c.now();
        if (now >= stableUntil) {
            stable = StableOutputState{*device, expectedMuted};
            break;
        }
        co_await c.nap(std::min<Instant>(stableUntil, now + c.timing.settlementPoll));
    }
    muteListener->cancel();
    topologyListener->cancel();
    co_return stable;
}

std::optional<bool> OutputStableStateProbes::sampleIsDeparture(const RecordingOutputRouteKey& key) {
    const RecordingOutputLookupResult found = m_context.system->lookupOutput(key.outputUID);
    if (found.kind == RecordingOutputLookupResult::Kind::absent)
        return true;
    if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device)
        return std::nullopt;
    const std::optional<RecordingOutputRouteKey> now = RecordingOutputRouteKey::classify(*found.device);
    if (!now)
        return std::nullopt;
    return now->outputUID != key.outputUID || now->profile != key.profile;
}

QCoro::Task<bool> OutputStableStateProbes::confirmsStableDeparture(RecordingOutputRouteKey key) {
    const RouteEventEvidence& evidence = m_context.parts.monitoring->routeEvidence();
    const std::uint64_t before = evidence.revision();
    if (sampleIsDeparture(key) != std::optional(true))
        co_return false;
    co_await m_context.nap(m_context.now() + m_context.timing.barrierPoll);
    if (evidence.revision() != before)
        co_return false;
    co_return sampleIsDeparture(key) == std::optional(true);
}

} // namespace OrvoKeyboardHelper
