#pragma once

#include <TessimarCore/Models/BackgroundRefinementIdentity.h>
#include <TessimarCore/Models/KeyboardCapturePurpose.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// How one capture session stands ("background.capture.session.state"); in the same form, the committed
// final state of a capture terminal mailbox entry. Equal when every field is equal.
struct CaptureSessionState {
    // `completed` and `failed` are terminal: only those go into the mailbox.
    enum class Status { idle, recording, processing, completed, failed };
    enum class ErrorCode {
        recordingStartFailed,
        recordingTooShort,
        noSpeechDetected,
        audioInputUnavailable,
        transcriptionFailed,
        refineTimeout,
        rateLimited,
        networkTimeout,
        processingCancelled,
        processingCancelledNoRetry,
        recordingCancelled,
        notAuthenticated,
        unknown,
    };

    std::optional<BackgroundRefinementIdentity> backgroundRefinement;
    QUuid sessionId;
    Status status = Status::idle;
    std::optional<QDateTime> startedAt;
    std::optional<QString> result;
    std::optional<QString> error;
    std::optional<ErrorCode> errorCode;
    std::optional<QString> errorDetail;
    std::optional<QString> streamingSessionId;
    std::optional<QUuid> retryTargetRecordID;
    std::optional<KeyboardCapturePurpose> purpose;
    std::optional<QUuid> echoSessionId;
    std::optional<QUuid> echoTurnId;
    std::optional<QDateTime> completedAt;

    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& text);
    static QString rawValue(ErrorCode code);
    static std::optional<ErrorCode> errorCodeFromRawValue(const QString& text);

    bool isTerminal() const { return status == Status::completed || status == Status::failed; }
    KeyboardCapturePurpose resolvedPurpose() const {
        return purpose.value_or(KeyboardCapturePurpose::dictation);
    }
    // The status a failed capture's history record gets: "cancelled" for recordingCancelled, else "error".
    static QString historyRecordStatus(ErrorCode code);

    void write(RecordJsonWriter& writer) const;
    static CaptureSessionState read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureSessionState&, const CaptureSessionState&) = default;
};

} // namespace TessimarCore
