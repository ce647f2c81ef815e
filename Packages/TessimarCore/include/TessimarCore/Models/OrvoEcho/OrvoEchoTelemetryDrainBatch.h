#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropSummary.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRecord.h>

#include <QDateTime>

#include <vector>

namespace TessimarCore {

// What one successful drain of the telemetry queue hands over: the records oldest first, the drop
// summaries, and when it was drained. No JSON form.
struct OrvoEchoTelemetryDrainBatch {
    std::vector<OrvoEchoTelemetryRecord> records;
    std::vector<OrvoEchoTelemetryDropSummary> dropSummaries;
    QDateTime drainedAt;

    friend bool operator==(const OrvoEchoTelemetryDrainBatch&, const OrvoEchoTelemetryDrainBatch&) = default;
};

} // namespace TessimarCore
