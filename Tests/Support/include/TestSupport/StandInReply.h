#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace TestSupport {

// What the stand-in back end does with one request: an HTTP answer, or one of the ways a real service
// misbehaves (holding the request, dropping the connection, answering bytes that are not HTTP, cutting
// the body short). Any of them may come after a delay.
class StandInReply {
public:
    enum class Kind {
        respond,        // a complete HTTP answer
        hold,           // no answer until the back end releases it (then its route's handler answers)
        dropConnection, // the connection closes without an answer
        notHttp,        // bytes that are not an HTTP response, then the connection closes
        truncatedBody,  // the answer announces a longer body than it sends, then the connection closes
    };

    static StandInReply json(int status, const QJsonValue& body);
    static StandInReply bytes(int status, const QByteArray& body,
                              const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
    static StandInReply empty(int status);
    // The services' common error envelope: {"error": {"code", "type", "message", ...extra}}.
    static StandInReply serviceError(int status, const QString& code, const QString& message,
                                     const QJsonObject& extra = {},
                                     const QString& type = QStringLiteral("api_error"));
    // Declared as JSON, but not JSON.
    static StandInReply garbageBody(int status = 200);
    static StandInReply notHttp();
    static StandInReply truncatedBody(int status, const QByteArray& body);
    static StandInReply dropConnection();
    // Held until released; never answered when the back end is destroyed first (a hang).
    static StandInReply hold();

    StandInReply withHeader(const QByteArray& name, const QByteArray& value) const;
    StandInReply withDelay(std::chrono::milliseconds delay) const;

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    std::chrono::milliseconds delay() const { return m_delay; }
    bool hasHeader(const QByteArray& name) const;

private:
    StandInReply(Kind kind, int status, QByteArray body, QByteArray contentType = {});

    Kind m_kind = Kind::respond;
    int m_status = 200;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::chrono::milliseconds m_delay{0};
};

} // namespace TestSupport
