#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <utility>

namespace TessimarCore {

// The failures of a streaming speech-recognition session.
class StreamingASRError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        connectionFailed, // message()
        serverError,      // serverCode(), message(): the server's error frame
        notConfigured,
        sessionReadyTimeout,
        preCommitFinalTimeout,
        finalResultTimeout,
        unexpectedDisconnect,
    };

    static StreamingASRError connectionFailed(QString message) {
        return StreamingASRError(Kind::connectionFailed, {}, std::move(message));
    }
    static StreamingASRError serverError(QString code, QString message) {
        return StreamingASRError(Kind::serverError, std::move(code), std::move(message));
    }
    static StreamingASRError notConfigured() { return StreamingASRError(Kind::notConfigured); }
    static StreamingASRError sessionReadyTimeout() { return StreamingASRError(Kind::sessionReadyTimeout); }
    static StreamingASRError preCommitFinalTimeout() {
        return StreamingASRError(Kind::preCommitFinalTimeout);
    }
    static StreamingASRError finalResultTimeout() { return StreamingASRError(Kind::finalResultTimeout); }
    static StreamingASRError unexpectedDisconnect() { return StreamingASRError(Kind::unexpectedDisconnect); }

    // The error an error event of the session ends it with: transport codes become a disconnect, a
    // session-ready time-out keeps its case, everything else is the server's own error.
    static StreamingASRError fatalStreamingEventError(const QString& code, const QString& message);

    Kind kind() const { return m_kind; }
    QString serverCode() const { return m_serverCode; }
    QString message() const { return m_message; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }
    // The reason analytics and logs carry for this failure.
    QString stableFailureReason() const;

    friend bool operator==(const StreamingASRError& a, const StreamingASRError& b) {
        return a.m_kind == b.m_kind && a.m_serverCode == b.m_serverCode && a.m_message == b.m_message;
    }

private:
    explicit StreamingASRError(Kind kind, QString serverCode = {}, QString message = {})
        : m_kind(kind)
        , m_serverCode(std::move(serverCode))
        , m_message(std::move(message)) {}

    Kind m_kind;
    QString m_serverCode;
    QString m_message;
};

} // namespace TessimarCore
