#pragma once

#include <CommonKit/LogCategory.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QString>

#include <optional>

// What the proxy provider's one-shot and streaming halves share.
namespace CommonLLM::ProxyProviderSupport {

const CommonKit::LogCategory& logCategory();
QString chatCompletionsPath();
QString capabilitiesPath();

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// Whether the reply ended because the transport failed (not for an HTTP error status).
bool hasTransportFailure(const QNetworkReply& reply);
// Waits until the reply has bytes to read or has finished.
QCoro::Task<> waitForBytes(QNetworkReply& reply);

} // namespace CommonLLM::ProxyProviderSupport
