#include "TextTable.h"

#include <TessimarCore/Models/KeyboardSession/KeyboardLaunchCaptureSessionFenceRecord.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {
namespace {

using Record = KeyboardLaunchCaptureSessionFenceRecord;
using Reason = Record::Reason;

constexpr detail::TextTable<Reason, 3> reasons{{
    {Reason::startupDismissed, "startupDismissed"},
    {Reason::startupTimedOut, "startupTimedOut"},
    {Reason::reattachDismissed, "reattachDismissed"},
}};

RecordJsonWriter stateObject(const Record::State& state) {
    RecordJsonWriter object;
    if (const auto* cancelled = std::get_if<Record::Cancelled>(&state)) {
        RecordJsonWriter values;
        values.string("_0", Record::rawValue(cancelled->reason));
        object.object("cancelled", std::move(values));
    } else {
        object.object(std::holds_alternative<Record::Armed>(state) ? "armed" : "terminalCommitted",
                      RecordJsonWriter());
    }
    return object;
}

} // namespace

QString Record::rawValue(Reason reason) {
    return detail::textOf(reasons, reason);
}

std::optional<Reason> Record::reasonFromRawValue(const QString& text) {
    return detail::valueOf(reasons, text);
}

void Record::write(RecordJsonWriter& writer) const {
    writer.optionalString("expectedLaunchId", expectedLaunchId)
        .uuid("sessionId", sessionId)
        .date("createdAt", createdAt)
        .optionalDate("captureAcceptedAt", captureAcceptedAt)
        .object("state", stateObject(state));
}

Record::State Record::readState(const RecordJsonReader& reader) {
    if (reader.countPresent({"armed", "cancelled", "terminalCommitted"}) != 1)
        RecordJsonReader::fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (reader.countPresent({"cancelled"}) == 1)
        return Cancelled{reader.object("cancelled").enumeration("_0", &reasonFromRawValue)};
    if (reader.countPresent({"armed"}) == 1) {
        reader.object("armed");
        return Armed{};
    }
    reader.object("terminalCommitted");
    return TerminalCommitted{};
}

Record Record::read(const RecordJsonReader& reader) {
    Record record;
    record.expectedLaunchId = reader.optionalString("expectedLaunchId");
    record.sessionId = reader.uuid("sessionId");
    record.createdAt = reader.date("createdAt");
    record.captureAcceptedAt = reader.optionalDate("captureAcceptedAt");
    record.state = readState(reader.object("state"));
    return record;
}

} // namespace TessimarCore
