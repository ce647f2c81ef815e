#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropSummary.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRecord.h>

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The assistant telemetry queue file's one JSON object: its format version, the identity epoch it belongs
// to with that identity's state, the queued records (oldest first, each stamped with the epoch it was
// appended under) and the drop summaries (one per reason, in order of first occurrence). Every key is
// written and required. The rules the queue applies after each read live here, free of input and output.
struct OrvoEchoTelemetryEnvelope {
    enum class IdentityState { ready, quarantined };
    struct StoredRecord {
        QUuid identityEpoch;
        OrvoEchoTelemetryRecord record;
        friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
    };

    static constexpr qint64 currentVersion = 3;
    static constexpr std::size_t maximumRecordCount = 64;
    static constexpr qsizetype maximumEncodedSize = 65536;
    static constexpr qint64 maximumRecordAgeSeconds = 604800; // 7 days

    qint64 version = currentVersion;
    QUuid identityEpoch = QUuid::createUuid();
    IdentityState identityState = IdentityState::ready;
    std::vector<StoredRecord> records;
    std::vector<OrvoEchoTelemetryDropSummary> dropSummaries;

    // A new envelope of a fresh epoch with nothing in it.
    static OrvoEchoTelemetryEnvelope fresh(IdentityState state);
    // A quarantined envelope of a fresh epoch whose only summary is one corruptFile incident.
    static OrvoEchoTelemetryEnvelope reset();

    // Version 3; counts within 1–10,000 and a known count exactly when the reason is not corruptFile; every
    // record of this epoch and valid.
    bool isValid() const;
    // An invalid envelope is reset; then records older than 7 days are counted `expired` and the record cap
    // applied.
    void normalize(const QDateTime& now);
    // More than 64 records: the oldest go, counted as one queueFull incident.
    void enforceRecordCap();
    // Drops the oldest record (each its own queueFull incident) until the encoding fits 65,536 bytes; false
    // when it cannot be encoded or does not fit even with no records.
    bool shrinkToEncodedLimit();
    // Into the summary of the same reason, or as a new one at the end.
    void mergeDrop(const OrvoEchoTelemetryDropSummary& drop);

    static QString rawValue(IdentityState state);
    static std::optional<IdentityState> identityStateFromRawValue(const QString& text);

    void write(RecordJsonWriter& writer) const;
    static OrvoEchoTelemetryEnvelope read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoTelemetryEnvelope&, const OrvoEchoTelemetryEnvelope&) = default;
};

} // namespace TessimarCore
