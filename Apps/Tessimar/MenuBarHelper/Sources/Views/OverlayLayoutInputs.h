#pragma once

#include <QString>

#include <Models/OverlayErrorPromptContent.h>
#include <Models/RecordingModeIndicatorContent.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What the panel layout reads of the session besides the presentation. Default-constructed it is what a
// layout uses once the session has gone.
struct OverlayLayoutInputs {
    // For an error popup: the session's prompt content.
    std::optional<OverlayErrorPromptContent> errorPromptContent;
    std::optional<RecordingModeIndicatorContent> modeIndicator;
    QString transcribedText;
    bool showHandsFreeHint = false;
    // From the 30th second of a recording on (the elapsed time, then the time left).
    bool recordingTimeShown = false;
    bool processingCancelShown = false;
};

} // namespace OrvoKeyboardHelper
