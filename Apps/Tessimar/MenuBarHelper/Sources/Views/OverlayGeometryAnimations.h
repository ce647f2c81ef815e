#pragma once

#include "OverlayAnimation.h"

namespace OrvoKeyboardHelper {

// How the overlay draws one change of its geometry: whether the change jumps, whether it is one of the
// coordinated transitions, and the animation of each kind of movement that follows from that.
struct OverlayGeometryAnimations {
    // The change enters, leaves or stays in a layout with a row above the pill: it jumps.
    bool suppressTwoRowGeometryAnimation = false;
    // The pill's width and scale jump: the two-row case, or the time display leaving hands-free recording.
    bool suppressContainerGeometryAnimation = false;
    // One of the changes that the pill's width, content and controls make together with the spring.
    bool coordinatesCurrentTransition = false;
    // The pill's width and its starting scale.
    OverlayAnimation containerGeometry;
    // The cross-fade of the pill's content when its identity changes.
    OverlayAnimation contentIdentity;
    // The hands-free buttons and time display entering and leaving.
    OverlayAnimation controlCollapse;

    friend bool operator==(const OverlayGeometryAnimations&, const OverlayGeometryAnimations&) = default;
};

} // namespace OrvoKeyboardHelper
