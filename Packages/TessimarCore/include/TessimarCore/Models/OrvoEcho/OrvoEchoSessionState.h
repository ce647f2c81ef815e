#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoErrorCode.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoFailure.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoWebSearchMode.h>

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The assistant's one current conversation ("orvo.echo.session.state"): its identity, the write counter and
// the generation of the writer that owns it, the turn in progress, the texts on show, its status, error and
// failure, the turn limits and its times. The store sets `revision` and `updatedAt` on every write; the
// record only carries the rest. Equal when all twenty-five fields are equal.
struct OrvoEchoSessionState {
    enum class VisibleItemRole { none, user, echo };
    enum class Status { idle, awaitingPrompt, promptReady, echoing, completed, failed };

    QUuid echoSessionId;
    quint64 revision = 0;
    QUuid writerGeneration;
    std::optional<QUuid> activeTurnId;
    qint64 turnIndex = 0;
    VisibleItemRole visibleRole = VisibleItemRole::none;
    std::optional<QString> visibleText;
    std::optional<QString> promptText;
    std::optional<QString> replyText;
    std::optional<QString> requestLocale;
    std::optional<QString> clientVersion;
    std::optional<OrvoEchoWebSearchMode> webSearchMode;
    std::optional<bool> webSearchUsed;
    std::optional<QUrl> replyBaseURL;
    QDateTime createdAt;
    QDateTime expiresAt;
    bool isComplete = false;
    Status status = Status::idle;
    std::optional<OrvoEchoErrorCode> errorCode;
    std::optional<OrvoEchoFailure> failure;
    std::optional<bool> canRetryReply;
    std::optional<bool> canContinue;
    std::optional<qint64> maxTurnPairs;
    std::optional<qint64> usedTurnPairs;
    QDateTime updatedAt;

    static QString rawValue(VisibleItemRole role);
    static std::optional<VisibleItemRole> visibleRoleFromRawValue(const QString& text);
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& text);

    // From `expiresAt` on (the instant itself included).
    bool isExpired(const QDateTime& now) const { return now >= expiresAt; }
    // Nothing without both limits, for a negative one, or when more pairs were used than allowed.
    std::optional<qint64> remainingTurnPairs() const;

    void write(RecordJsonWriter& writer) const;
    static OrvoEchoSessionState read(const RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoSessionState&, const OrvoEchoSessionState&) = default;
};

} // namespace TessimarCore
