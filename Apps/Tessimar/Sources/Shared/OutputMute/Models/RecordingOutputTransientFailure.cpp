#include "RecordingOutputTransientFailure.h"

#include <array>
#include <utility>

namespace OrvoKeyboardHelper {

namespace {

using Reason = RecordingOutputTransientFailureReason;

const std::array<std::pair<Reason, const char*>, 8> reasonNames{{
    {Reason::defaultOutputUnavailable, "default_output_unavailable"},
    {Reason::outputRouteUnclassified, "output_route_unclassified"},
    {Reason::bluetoothProfileTransition, "bluetooth_profile_transition"},
    {Reason::bluetoothMuteUnsupported, "bluetooth_mute_unsupported"},
    {Reason::muteCapabilityUnknown, "mute_capability_unknown"},
    {Reason::muteListenerUnavailable, "mute_listener_unavailable"},
    {Reason::outputTopologyListenerUnavailable, "output_topology_listener_unavailable"},
    {Reason::initialMuteReadUnavailable, "initial_mute_read_unavailable"},
}};

} // namespace

QString transientFailureReasonName(RecordingOutputTransientFailureReason reason) {
    for (const auto& [candidate, name] : reasonNames)
        if (candidate == reason)
            return QString::fromLatin1(name);
    return {};
}

std::optional<RecordingOutputTransientFailureReason> transientFailureReasonFromName(const QString& text) {
    for (const auto& [reason, name] : reasonNames)
        if (text == QLatin1String(name))
            return reason;
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
