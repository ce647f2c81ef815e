#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <chrono>
#include <optional>

namespace OrvoKeyboardHelper {

// A press of a dictation shortcut as the key monitor reported it: the primary trigger key, or the start of
// a hands-free mode of the given kind, and when it came.
struct TriggerPress {
    TessimarCore::KeyboardShortcut shortcut;
    std::optional<TessimarCore::HandsFreeVariant> handsFree;
    std::chrono::steady_clock::time_point pressedAt = std::chrono::steady_clock::now();
};

} // namespace OrvoKeyboardHelper
