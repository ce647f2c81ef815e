#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace TessimarCore {

// How long a telemetry record waited in the queue before it was drained, in five buckets.
enum class OrvoEchoTelemetryRelayAge { under5Seconds, under1Minute, under1Hour, under1Day, over1Day };

QString rawValue(OrvoEchoTelemetryRelayAge value);
// The bucket of drainedAt minus createdAt; a negative age (a record from the drain's future) is under 5 s.
OrvoEchoTelemetryRelayAge resolveRelayAge(const QDateTime& createdAt, const QDateTime& drainedAt);

} // namespace TessimarCore
