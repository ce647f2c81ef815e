#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRecord.h>

#include <algorithm>

namespace TessimarCore {
namespace {

using TelemetryRecord = OrvoEchoTelemetryRecord;

RecordJsonWriter payloadObject(const TelemetryRecord::Payload& payload) {
    RecordJsonWriter values;
    RecordJsonWriter object;
    if (const auto* cached = std::get_if<TelemetryRecord::CachedRefinement>(&payload)) {
        values.string("_0", rawValue(cached->action));
        object.object("cachedRefinement", std::move(values));
    } else if (const auto* entry = std::get_if<TelemetryRecord::EntryResolved>(&payload)) {
        values.string("surface", rawValue(entry->surface)).string("reason", rawValue(entry->reason));
        object.object("entryResolved", std::move(values));
    } else {
        const auto& tapped = std::get<TelemetryRecord::ActionTapped>(payload);
        values.string("action", rawValue(tapped.action))
            .string("phase", rawValue(tapped.phase))
            .optionalInteger("clientTurnIndex", tapped.clientTurnIndex);
        object.object("actionTapped", std::move(values));
    }
    return object;
}

TelemetryRecord::Payload readPayload(const RecordJsonReader& reader) {
    if (reader.countPresent({"cachedRefinement", "entryResolved", "actionTapped"}) != 1)
        RecordJsonReader::fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (reader.countPresent({"cachedRefinement"}) == 1)
        return TelemetryRecord::CachedRefinement{
            reader.object("cachedRefinement")
                .enumeration("_0", &cachedRefinementTelemetryActionFromRawValue)};
    if (reader.countPresent({"entryResolved"}) == 1) {
        const RecordJsonReader entry = reader.object("entryResolved");
        return TelemetryRecord::EntryResolved{
            entry.enumeration("surface", &orvoEchoTelemetryEntrySurfaceFromRawValue),
            entry.enumeration("reason", &orvoEchoTelemetryEntryReasonFromRawValue)};
    }
    const RecordJsonReader tapped = reader.object("actionTapped");
    return TelemetryRecord::ActionTapped{tapped.enumeration("action", &orvoEchoTelemetryActionFromRawValue),
                                         tapped.enumeration("phase", &orvoEchoTelemetryPhaseFromRawValue),
                                         tapped.optionalInteger("clientTurnIndex")};
}

} // namespace

TelemetryRecord::OrvoEchoTelemetryRecord(QDateTime createdAt, Payload payload)
    : m_createdAt(std::move(createdAt))
    , m_payload(std::move(payload)) {}

TelemetryRecord TelemetryRecord::cachedRefinement(CachedRefinementTelemetryAction action) {
    return {QDateTime::currentDateTimeUtc(), CachedRefinement{action}};
}

TelemetryRecord TelemetryRecord::entryResolved(OrvoEchoTelemetryEntrySurface surface,
                                               OrvoEchoTelemetryEntryReason reason,
                                               const QDateTime& createdAt) {
    return {createdAt, EntryResolved{surface, reason}};
}

std::optional<TelemetryRecord> TelemetryRecord::actionTapped(OrvoEchoTelemetryAction action,
                                                             OrvoEchoTelemetryPhase phase,
                                                             std::optional<qint64> clientTurnIndex,
                                                             const QDateTime& createdAt) {
    if (!TessimarCore::isValid(action, phase))
        return std::nullopt;
    if (!clientTurnIndex) {
        if (action != OrvoEchoTelemetryAction::close)
            return std::nullopt;
        return TelemetryRecord(createdAt, ActionTapped{action, phase, std::nullopt});
    }
    return TelemetryRecord(createdAt, ActionTapped{action, phase,
                                                   std::clamp(*clientTurnIndex, minimumClientTurnIndex,
                                                              maximumClientTurnIndex)});
}

bool TelemetryRecord::isValid() const {
    const auto* tapped = std::get_if<ActionTapped>(&m_payload);
    if (!tapped)
        return true;
    if (!TessimarCore::isValid(tapped->action, tapped->phase))
        return false;
    if (!tapped->clientTurnIndex)
        return tapped->action == OrvoEchoTelemetryAction::close;
    return *tapped->clientTurnIndex >= minimumClientTurnIndex &&
           *tapped->clientTurnIndex <= maximumClientTurnIndex;
}

void TelemetryRecord::write(RecordJsonWriter& writer) const {
    writer.date("createdAt", m_createdAt).object("payload", payloadObject(m_payload));
}

TelemetryRecord TelemetryRecord::read(const RecordJsonReader& reader) {
    QDateTime createdAt = reader.date("createdAt");
    return {std::move(createdAt), readPayload(reader.object("payload"))};
}

} // namespace TessimarCore
