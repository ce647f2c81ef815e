#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>

namespace CommonAuth {

// A complete HTTP answer: status, headers and body, whatever the status.
struct HTTPResponse {
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; nothing when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

} // namespace CommonAuth
