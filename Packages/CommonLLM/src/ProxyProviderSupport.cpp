#include "ProxyProviderSupport.h"

namespace CommonLLM::ProxyProviderSupport {

const CommonKit::LogCategory& logCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("ProxyProvider")};
    return category;
}

QString chatCompletionsPath() {
    return QStringLiteral("llm-proxy/v1/chat/completions");
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace CommonLLM::ProxyProviderSupport
