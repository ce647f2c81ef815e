#include "RawValues.h"

#include <CommonLLM/MessageRole.h>

namespace CommonLLM {

const std::array<MessageRole, 4>& MessageRole::allCases() {
    static const std::array<MessageRole, 4> cases{system, user, assistant, tool};
    return cases;
}

std::optional<MessageRole> MessageRole::fromRawValue(const QString& rawValue) {
    return caseWithRawValue<MessageRole>(rawValue);
}

QString MessageRole::rawValue() const {
    switch (m_value) {
    case system:
        return QStringLiteral("system");
    case user:
        return QStringLiteral("user");
    case assistant:
        return QStringLiteral("assistant");
    case tool:
        break;
    }
    return QStringLiteral("tool");
}

QString MessageRole::displayName() const {
    switch (m_value) {
    case system:
        return QStringLiteral("System");
    case user:
        return QStringLiteral("User");
    case assistant:
        return QStringLiteral("Assistant");
    case tool:
        break;
    }
    return QStringLiteral("Tool");
}

} // namespace CommonLLM
