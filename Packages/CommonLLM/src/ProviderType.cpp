#include "RawValues.h"

#include <CommonLLM/ProviderType.h>

namespace CommonLLM {

const std::array<ProviderType, 5>& ProviderType::allCases() {
    static const std::array<ProviderType, 5> cases{direct, proxy, local, mock, stub};
    return cases;
}

std::optional<ProviderType> ProviderType::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<ProviderType>(rawValue);
}

QString ProviderType::rawValue() const {
    switch (m_value) {
    case direct:
        return QStringLiteral("direct");
    case proxy:
        return QStringLiteral("proxy");
    case local:
        return QStringLiteral("local");
    case mock:
        return QStringLiteral("mock");
    case stub:
        break;
    }
    return QStringLiteral("stub");
}

} // namespace CommonLLM
