#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// What an alert button does; the raw value is the case name.
class AlertAction {
public:
    enum Value { undo, retry, openHistory, openSettings, signIn, restart, copy, cancel, dismiss };

    constexpr AlertAction(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static std::optional<AlertAction> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    // The in-process notification the alert manager posts when the action is handled
    // ("OrvoKeyboard.AlertAction.Retry"); none for cancel and dismiss.
    std::optional<QString> notificationName() const;

private:
    Value m_value;
};

} // namespace TessimarCore
