#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// What a key-detection session reports to the main program's shortcut recorder; serialised as its raw
// value ("off", "modifierOnly", "full").
class DetectionMode {
public:
    enum Value {
        off,          // no session: the trigger keys work as usual
        modifierOnly, // report modifier key states only
        full,         // report raw key events as well
    };

    constexpr DetectionMode(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Nothing for any other text ("Full", "").
    static std::optional<DetectionMode> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace OrvoKeyboardHelper
