#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/KeyboardSession/StopRequest.h>

namespace TessimarCore {

void StopRequest::write(RecordJsonWriter& writer) const {
    writer.date("timestamp", timestamp);
}

StopRequest StopRequest::read(const RecordJsonReader& reader) {
    return {reader.date("timestamp")};
}

} // namespace TessimarCore
