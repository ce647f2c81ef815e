#pragma once

#include <QString>

#include <Models/OverlayErrorPromptAction.h>

namespace OrvoKeyboardHelper {

// What an error prompt says and offers; derived from the session's state each time it is drawn or measured.
struct OverlayErrorPromptContent {
    QString title;
    // Empty: the prompt has no description line.
    QString description;
    OverlayErrorPromptAction actionKind = OverlayErrorPromptAction::retry;

    friend bool operator==(const OverlayErrorPromptContent&, const OverlayErrorPromptContent&) = default;
};

} // namespace OrvoKeyboardHelper
