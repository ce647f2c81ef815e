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
        // Raised for a dictation that ended and then could not be kept: its message is the prompt's
        // description while the machine shows no error of its own. Every other message stays unshown.
        bool tellsOfUnkeptDictation = false;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct ClipboardPrompt {
        ClipboardRecoveryState state;
        // Why the dictation it offers could not be kept; empty while it was kept or is being kept.
        QString notSaved = {};
        friend bool operator==(const ClipboardPrompt&, const ClipboardPrompt&) = default;
    };
    // The clipboard fallback of a voice edit of a selection.
    struct VoiceCommandResult {
        ClipboardRecoveryState state;
        QString notSaved = {};
        friend bool operator==(const VoiceCommandResult&, const VoiceCommandResult&) = default;
    };

    std::variant<Error, TessimarCore::HintContent, TessimarCore::AlertContent, ClipboardPrompt,
                 VoiceCommandResult>
        value;

    static PopupContent error(QString message) { return {Error{std::move(message)}}; }
    static PopupContent unkeptDictation(QString message) { return {Error{std::move(message), true}}; }
    static PopupContent clipboardPrompt(ClipboardRecoveryState state) { return {ClipboardPrompt{state}}; }
    static PopupContent voiceCommandResult(ClipboardRecoveryState state) {
        return {VoiceCommandResult{state}};
    }

    const TessimarCore::AlertContent* alert() const {
        return std::get_if<TessimarCore::AlertContent>(&value);
    }
    const TessimarCore::HintContent* hint() const { return std::get_if<TessimarCore::HintContent>(&value); }
    bool isError() const { return std::holds_alternative<Error>(value); }
    // The note of a clipboard prompt or voice-edit result whose dictation could not be kept; empty for
    // every other card.
    QString notSavedNote() const {
        if (const auto* prompt = std::get_if<ClipboardPrompt>(&value))
            return prompt->notSaved;
        if (const auto* result = std::get_if<VoiceCommandResult>(&value))
            return result->notSaved;
        return {};
    }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    // The payload of `Case`, or null for another case.
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const PopupContent&, const PopupContent&) = default;
};

} // namespace OrvoKeyboardHelper
