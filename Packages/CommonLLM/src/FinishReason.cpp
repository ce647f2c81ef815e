#include "RawValues.h"

#include <CommonLLM/FinishReason.h>

namespace CommonLLM {

const std::array<FinishReason, 5>& FinishReason::allCases() {
    static const std::array<FinishReason, 5> cases{stop, length, toolCalls, contentFilter, unknown};
    return cases;
}

std::optional<FinishReason> FinishReason::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<FinishReason>(rawValue);
}

QString FinishReason::rawValue() const {
    switch (m_value) {
    case stop:
        return QStringLiteral("stop");
    case length:
        return QStringLiteral("length");
    case toolCalls:
        return QStringLiteral("tool_calls");
    case contentFilter:
        return QStringLiteral("content_filter");
    case unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace CommonLLM
