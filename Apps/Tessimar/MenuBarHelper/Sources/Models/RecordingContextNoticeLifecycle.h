#pragma once

#include <Models/RecordingContextNoticePresentation.h>
#include <optional>

namespace OrvoKeyboardHelper {

// The one microphone notice presented at a time, if any.
struct RecordingContextNoticeLifecycle {
    std::optional<RecordingContextNoticePresentation> presentation;
};

} // namespace OrvoKeyboardHelper
