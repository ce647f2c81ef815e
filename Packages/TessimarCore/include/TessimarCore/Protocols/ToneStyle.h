#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// The tone a change-tone command asks for; the raw value is the case name.
class ToneStyle {
public:
    enum Value { formal, casual, friendly, professional, concise };

    constexpr ToneStyle(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 5> allCases() {
        return {formal, casual, friendly, professional, concise};
    }
    static std::optional<ToneStyle> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace TessimarCore
