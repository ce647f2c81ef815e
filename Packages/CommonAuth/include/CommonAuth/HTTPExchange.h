#pragma once

#include <CommonAuth/HTTPRequest.h>
#include <CommonAuth/HTTPResponse.h>
#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <optional>

namespace CommonAuth {

// Deletes a reply on a later turn of the event loop, as Qt asks for objects that may still be signalling.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Sending one request and reading what came back. A request is sent once by this code; note that Qt's
// network access sends a request again by itself when the connection closes before any byte of the
// answer arrived.
namespace HTTPExchange {

// The complete answer; nothing when what came back is not HTTP. Throws CommonKit::URLError when the
// request failed before a usable answer arrived (no connection, time-out, connection lost mid-answer),
// and a cancelled URLError when `token` fired first (the request is then aborted, or never sent).
QCoro::Task<std::optional<HTTPResponse>> send(QNetworkAccessManager& session, HTTPRequest request,
                                              CommonKit::CancellationToken token = {});

// The reply once its status and headers arrived (or it finished), for reading the body as it streams.
// Throws CommonKit::URLError like send() when the request failed before its head arrived; a failure after
// the head is the reader's to see once it has read what came before it (the reply's error). A reply that
// is not HTTP comes back without a status. `token` aborts the reply as a cancellation for as long as the
// returned reply lives.
QCoro::Task<ReplyPointer> open(QNetworkAccessManager& session, HTTPRequest request,
                               CommonKit::CancellationToken token = {});

// Aborts `reply` as cancelled when `token` fires, on the reply's thread and a later turn of its event
// loop (an abort finishes the reply at once, which must not happen inside whoever cancels). Keep the
// registration for as long as the reply may be aborted.
[[nodiscard]] CommonKit::CancellationRegistration abortOnCancel(QNetworkReply& reply,
                                                                const CommonKit::CancellationToken& token);

// The status of a reply that has one.
std::optional<int> statusOf(const QNetworkReply& reply);

// Whether the reply failed in its transport (connection, time-out, abort, proxy). Qt reports an HTTP error
// status as a reply error too; that is not one.
bool hasTransportFailure(const QNetworkReply& reply);

// Waits until the reply has bytes to read or has finished.
QCoro::Task<> waitForBytes(QNetworkReply& reply);

} // namespace HTTPExchange
} // namespace CommonAuth
