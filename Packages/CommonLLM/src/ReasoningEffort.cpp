#include "RawValues.h"

#include <CommonLLM/ReasoningEffort.h>

namespace CommonLLM {

const std::array<ReasoningEffort, 3>& ReasoningEffort::allCases() {
    static const std::array<ReasoningEffort, 3> cases{low, medium, high};
    return cases;
}

std::optional<ReasoningEffort> ReasoningEffort::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<ReasoningEffort>(rawValue);
}

QString ReasoningEffort::rawValue() const {
    switch (m_value) {
    case low:
        return QStringLiteral("low");
    case medium:
        return QStringLiteral("medium");
    case high:
        break;
    }
    return QStringLiteral("high");
}

} // namespace CommonLLM
