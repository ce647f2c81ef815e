#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The assistant's phase when the user tapped a control (telemetry vocabulary).
enum class OrvoEchoTelemetryPhase {
    recording,
    processing,
    promptRevealing,
    promptAbsorbing,
    replyGenerating,
    replyReady,
    replyAbsorbing,
    error
};

QString rawValue(OrvoEchoTelemetryPhase value);
std::optional<OrvoEchoTelemetryPhase> orvoEchoTelemetryPhaseFromRawValue(const QString& text);

} // namespace TessimarCore
