#include <CommonKit/URLError.h>

#include <utility>

namespace CommonKit {
namespace {

const char* const abortReasonProperty = "orvoAbortReason";

} // namespace

URLError::URLError(QNetworkReply::NetworkError networkError, QString message, bool cancelledByUs)
    : m_networkError(networkError)
    , m_message(std::move(message))
    , m_cancelledByUs(cancelledByUs && networkError == QNetworkReply::OperationCanceledError) {}

URLError URLError::fromReply(const QNetworkReply& reply) {
    const QVariant reason = reply.property(abortReasonProperty);
    const bool cancelledByUs = reason.isValid() && reason.toInt() == int(AbortReason::cancelled);
    return URLError(reply.error(), reply.errorString(), cancelledByUs);
}

URLError URLError::cancelled() {
    return URLError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"), true);
}

void URLError::abort(QNetworkReply& reply, AbortReason reason) {
    if (reply.isFinished())
        return;
    reply.setProperty(abortReasonProperty, int(reason));
    reply.abort();
}

URLError::Code URLError::code() const {
    switch (m_networkError) {
    case QNetworkReply::OperationCanceledError:
        return m_cancelledByUs ? Code::cancelled : Code::timedOut;
    case QNetworkReply::TimeoutError:
        return Code::timedOut;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Code::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Code::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Code::networkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return Code::notConnectedToInternet;
    case QNetworkReply::ProtocolFailure:
        return Code::badServerResponse;
    case QNetworkReply::SslHandshakeFailedError:
        return Code::secureConnectionFailed;
    default:
        return Code::unknown;
    }
}

bool URLError::isNotConnected() const {
    return code() == Code::notConnectedToInternet;
}

bool URLError::isConnectionLost() const {
    return code() == Code::networkConnectionLost;
}

bool URLError::isUnreachable() const {
    switch (code()) {
    case Code::notConnectedToInternet:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
    case Code::secureConnectionFailed:
        return true;
    default:
        return m_networkError == QNetworkReply::InsecureRedirectError;
    }
}

QString URLError::errorDescription() const {
    if (!m_message.isEmpty())
        return m_message;
    return QStringLiteral("Network request failed (code %1)").arg(static_cast<int>(m_networkError));
}

QString URLError::errorDomain() const {
    return QStringLiteral("URLError");
}

} // namespace CommonKit
