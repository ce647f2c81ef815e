#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// What happened to a cached refinement offered to the user (telemetry vocabulary).
enum class CachedRefinementTelemetryAction { shown, tapped, applied, rejected, unverified };

QString rawValue(CachedRefinementTelemetryAction value);
std::optional<CachedRefinementTelemetryAction>
cachedRefinementTelemetryActionFromRawValue(const QString& text);

} // namespace TessimarCore
