#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// What the focused element tells about accepting a paste. A settability that could not be asked is absent.
struct FocusedElementPasteFallbackInfo {
    std::optional<QString> role;
    bool hasEditableAncestor = false;
    std::optional<bool> selectedTextSettable;
    std::optional<bool> valueSettable;
};

} // namespace OrvoKeyboardHelper
