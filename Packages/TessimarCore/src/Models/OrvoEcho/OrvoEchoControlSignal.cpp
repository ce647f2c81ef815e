#include "../KeyboardSession/TextTable.h"

#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoControlSignal.h>

namespace TessimarCore {
namespace {

using Command = OrvoEchoControlSignal::Command;

constexpr detail::TextTable<Command, 4> commands{{
    {Command::cancelReply, "cancelReply"},
    {Command::retryReply, "retryReply"},
    {Command::close, "close"},
    {Command::clearExpired, "clearExpired"},
}};

} // namespace

QString OrvoEchoControlSignal::rawValue(Command command) {
    return detail::textOf(commands, command);
}

std::optional<Command> OrvoEchoControlSignal::commandFromRawValue(const QString& text) {
    return detail::valueOf(commands, text);
}

void OrvoEchoControlSignal::write(RecordJsonWriter& writer) const {
    writer.uuid("echoSessionId", echoSessionId)
        .optionalUuid("echoTurnId", echoTurnId)
        .string("command", rawValue(command))
        .unsignedInteger("revision", revision)
        .uuid("writerGeneration", writerGeneration)
        .date("issuedAt", issuedAt);
}

OrvoEchoControlSignal OrvoEchoControlSignal::read(const RecordJsonReader& reader) {
    return {reader.uuid("echoSessionId"),
            reader.optionalUuid("echoTurnId"),
            reader.enumeration("command", &commandFromRawValue),
            reader.unsignedInteger("revision"),
            reader.uuid("writerGeneration"),
            reader.date("issuedAt")};
}

} // namespace TessimarCore
