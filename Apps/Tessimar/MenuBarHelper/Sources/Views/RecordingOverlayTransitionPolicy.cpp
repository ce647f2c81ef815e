#include "RecordingOverlayTransitionPolicy.h"

namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy {

bool shouldDisableAnimationsForRecordingStart(const OverlayPresentation& from,
                                              const OverlayPresentation& to) {
    if (to.container != ContainerPhase::starting)
        return false;
    if (to.popup || !from.popup)
        return false;
    return !from.popup->alert();
}

} // namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy
