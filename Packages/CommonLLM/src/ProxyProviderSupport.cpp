#include "ProxyProviderSupport.h"

#include <CommonKit/Completion.h>

#include <QObject>

#include <memory>

namespace CommonLLM::ProxyProviderSupport {

const CommonKit::LogCategory& logCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("ProxyProvider")};
    return category;
}

QString chatCompletionsPath() {
    return QStringLiteral("llm-proxy/v1/chat/completions");
}

QString capabilitiesPath() {
    return QStringLiteral("llm-proxy/v1/capabilities");
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

bool hasTransportFailure(const QNetworkReply& reply) {
    // Codes from ContentAccessDenied on stand for HTTP statuses, which the callers read themselves.
    return reply.error() != QNetworkReply::NoError && reply.error() < QNetworkReply::ContentAccessDenied;
}

QCoro::Task<> waitForBytes(QNetworkReply& reply) {
    if (reply.bytesAvailable() > 0 || reply.isFinished())
        co_return;
    auto arrived = std::make_shared<CommonKit::Completion<bool>>();
    QObject context;
    QObject::connect(&reply, &QNetworkReply::readyRead, &context, [arrived] { arrived->resolve(true); });
    QObject::connect(&reply, &QNetworkReply::finished, &context, [arrived] { arrived->resolve(true); });
    co_await CommonKit::awaitCompletion(arrived);
}

} // namespace CommonLLM::ProxyProviderSupport
