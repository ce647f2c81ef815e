#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {

void CaptureCancelSignal::write(RecordJsonWriter& writer) const {
    writer.uuid("sessionId", sessionId)
        .date("timestamp", timestamp)
        .optionalBoolean("userInitiated", userInitiated);
}

CaptureCancelSignal CaptureCancelSignal::read(const RecordJsonReader& reader) {
    return {reader.uuid("sessionId"), reader.date("timestamp"), reader.optionalBoolean("userInitiated")};
}

} // namespace TessimarCore
