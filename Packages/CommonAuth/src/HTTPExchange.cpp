#include <CommonAuth/HTTPExchange.h>
#include <CommonKit/Completion.h>
#include <CommonKit/URLError.h>

#include <QCoroNetworkReply>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace CommonAuth::HTTPExchange {
namespace {

ReplyPointer start(QNetworkAccessManager& session, const HTTPRequest& request,
                   const CommonKit::CancellationToken& token) {
    if (token.isCancelled())
        throw CommonKit::URLError::cancelled();
    if (request.deadline && request.deadline->hasExpired())
        throw CommonKit::URLError(QNetworkReply::TimeoutError, QStringLiteral("Operation timed out"));
    ReplyPointer reply(session.sendCustomRequest(request.request, request.method, request.body));
    if (request.deadline && !request.deadline->isForever()) {
        // Parented to the reply, so it ends with it; the body read after open() is bounded too.
        // Precise and rounded up: a coarse timer may fire up to 5% early, and a caller that finds
        // its deadline not yet passed would then take the abort for an ordinary time-out.
        auto* timer = new QTimer(reply.get());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QNetworkReply* const raw = reply.get();
        QObject::connect(timer, &QTimer::timeout, raw, [raw] {
            CommonKit::URLError::abort(*raw, CommonKit::URLError::AbortReason::timedOut);
        });
        timer->start(std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::nanoseconds(request.deadline->remainingTimeNSecs())));
    }
    return reply;
}

} // namespace

std::optional<int> statusOf(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool hasTransportFailure(const QNetworkReply& reply) {
    // Codes below 200 are failures of the transport whatever status arrived before them.
    return reply.error() != QNetworkReply::NoError && reply.error() < QNetworkReply::ContentAccessDenied;
}

QCoro::Task<> waitForBytes(QNetworkReply& reply) {
    if (reply.bytesAvailable() > 0 || reply.isFinished())
        co_return;
    auto arrived = std::make_shared<CommonKit::Completion<bool>>();
    QObject context;
    QObject::connect(&reply, &QIODevice::readyRead, &context, [arrived] { arrived->resolve(true); });
    QObject::connect(&reply, &QNetworkReply::finished, &context, [arrived] { arrived->resolve(true); });
    co_await CommonKit::awaitCompletion(arrived);
}

CommonKit::CancellationRegistration abortOnCancel(QNetworkReply& reply,
                                                  const CommonKit::CancellationToken& token) {
    QPointer<QNetworkReply> target(&reply);
    return token.onCancel([target] {
        QNetworkReply* const alive = target.data();
        if (!alive)
            return;
        QMetaObject::invokeMethod(
            alive,
            [target] {
                if (target)
                    CommonKit::URLError::abort(*target, CommonKit::URLError::AbortReason::cancelled);
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<std::optional<HTTPResponse>> send(QNetworkAccessManager& session, HTTPRequest request,
                                              CommonKit::CancellationToken token) {
    ReplyPointer reply = start(session, request, token);
    const auto registration = abortOnCancel(*reply, token);
    co_await reply.get();
    if (hasTransportFailure(*reply))
        throw CommonKit::URLError::fromReply(*reply);
    const auto status = statusOf(*reply);
    if (!status)
        co_return std::nullopt;
    co_return HTTPResponse{*status, reply->rawHeaderPairs(), reply->readAll()};
}

QCoro::Task<ReplyPointer> open(QNetworkAccessManager& session, HTTPRequest request,
                               CommonKit::CancellationToken token) {
    ReplyPointer reply = start(session, request, token);
    if (token.canBeCancelled()) {
        // Lives as long as the reply: the body that follows is aborted too.
        auto registration =
            std::make_shared<CommonKit::CancellationRegistration>(abortOnCancel(*reply, token));
        QObject::connect(reply.get(), &QObject::destroyed, [registration] { registration->reset(); });
    }
    if (!statusOf(*reply) && !reply->isFinished()) {
        auto arrived = std::make_shared<CommonKit::Completion<bool>>();
        QObject context;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context,
                         [arrived] { arrived->resolve(true); });
        QObject::connect(reply.get(), &QNetworkReply::finished, &context,
                         [arrived] { arrived->resolve(true); });
        co_await CommonKit::awaitCompletion(arrived);
    }
    // Once the head arrived the reply is the caller's to read, even when it failed meanwhile: the bytes that
    // came before the failure are still there, and the reader meets the failure after them.
    if (!statusOf(*reply) && hasTransportFailure(*reply))
        throw CommonKit::URLError::fromReply(*reply);
    co_return reply;
}

} // namespace CommonAuth::HTTPExchange
