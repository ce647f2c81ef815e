#include "RawValues.h"

#include <CommonLLM/RoutingStrategy.h>

namespace CommonLLM {

const std::array<RoutingStrategy, 4>& RoutingStrategy::allCases() {
    static const std::array<RoutingStrategy, 4> cases{cost, latency, quality, balanced};
    return cases;
}

std::optional<RoutingStrategy> RoutingStrategy::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<RoutingStrategy>(rawValue);
}

QString RoutingStrategy::rawValue() const {
    switch (m_value) {
    case cost:
        return QStringLiteral("cost");
    case latency:
        return QStringLiteral("latency");
    case quality:
        return QStringLiteral("quality");
    case balanced:
        break;
    }
    return QStringLiteral("balanced");
}

} // namespace CommonLLM
