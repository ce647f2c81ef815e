#include <TessimarCore/Models/KeyboardSession/CaptureControlTerminalEntry.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {

void CaptureControlTerminalEntry::write(RecordJsonWriter& writer) const {
    RecordJsonWriter stateObject;
    state.write(stateObject);
    writer.object("state", std::move(stateObject))
        .date("committedAt", committedAt)
        .boolean("producerAcknowledged", producerAcknowledged)
        .boolean("consumerHandled", consumerHandled)
        .optionalUuid("retryTargetRecordID", retryTargetRecordID);
}

CaptureControlTerminalEntry CaptureControlTerminalEntry::read(const RecordJsonReader& reader) {
    CaptureControlTerminalEntry entry;
    entry.state = CaptureSessionState::read(reader.object("state"));
    entry.committedAt = reader.date("committedAt");
    entry.producerAcknowledged = reader.boolean("producerAcknowledged");
    entry.consumerHandled = reader.boolean("consumerHandled");
    entry.retryTargetRecordID = reader.optionalUuid("retryTargetRecordID");
    return entry;
}

} // namespace TessimarCore
