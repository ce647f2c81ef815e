#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureControlTerminalEntry.h>
#include <TessimarCore/Models/KeyboardSession/KeyboardLaunchCaptureSessionFenceRecord.h>

#include <QUuid>

#include <vector>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The whole durable capture-control state: the startup fences and the capture terminal mailbox. New
// records go to the end of a list; a replaced record keeps its place.
struct CaptureControlOutcomeDocument {
    static constexpr qint64 currentSchemaVersion = 1;
    static constexpr std::size_t maximumRecordCount = 64;

    qint64 schemaVersion = currentSchemaVersion;
    std::vector<KeyboardLaunchCaptureSessionFenceRecord> fenceRecords;
    std::vector<CaptureControlTerminalEntry> terminalEntries;

    static CaptureControlOutcomeDocument empty() { return {}; }

    // Schema 1; at most 64 of each; one fence record and one entry per session; an accepted fence is armed
    // and accepted at most 5 s before its createdAt; an entry is final and not acknowledged and handled
    // both; every entry has a terminalCommitted fence. Nothing else is examined.
    bool isValid() const;

    // The first record or entry of a session, in document order.
    KeyboardLaunchCaptureSessionFenceRecord* fenceRecord(const QUuid& sessionId);
    const KeyboardLaunchCaptureSessionFenceRecord* fenceRecord(const QUuid& sessionId) const;
    CaptureControlTerminalEntry* terminalEntry(const QUuid& sessionId);
    const CaptureControlTerminalEntry* terminalEntry(const QUuid& sessionId) const;

    void write(RecordJsonWriter& writer) const;
    static CaptureControlOutcomeDocument read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureControlOutcomeDocument&,
                           const CaptureControlOutcomeDocument&) = default;
};

} // namespace TessimarCore
