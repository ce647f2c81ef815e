#pragma once

#include <CommonKit/Error.h>

#include <QNetworkReply>
#include <QString>

namespace CommonKit {

// A failed network request, as Qt's network access reports it: the error every HTTP client wraps as the
// cause of its own network failure. The predicates group Qt's codes the way callers decide on them.
//
// Qt ends every aborted reply with OperationCanceledError, its own transfer time-out included. A reply is
// "cancelled" only when our code aborted it through abort(reply, AbortReason::cancelled); any other abort
// (Qt's time-out, a deadline of ours) reads as "timed out".
class URLError final : public Error {
public:
    // The codes the clients log and decide on, with the values the service's other clients report.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        timedOut = -1001,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
    };
    enum class AbortReason { cancelled, timedOut };

    explicit URLError(QNetworkReply::NetworkError networkError, QString message = {},
                      bool cancelledByUs = false);
    // The error of a finished reply (its code and Qt's text for it).
    static URLError fromReply(const QNetworkReply& reply);
    // A request that our cancellation stopped, whether or not it was ever sent.
    static URLError cancelled();

    // Aborts `reply`, remembering why, so that fromReply() tells our cancellation from a time-out.
    static void abort(QNetworkReply& reply, AbortReason reason);

    Code code() const;
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    QString message() const { return m_message; }

    // Our own cancellation stopped the request.
    bool isCancelled() const { return code() == Code::cancelled; }
    bool isTimedOut() const { return code() == Code::timedOut; }
    // The device has no usable network connection at all.
    bool isNotConnected() const;
    // An established connection dropped before the reply was complete.
    bool isConnectionLost() const;
    // The service cannot be reached from here: no network, unknown host, refused connection, or a secure
    // connection that could not be set up.
    bool isUnreachable() const;

    QString errorDescription() const override;
    QString errorDomain() const override;
    int errorCode() const override { return static_cast<int>(code()); }

private:
    QNetworkReply::NetworkError m_networkError;
    QString m_message;
    bool m_cancelledByUs;
};

} // namespace CommonKit
