#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropSummary.h>

#include <algorithm>

namespace TessimarCore {
namespace {

using Summary = OrvoEchoTelemetryDropSummary;

qint64 clamped(qint64 count) {
    return std::clamp(count, Summary::minimumCount, Summary::maximumCount);
}

// `stored` plus at least 1, at most 10,000 (stored counts read from a file may lie outside 1–10,000).
qint64 added(qint64 stored, qint64 more) {
    const qint64 increment = std::max<qint64>(more, 1);
    return stored >= Summary::maximumCount - increment ? Summary::maximumCount : stored + increment;
}

} // namespace

Summary::OrvoEchoTelemetryDropSummary(OrvoEchoTelemetryDropReason reason, qint64 incidentCount,
                                      std::optional<qint64> knownDroppedRecordCount)
    : reason(reason)
    , incidentCount(clamped(incidentCount))
    , knownDroppedRecordCount(knownDroppedRecordCount ? std::optional(clamped(*knownDroppedRecordCount))
                                                      : std::nullopt) {}

Summary::OrvoEchoTelemetryDropSummary(Unclamped, OrvoEchoTelemetryDropReason reason, qint64 incidentCount,
                                      std::optional<qint64> knownDroppedRecordCount)
    : reason(reason)
    , incidentCount(incidentCount)
    , knownDroppedRecordCount(knownDroppedRecordCount) {}

void Summary::merge(qint64 moreIncidents, std::optional<qint64> moreKnown) {
    incidentCount = added(incidentCount, moreIncidents);
    if (moreKnown)
        knownDroppedRecordCount = added(knownDroppedRecordCount.value_or(0), *moreKnown);
}

void Summary::write(RecordJsonWriter& writer) const {
    writer.string("reason", rawValue(reason))
        .integer("incidentCount", incidentCount)
        .optionalInteger("knownDroppedRecordCount", knownDroppedRecordCount);
}

Summary Summary::read(const RecordJsonReader& reader) {
    return {Unclamped{}, reader.enumeration("reason", &orvoEchoTelemetryDropReasonFromRawValue),
            reader.integer("incidentCount"), reader.optionalInteger("knownDroppedRecordCount")};
}

} // namespace TessimarCore
