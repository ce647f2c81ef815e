#pragma once

#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/Models/HintContent.h>

#include <QString>

#include <Models/ClipboardRecoveryState.h>
#include <variant>

namespace OrvoKeyboardHelper {

// A popup card the overlay shows instead of its bar. Equal when the case and its payload are equal.
struct PopupContent {
    struct Error {
        QString message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct ClipboardPrompt {
        ClipboardRecoveryState state;
        friend bool operator==(const ClipboardPrompt&, const ClipboardPrompt&) = default;
    };
    struct VoiceCommandResult {
        ClipboardRecoveryState state;
        friend bool operator==(const VoiceCommandResult&, const VoiceCommandResult&) = default;
    };

    std::variant<Error, TessimarCore::HintContent, TessimarCore::AlertContent, ClipboardPrompt,
                 VoiceCommandResult>
        value;

    const TessimarCore::AlertContent* alert() const {
        return std::get_if<TessimarCore::AlertContent>(&value);
    }
    const TessimarCore::HintContent* hint() const { return std::get_if<TessimarCore::HintContent>(&value); }
    bool isError() const { return std::holds_alternative<Error>(value); }

    friend bool operator==(const PopupContent&, const PopupContent&) = default;
};

} // namespace OrvoKeyboardHelper
