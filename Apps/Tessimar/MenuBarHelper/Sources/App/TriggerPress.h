#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <optional>

namespace OrvoKeyboardHelper {

// A press of a dictation shortcut as the key monitor reported it: the primary trigger key, or the start of
// a hands-free mode of the given kind.
struct TriggerPress {
    TessimarCore::KeyboardShortcut shortcut;
    std::optional<TessimarCore::HandsFreeVariant> handsFree;
};

} // namespace OrvoKeyboardHelper
