#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/InputAbstraction/InputProcessingResult.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QUuid>

#include <optional>

namespace TessimarCore {

// What the processor's synchronous step decided for one key event; its effects step receives it with the
// very same event. Only `result` matters to an input source.
struct KeyboardInputDispatch {
    // A hands-free or translation toggle key press newly accepted by this event.
    struct AcceptedKeyToggle {
        HandsFreeVariant variant = HandsFreeVariant::normal;
        KeyboardShortcut shortcut;
        friend bool operator==(const AcceptedKeyToggle&, const AcceptedKeyToggle&) = default;
    };

    InputProcessingResult result = InputProcessingResult::passThrough;
    std::optional<AcceptedKeyToggle> acceptedKeyToggle;
    // The processor's generation at the moment of the decision.
    quint64 generation = 0;
    // The operation this cancel press was decided for.
    std::optional<QUuid> cancelTarget;
    // The event was a press, repeat or release of the cancel key.
    bool isCancelPress = false;

    friend bool operator==(const KeyboardInputDispatch&, const KeyboardInputDispatch&) = default;
};

} // namespace TessimarCore
