#pragma once

#include <Models/RecordingContextNotice.h>

namespace OrvoKeyboardHelper {

// A notice on screen and the phase of its animation.
struct RecordingContextNoticePresentation {
    enum class Phase { entering, readable, exiting };

    RecordingContextNotice notice;
    Phase phase = Phase::entering;

    friend bool operator==(const RecordingContextNoticePresentation&,
                           const RecordingContextNoticePresentation&) = default;
};

} // namespace OrvoKeyboardHelper
