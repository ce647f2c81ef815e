#pragma once

#include <QDateTime>
#include <QUuid>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// Asks for the capture of one capture session to stop ("background.capture.stop.signal").
struct CaptureStopSignal {
    QUuid sessionId;
    QDateTime timestamp;

    void write(RecordJsonWriter& writer) const;
    static CaptureStopSignal read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureStopSignal&, const CaptureStopSignal&) = default;
};

} // namespace TessimarCore
