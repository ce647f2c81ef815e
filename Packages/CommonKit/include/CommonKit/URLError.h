#pragma once

#include <CommonKit/Error.h>

#include <QNetworkReply>
#include <QString>

namespace CommonKit {

// A failed network request, as Qt's network access reports it: the error every HTTP client wraps as the
// cause of its own network failure. The predicates group Qt's codes the way callers decide on them.
class URLError final : public Error {
public:
    explicit URLError(QNetworkReply::NetworkError code, QString message = {});
    // The error of a finished reply (its code and Qt's text for it).
    static URLError fromReply(const QNetworkReply& reply);

    QNetworkReply::NetworkError code() const { return m_code; }
    QString message() const { return m_message; }

    // The request was aborted.
    bool isCancelled() const;
    bool isTimedOut() const;
    // The device has no usable network connection at all.
    bool isNotConnected() const;
    // An established connection dropped before the reply was complete.
    bool isConnectionLost() const;
    // The service cannot be reached from here: no network, unknown host, refused connection, or a secure
    // connection that could not be set up.
    bool isUnreachable() const;

    QString errorDescription() const override;
    QString errorDomain() const override;
    int errorCode() const override { return static_cast<int>(m_code); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
};

} // namespace CommonKit
