#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Why telemetry records were lost.
enum class OrvoEchoTelemetryDropReason { queueFull, expired, appendLockBusy, corruptFile, writeFailed };

QString rawValue(OrvoEchoTelemetryDropReason value);
std::optional<OrvoEchoTelemetryDropReason> orvoEchoTelemetryDropReasonFromRawValue(const QString& text);

} // namespace TessimarCore
