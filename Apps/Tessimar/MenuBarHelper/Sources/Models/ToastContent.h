#pragma once

#include <QString>

#include <variant>

namespace OrvoKeyboardHelper {

// A short notice beside the overlay's bar: a warning, or a success whose `inserted` is false when the
// text went to the clipboard instead of the focused field.
struct ToastContent {
    struct Warning {
        QString message;
        friend bool operator==(const Warning&, const Warning&) = default;
    };
    struct Success {
        bool inserted = true;
        friend bool operator==(const Success&, const Success&) = default;
    };

    std::variant<Warning, Success> value;

    static ToastContent warning(QString message) { return {Warning{std::move(message)}}; }
    static ToastContent success(bool inserted) { return {Success{inserted}}; }

    friend bool operator==(const ToastContent&, const ToastContent&) = default;
};

} // namespace OrvoKeyboardHelper
