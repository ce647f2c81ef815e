#include <TessimarCore/Models/KeyboardSession/CaptureStopSignal.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {

void CaptureStopSignal::write(RecordJsonWriter& writer) const {
    writer.uuid("sessionId", sessionId).date("timestamp", timestamp);
}

CaptureStopSignal CaptureStopSignal::read(const RecordJsonReader& reader) {
    return {reader.uuid("sessionId"), reader.date("timestamp")};
}

} // namespace TessimarCore
