#include "../KeyboardSession/TextTable.h"

#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoSessionState.h>

namespace TessimarCore {
namespace {

using EchoRole = OrvoEchoSessionState::VisibleItemRole;
using EchoStatus = OrvoEchoSessionState::Status;

constexpr detail::TextTable<EchoRole, 3> echoRoles{
    {{EchoRole::none, "none"}, {EchoRole::user, "user"}, {EchoRole::echo, "echo"}}};

constexpr detail::TextTable<EchoStatus, 6> echoStatuses{{
    {EchoStatus::idle, "idle"},
    {EchoStatus::awaitingPrompt, "awaitingPrompt"},
    {EchoStatus::promptReady, "promptReady"},
    {EchoStatus::echoing, "echoing"},
    {EchoStatus::completed, "completed"},
    {EchoStatus::failed, "failed"},
}};

} // namespace

QString OrvoEchoSessionState::rawValue(EchoRole role) {
    return detail::textOf(echoRoles, role);
}

std::optional<EchoRole> OrvoEchoSessionState::visibleRoleFromRawValue(const QString& text) {
    return detail::valueOf(echoRoles, text);
}

QString OrvoEchoSessionState::rawValue(EchoStatus status) {
    return detail::textOf(echoStatuses, status);
}

std::optional<EchoStatus> OrvoEchoSessionState::statusFromRawValue(const QString& text) {
    return detail::valueOf(echoStatuses, text);
}

std::optional<qint64> OrvoEchoSessionState::remainingTurnPairs() const {
    if (!maxTurnPairs || !usedTurnPairs || *maxTurnPairs < 0 || *usedTurnPairs < 0 ||
        *usedTurnPairs > *maxTurnPairs)
        return std::nullopt;
    return *maxTurnPairs - *usedTurnPairs;
}

void OrvoEchoSessionState::write(RecordJsonWriter& writer) const {
    writer.uuid("echoSessionId", echoSessionId)
        .unsignedInteger("revision", revision)
        .uuid("writerGeneration", writerGeneration)
        .optionalUuid("activeTurnId", activeTurnId)
        .integer("turnIndex", turnIndex)
        .string("visibleRole", rawValue(visibleRole))
        .optionalString("visibleText", visibleText)
        .optionalString("promptText", promptText)
        .optionalString("replyText", replyText)
        .optionalString("requestLocale", requestLocale)
        .optionalString("clientVersion", clientVersion);
    writer.optionalEnumeration("webSearchMode", webSearchMode, &OrvoEchoWebSearchModes::rawValue)
        .optionalBoolean("webSearchUsed", webSearchUsed);
    if (replyBaseURL)
        writer.string("replyBaseURL", replyBaseURL->toString(QUrl::FullyEncoded));
    writer.date("createdAt", createdAt)
        .date("expiresAt", expiresAt)
        .boolean("isComplete", isComplete)
        .string("status", rawValue(status));
    writer.optionalEnumeration("errorCode", errorCode, &TessimarCore::rawValue)
        .optionalRecord("failure", failure)
        .optionalBoolean("canRetryReply", canRetryReply)
        .optionalBoolean("canContinue", canContinue)
        .optionalInteger("maxTurnPairs", maxTurnPairs)
        .optionalInteger("usedTurnPairs", usedTurnPairs)
        .date("updatedAt", updatedAt);
}

OrvoEchoSessionState OrvoEchoSessionState::read(const RecordJsonReader& reader) {
    OrvoEchoSessionState state;
    state.echoSessionId = reader.uuid("echoSessionId");
    state.revision = reader.unsignedInteger("revision");
    state.writerGeneration = reader.uuid("writerGeneration");
    state.activeTurnId = reader.optionalUuid("activeTurnId");
    state.turnIndex = reader.integer("turnIndex");
    state.visibleRole = reader.enumeration("visibleRole", &visibleRoleFromRawValue);
    state.visibleText = reader.optionalString("visibleText");
    state.promptText = reader.optionalString("promptText");
    state.replyText = reader.optionalString("replyText");
    state.requestLocale = reader.optionalString("requestLocale");
    state.clientVersion = reader.optionalString("clientVersion");
    if (const std::optional<QString> mode = reader.optionalString("webSearchMode"))
        state.webSearchMode = OrvoEchoWebSearchModes::fromRecordText(*mode);
    state.webSearchUsed = reader.optionalBoolean("webSearchUsed");
    if (const std::optional<QString> address = reader.optionalString("replyBaseURL")) {
        const QUrl url(*address, QUrl::StrictMode);
        if (!url.isValid())
            RecordJsonReader::fail(QStringLiteral("Invalid URL string for \"replyBaseURL\""));
        state.replyBaseURL = url;
    }
    state.createdAt = reader.date("createdAt");
    state.expiresAt = reader.date("expiresAt");
    state.isComplete = reader.boolean("isComplete");
    state.status = reader.enumeration("status", &statusFromRawValue);
    state.errorCode = reader.optionalEnumeration("errorCode", &orvoEchoErrorCodeFromRawValue);
    state.failure = reader.optionalRecord<OrvoEchoFailure>("failure");
    state.canRetryReply = reader.optionalBoolean("canRetryReply");
    state.canContinue = reader.optionalBoolean("canContinue");
    state.maxTurnPairs = reader.optionalInteger("maxTurnPairs");
    state.usedTurnPairs = reader.optionalInteger("usedTurnPairs");
    state.updatedAt = reader.date("updatedAt");
    return state;
}

} // namespace TessimarCore
