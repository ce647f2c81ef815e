#pragma once

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// Asks for the capture of one capture session to be cancelled ("background.capture.cancel.signal"). Only
// a `userInitiated` of true says the user cancelled; an absent one is not equal to false.
struct CaptureCancelSignal {
    QUuid sessionId;
    QDateTime timestamp;
    std::optional<bool> userInitiated;

    void write(RecordJsonWriter& writer) const;
    static CaptureCancelSignal read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureCancelSignal&, const CaptureCancelSignal&) = default;
};

} // namespace TessimarCore
