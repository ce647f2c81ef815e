#include <Shared/Statistics/OrvoEchoUsageCorruptionMarker.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace OrvoKeyboard {

void OrvoEchoUsageCorruptionMarker::write(TessimarCore::RecordJsonWriter& writer) const {
    writer.date("observedAt", observedAt)
        .date("expiresAt", expiresAt)
        .integer("cappedByteCount", cappedByteCount);
}

OrvoEchoUsageCorruptionMarker
OrvoEchoUsageCorruptionMarker::read(const TessimarCore::RecordJsonReader& reader) {
    return {reader.date("observedAt"), reader.date("expiresAt"), reader.integer("cappedByteCount")};
}

} // namespace OrvoKeyboard
