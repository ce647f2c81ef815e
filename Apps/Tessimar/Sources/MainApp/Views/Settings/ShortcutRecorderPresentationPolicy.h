#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>

#include <QString>

#include <MainApp/Services/KeyDetectionLivenessPolicy.h>
#include <MainApp/Views/Settings/ShortcutValidationResult.h>
#include <optional>

namespace OrvoKeyboard {

// What the shortcut recorder's button shows for its client's state, the modifiers held and the last
// validation: its look, its label and its tooltip. Pure.
class ShortcutRecorderPresentationPolicy {
public:
    // Mirrors the key-detection client's liveness states.
    enum class ClientState { idle, preparing, ready };
    // The button's look.
    enum class RecorderState { idle, preparing, recording, error };
    // What the button's label holds.
    enum class Content {
        preparing,     // a spinner and "Preparing…"
        heldModifiers, // the modifiers held so far
        recording,     // an accent dot and the recording text
        rejected,      // the current shortcut (maybe empty) with a red triangle
        placeholder,   // no shortcut yet
        shortcut,      // the current shortcut
    };

    struct Inputs {
        ClientState clientState = ClientState::idle;
        std::optional<ShortcutValidationResult> validationResult;
        TessimarCore::KeyModifiers currentModifiers;
        bool hasShortcut = false;
        bool allowsEscapeBinding = false;
    };

    static ClientState clientState(KeyDetectionLivenessPolicy::State state);
    static RecorderState recorderState(const Inputs& inputs);
    static Content content(const Inputs& inputs);
    // The tooltip, localised (a validation message as it stands).
    static QString helpText(const Inputs& inputs);
    // Only the cancel-key recorder shows the validation message under its button.
    static bool showsMessage(const Inputs& inputs);
};

} // namespace OrvoKeyboard
