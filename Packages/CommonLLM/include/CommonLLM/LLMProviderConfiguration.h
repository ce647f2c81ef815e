#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// A plain connection record. LLMClient::configure hands only `baseURL` and `apiKey` to the provider; the
// rest is carried for providers that read the record themselves.
struct LLMProviderConfiguration {
    QUrl baseURL;
    std::optional<QString> apiKey;
    // Seconds.
    double timeout = 60;
    QMap<QString, QString> customHeaders;
};

} // namespace CommonLLM
