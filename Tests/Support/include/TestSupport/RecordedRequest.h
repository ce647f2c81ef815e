#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace TestSupport {

// One request as the stand-in back end received it.
struct RecordedRequest {
    // Arrival order across all routes of one back end, from 1.
    qint64 sequence = 0;
    QDateTime receivedAt;
    QByteArray method;
    // Below the back end's path prefix ("anon/auth/challenge"); the full path for anything outside it.
    QString route;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The "X-Request-Id" the reply carries unless the script sets its own.
    QByteArray requestId;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body as a JSON object; empty when it is not one.
    QJsonObject jsonBody() const;
    // The token of an "Authorization: Bearer ..." header; empty when there is none.
    QByteArray bearerToken() const;
};

} // namespace TestSupport
