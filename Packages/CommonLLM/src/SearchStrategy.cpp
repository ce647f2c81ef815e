#include "RawValues.h"

#include <CommonLLM/SearchStrategy.h>

namespace CommonLLM {

const std::array<SearchStrategy, 3>& SearchStrategy::allCases() {
    static const std::array<SearchStrategy, 3> cases{turbo, max, agent};
    return cases;
}

std::optional<SearchStrategy> SearchStrategy::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<SearchStrategy>(rawValue);
}

QString SearchStrategy::rawValue() const {
    switch (m_value) {
    case turbo:
        return QStringLiteral("turbo");
    case max:
        return QStringLiteral("max");
    case agent:
        break;
    }
    return QStringLiteral("agent");
}

} // namespace CommonLLM
