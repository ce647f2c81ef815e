#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteProfile.h>

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// Why protecting the output failed for now, in a way a later try may not.
enum class RecordingOutputTransientFailureReason {
    defaultOutputUnavailable,
    outputRouteUnclassified,
    bluetoothProfileTransition,
    bluetoothMuteUnsupported,
    muteCapabilityUnknown,
    muteListenerUnavailable,
    outputTopologyListenerUnavailable,
    initialMuteReadUnavailable,
};

// The snake-case word of the logs ("default_output_unavailable").
QString transientFailureReasonName(RecordingOutputTransientFailureReason reason);
// Exact, case-sensitive match of such a word.
std::optional<RecordingOutputTransientFailureReason> transientFailureReasonFromName(const QString& text);

struct RecordingOutputTransientFailure {
    RecordingOutputTransientFailureReason reason =
        RecordingOutputTransientFailureReason::defaultOutputUnavailable;
    // The route seen when it failed, when there was one.
    std::optional<RecordingOutputRouteProfile> routeProfile;

    friend bool operator==(const RecordingOutputTransientFailure&,
                           const RecordingOutputTransientFailure&) = default;
};

} // namespace OrvoKeyboardHelper
