#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// How the user entered the assistant (telemetry vocabulary).
enum class OrvoEchoTelemetryEntrySurface { voice, typing };

QString rawValue(OrvoEchoTelemetryEntrySurface value);
std::optional<OrvoEchoTelemetryEntrySurface> orvoEchoTelemetryEntrySurfaceFromRawValue(const QString& text);

} // namespace TessimarCore
