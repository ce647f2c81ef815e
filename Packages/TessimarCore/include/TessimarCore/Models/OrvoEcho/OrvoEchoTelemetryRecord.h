#pragma once

#include <TessimarCore/Models/OrvoEcho/CachedRefinementTelemetryAction.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryAction.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryEntryReason.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryEntrySurface.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryPhase.h>

#include <QDateTime>

#include <optional>
#include <variant>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// One assistant telemetry event: when it happened and what. JSON {"createdAt":…,"payload":{<case>:{…}}}
// with the case's values in declared order; reading applies none of the validity rules (isValid() tells).
class OrvoEchoTelemetryRecord {
public:
    struct CachedRefinement {
        CachedRefinementTelemetryAction action;
        friend bool operator==(const CachedRefinement&, const CachedRefinement&) = default;
    };
    struct EntryResolved {
        OrvoEchoTelemetryEntrySurface surface;
        OrvoEchoTelemetryEntryReason reason;
        friend bool operator==(const EntryResolved&, const EntryResolved&) = default;
    };
    struct ActionTapped {
        OrvoEchoTelemetryAction action;
        OrvoEchoTelemetryPhase phase;
        std::optional<qint64> clientTurnIndex;
        friend bool operator==(const ActionTapped&, const ActionTapped&) = default;
    };
    using Payload = std::variant<CachedRefinement, EntryResolved, ActionTapped>;

    static constexpr qint64 minimumClientTurnIndex = 1;
    static constexpr qint64 maximumClientTurnIndex = 100;

    // Dated now.
    static OrvoEchoTelemetryRecord cachedRefinement(CachedRefinementTelemetryAction action);
    static OrvoEchoTelemetryRecord entryResolved(OrvoEchoTelemetryEntrySurface surface,
                                                 OrvoEchoTelemetryEntryReason reason,
                                                 const QDateTime& createdAt);
    // Nothing for an action not valid in the phase, or without a turn index for any action but close; the
    // index is clamped into 1–100.
    static std::optional<OrvoEchoTelemetryRecord> actionTapped(OrvoEchoTelemetryAction action,
                                                               OrvoEchoTelemetryPhase phase,
                                                               std::optional<qint64> clientTurnIndex,
                                                               const QDateTime& createdAt);

    QDateTime createdAt() const { return m_createdAt; }
    const Payload& payload() const { return m_payload; }
    // Every record actionTapped() gives is valid; one read from JSON may not be.
    bool isValid() const;

    void write(RecordJsonWriter& writer) const;
    // Throws CommonKit::DecodingError "Invalid number of keys found, expected one." unless the payload names
    // exactly one case.
    static OrvoEchoTelemetryRecord read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoTelemetryRecord&, const OrvoEchoTelemetryRecord&) = default;

private:
    OrvoEchoTelemetryRecord(QDateTime createdAt, Payload payload);

    QDateTime m_createdAt;
    Payload m_payload;
};

} // namespace TessimarCore
