#pragma once

#include <Models/ContainerPhase.h>
#include <Models/PopupContent.h>
#include <Models/RecordingContextNoticePresentation.h>
#include <Models/ToastContent.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Everything the recording overlay shows, as one value: the bar's phase, a popup instead of it, a toast and
// the microphone notice above it.
struct OverlayPresentation {
    ContainerPhase container = ContainerPhase::hidden;
    std::optional<PopupContent> popup;
    std::optional<ToastContent> toast;
    std::optional<RecordingContextNoticePresentation> recordingContextNotice;

    friend bool operator==(const OverlayPresentation&, const OverlayPresentation&) = default;
};

} // namespace OrvoKeyboardHelper
