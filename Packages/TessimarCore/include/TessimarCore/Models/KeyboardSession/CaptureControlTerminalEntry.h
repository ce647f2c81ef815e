#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The final state of one capture session waiting in the capture terminal mailbox until the producing side
// has acknowledged it and the consuming side has handled it. Never both flags: setting the second removes
// the entry.
struct CaptureControlTerminalEntry {
    CaptureSessionState state;
    QDateTime committedAt;
    bool producerAcknowledged = false;
    bool consumerHandled = false;
    // The history record a retry of this session replaces, attached after the commit.
    std::optional<QUuid> retryTargetRecordID;

    void write(RecordJsonWriter& writer) const;
    static CaptureControlTerminalEntry read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureControlTerminalEntry&, const CaptureControlTerminalEntry&) = default;
};

} // namespace TessimarCore
