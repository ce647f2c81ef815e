#pragma once

#include <CommonKit/LogCategory.h>

#include <QByteArray>
#include <QString>

#include <optional>

// What the proxy provider's one-shot and streaming halves share.
namespace CommonLLM::ProxyProviderSupport {

const CommonKit::LogCategory& logCategory();
QString chatCompletionsPath();

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace CommonLLM::ProxyProviderSupport
