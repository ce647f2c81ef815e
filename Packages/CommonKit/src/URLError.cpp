#include <CommonKit/URLError.h>

#include <utility>

namespace CommonKit {

URLError::URLError(QNetworkReply::NetworkError code, QString message)
    : m_code(code)
    , m_message(std::move(message)) {}

URLError URLError::fromReply(const QNetworkReply& reply) {
    return URLError(reply.error(), reply.errorString());
}

bool URLError::isCancelled() const {
    return m_code == QNetworkReply::OperationCanceledError;
}

bool URLError::isTimedOut() const {
    return m_code == QNetworkReply::TimeoutError;
}

bool URLError::isNotConnected() const {
    return m_code == QNetworkReply::NetworkSessionFailedError;
}

bool URLError::isConnectionLost() const {
    return m_code == QNetworkReply::TemporaryNetworkFailureError ||
           m_code == QNetworkReply::RemoteHostClosedError;
}

bool URLError::isUnreachable() const {
    switch (m_code) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return true;
    default:
        return false;
    }
}

QString URLError::errorDescription() const {
    if (!m_message.isEmpty())
        return m_message;
    return QStringLiteral("Network request failed (code %1)").arg(static_cast<int>(m_code));
}

QString URLError::errorDomain() const {
    return QStringLiteral("QNetworkReply");
}

} // namespace CommonKit
