#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// Whether a hands-free recording is plain dictation or translation; stored as its text.
class HandsFreeVariant {
public:
    enum Value { normal, translation };

    constexpr HandsFreeVariant(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 2> allCases() { return {normal, translation}; }
    static std::optional<HandsFreeVariant> fromRawValue(const QString& rawValue);
    QString rawValue() const {
        return m_value == normal ? QStringLiteral("normal") : QStringLiteral("translation");
    }

private:
    Value m_value;
};

} // namespace TessimarCore
