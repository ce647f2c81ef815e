#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// One command one side leaves the other about an assistant conversation or one of its turns
// ("orvo.echo.control.signal"). Fixed once built; equal when all six fields are equal, which the store's
// compare-and-clear relies on.
struct OrvoEchoControlSignal {
    // `clearExpired` is the store's own: the conversation expired and was dropped.
    enum class Command { cancelReply, retryReply, close, clearExpired };

    QUuid echoSessionId;
    std::optional<QUuid> echoTurnId;
    Command command = Command::cancelReply;
    // The conversation's revision the command refers to; carried, never compared.
    quint64 revision = 0;
    QUuid writerGeneration;
    QDateTime issuedAt;

    static QString rawValue(Command command);
    static std::optional<Command> commandFromRawValue(const QString& text);

    void write(RecordJsonWriter& writer) const;
    static OrvoEchoControlSignal read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoControlSignal&, const OrvoEchoControlSignal&) = default;
};

} // namespace TessimarCore
