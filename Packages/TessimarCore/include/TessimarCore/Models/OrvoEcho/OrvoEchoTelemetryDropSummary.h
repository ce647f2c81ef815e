#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropReason.h>

#include <QtGlobal>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// How many telemetry records were lost for one reason: incidents, and the records they are known to have
// lost when that is known. Built and merged counts stay within 1–10,000; one read from JSON keeps whatever
// it holds (the queue checks it).
struct OrvoEchoTelemetryDropSummary {
    static constexpr qint64 minimumCount = 1;
    static constexpr qint64 maximumCount = 10000;

    OrvoEchoTelemetryDropSummary(OrvoEchoTelemetryDropReason reason, qint64 incidentCount,
                                 std::optional<qint64> knownDroppedRecordCount);

    // Adds further incidents, each count at least 1 and the sums saturating at 10,000; an absent known count
    // leaves the stored one as it is.
    void merge(qint64 incidentCount, std::optional<qint64> knownDroppedRecordCount);

    OrvoEchoTelemetryDropReason reason;
    qint64 incidentCount;
    std::optional<qint64> knownDroppedRecordCount;

    void write(RecordJsonWriter& writer) const;
    static OrvoEchoTelemetryDropSummary read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoTelemetryDropSummary&,
                           const OrvoEchoTelemetryDropSummary&) = default;

private:
    struct Unclamped {};
    OrvoEchoTelemetryDropSummary(Unclamped, OrvoEchoTelemetryDropReason reason, qint64 incidentCount,
                                 std::optional<qint64> knownDroppedRecordCount);
};

} // namespace TessimarCore
