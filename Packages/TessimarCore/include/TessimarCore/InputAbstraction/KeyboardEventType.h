#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The kind of a raw key event; serialised as its raw value.
class KeyboardEventType {
public:
    enum Value { flagsChanged, keyDown, keyUp };

    constexpr KeyboardEventType(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static std::optional<KeyboardEventType> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace TessimarCore
