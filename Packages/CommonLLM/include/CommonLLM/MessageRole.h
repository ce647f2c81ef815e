#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// Who speaks in a chat message; stored as its raw value.
class MessageRole {
public:
    enum Value { system, user, assistant, tool };

    constexpr MessageRole(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<MessageRole, 4>& allCases();
    static std::optional<MessageRole> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString displayName() const;
    bool isUserInput() const { return m_value == user; }
    bool isAIGenerated() const { return m_value == assistant; }

private:
    Value m_value;
};

} // namespace CommonLLM
