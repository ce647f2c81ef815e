#pragma once

#include <Models/OverlayPresentation.h>

namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy {

// A recording start that replaces an error, hint, clipboard or voice-edit card is shown at once, without
// the views' animations. An alert stays through the start, so it never qualifies.
bool shouldDisableAnimationsForRecordingStart(const OverlayPresentation& from, const OverlayPresentation& to);

} // namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy
