#include "TextTable.h"

#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {
namespace {

using SessionStatus = CaptureSessionState::Status;
using ErrorCode = CaptureSessionState::ErrorCode;

constexpr detail::TextTable<SessionStatus, 5> sessionStatuses{{
    {SessionStatus::idle, "idle"},
    {SessionStatus::recording, "recording"},
    {SessionStatus::processing, "processing"},
    {SessionStatus::completed, "completed"},
    {SessionStatus::failed, "failed"},
}};

constexpr detail::TextTable<ErrorCode, 13> sessionErrorCodes{{
    {ErrorCode::recordingStartFailed, "recordingStartFailed"},
    {ErrorCode::recordingTooShort, "recordingTooShort"},
    {ErrorCode::noSpeechDetected, "noSpeechDetected"},
    {ErrorCode::audioInputUnavailable, "audioInputUnavailable"},
    {ErrorCode::transcriptionFailed, "transcriptionFailed"},
    {ErrorCode::refineTimeout, "refineTimeout"},
    {ErrorCode::rateLimited, "rateLimited"},
    {ErrorCode::networkTimeout, "networkTimeout"},
    {ErrorCode::processingCancelled, "processingCancelled"},
    {ErrorCode::processingCancelledNoRetry, "processingCancelledNoRetry"},
    {ErrorCode::recordingCancelled, "recordingCancelled"},
    {ErrorCode::notAuthenticated, "notAuthenticated"},
    {ErrorCode::unknown, "unknown"},
}};

} // namespace

QString CaptureSessionState::rawValue(SessionStatus status) {
    return detail::textOf(sessionStatuses, status);
}

std::optional<SessionStatus> CaptureSessionState::statusFromRawValue(const QString& text) {
    return detail::valueOf(sessionStatuses, text);
}

QString CaptureSessionState::rawValue(ErrorCode code) {
    return detail::textOf(sessionErrorCodes, code);
}

std::optional<ErrorCode> CaptureSessionState::errorCodeFromRawValue(const QString& text) {
    return detail::valueOf(sessionErrorCodes, text);
}

QString CaptureSessionState::historyRecordStatus(ErrorCode code) {
    return code == ErrorCode::recordingCancelled ? QStringLiteral("cancelled") : QStringLiteral("error");
}

void CaptureSessionState::write(RecordJsonWriter& writer) const {
    writer.optionalRecord("backgroundRefinement", backgroundRefinement)
        .uuid("sessionId", sessionId)
        .string("status", rawValue(status))
        .optionalDate("startedAt", startedAt)
        .optionalString("result", result)
        .optionalString("error", error)
        .optionalEnumeration("errorCode", errorCode, &CaptureSessionState::rawValue)
        .optionalString("errorDetail", errorDetail)
        .optionalString("streamingSessionId", streamingSessionId)
        .optionalUuid("retryTargetRecordID", retryTargetRecordID)
        .optionalEnumeration("purpose", purpose, &TessimarCore::rawValue)
        .optionalUuid("echoSessionId", echoSessionId)
        .optionalUuid("echoTurnId", echoTurnId)
        .optionalDate("completedAt", completedAt);
}

CaptureSessionState CaptureSessionState::read(const RecordJsonReader& reader) {
    CaptureSessionState state;
    state.backgroundRefinement = reader.optionalRecord<BackgroundRefinementIdentity>("backgroundRefinement");
    state.sessionId = reader.uuid("sessionId");
    state.status = reader.enumeration("status", &statusFromRawValue);
    state.startedAt = reader.optionalDate("startedAt");
    state.result = reader.optionalString("result");
    state.error = reader.optionalString("error");
    state.errorCode = reader.optionalEnumeration("errorCode", &errorCodeFromRawValue);
    state.errorDetail = reader.optionalString("errorDetail");
    state.streamingSessionId = reader.optionalString("streamingSessionId");
    state.retryTargetRecordID = reader.optionalUuid("retryTargetRecordID");
    state.purpose = reader.optionalEnumeration("purpose", &keyboardCapturePurposeFromRawValue);
    state.echoSessionId = reader.optionalUuid("echoSessionId");
    state.echoTurnId = reader.optionalUuid("echoTurnId");
    state.completedAt = reader.optionalDate("completedAt");
    return state;
}

} // namespace TessimarCore
