#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryEntryOutcome.h>

#include <QString>

#include <optional>

namespace TessimarCore {

// Why an entry into the assistant resolved as it did (telemetry vocabulary).
enum class OrvoEchoTelemetryEntryReason {
    captureRequested,
    launchRequested,
    reattached,
    fullAccessRequired,
    notAuthenticated,
    captureBusy
};

QString rawValue(OrvoEchoTelemetryEntryReason value);
std::optional<OrvoEchoTelemetryEntryReason> orvoEchoTelemetryEntryReasonFromRawValue(const QString& text);
// accepted for the first three reasons, blocked for the others.
OrvoEchoTelemetryEntryOutcome outcome(OrvoEchoTelemetryEntryReason reason);

} // namespace TessimarCore
