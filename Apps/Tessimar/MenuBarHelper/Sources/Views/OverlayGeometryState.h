#pragma once

#include <Models/ContainerPhase.h>

namespace OrvoKeyboardHelper {

// The inputs of the overlay's geometry that decide how a change of it moves, as the view drew them.
struct OverlayGeometryState {
    ContainerPhase container = ContainerPhase::hidden;
    bool showHandsFreeHint = false;
    bool showsRecordingTimeIndicator = false;

    friend bool operator==(const OverlayGeometryState&, const OverlayGeometryState&) = default;
};

} // namespace OrvoKeyboardHelper
