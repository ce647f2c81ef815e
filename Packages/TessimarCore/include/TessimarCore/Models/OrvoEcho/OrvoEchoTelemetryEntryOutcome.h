#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Whether an entry into the assistant was let through (telemetry vocabulary).
enum class OrvoEchoTelemetryEntryOutcome { accepted, blocked };

QString rawValue(OrvoEchoTelemetryEntryOutcome value);

} // namespace TessimarCore
