#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace CommonAuth {

// One request to a hosted service: the Qt request (address, headers, time-out), its method and body.
struct HTTPRequest {
    QNetworkRequest request;
    QByteArray method = QByteArrayLiteral("GET");
    QByteArray body;
    // A whole-transfer limit of our own beside Qt's inactivity time-out: when it passes, the exchange is
    // aborted and fails as timed out (before sending, when it has already passed).
    std::optional<QDeadlineTimer> deadline;

    // A request with the protocol's default cache policy and a transfer time-out.
    static HTTPRequest make(const QUrl& url, const QByteArray& method, std::chrono::milliseconds timeout);
    // The same with "Content-Type: application/json" and the object as its body.
    static HTTPRequest json(const QUrl& url, const QByteArray& method, const QJsonObject& body,
                            std::chrono::milliseconds timeout);

    // "Authorization" = "Bearer " followed by the token.
    void setBearerToken(const QString& token);
    QByteArray authorization() const { return request.rawHeader(QByteArrayLiteral("Authorization")); }
};

// `path` appended to `base` as one more path component ("anon/auth/challenge").
QUrl appendingPath(const QUrl& base, const QString& path);

} // namespace CommonAuth
