#pragma once

#include "OverlayGeometryAnimations.h"
#include "OverlayGeometryState.h"

#include <Models/OverlayPresentation.h>

namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy {

// A recording start that replaces an error, hint, clipboard or voice-edit card is shown at once, without
// the views' animations. An alert stays through the start, so it never qualifies.
bool shouldDisableAnimationsForRecordingStart(const OverlayPresentation& from, const OverlayPresentation& to);

// Whether `container` shows a row above the pill (the mode indicator): push-to-talk while the hands-free
// hint shows, translation and selection editing always.
bool usesTwoRowLayout(ContainerPhase container, bool showHandsFreeHint);

// How the change from `previous` (as last drawn) to `current` moves. With `reduceMotion` the coordinated
// changes lose their spring: the geometry jumps and the content cross-fades over 0.12 s; the other rules
// stay as they are.
OverlayGeometryAnimations geometryAnimations(const OverlayGeometryState& previous,
                                             const OverlayGeometryState& current, bool reduceMotion);

// How a popup that comes, goes or gives way to another moves, with the pill or the resting handle it
// replaces: ease-out over 0.2 s, unless the change ends in a layout with a row above the pill, which jumps.
OverlayAnimation popupChangeAnimation(bool popupChanged, bool hasPopup,
                                      const OverlayGeometryAnimations& geometry);

} // namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy
