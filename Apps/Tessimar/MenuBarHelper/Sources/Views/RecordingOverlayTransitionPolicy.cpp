#include "RecordingOverlayTransitionPolicy.h"

namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy {

namespace {

bool isHandsFreeRecording(ContainerPhase container) {
    return container == ContainerPhase::recordingHandsFree ||
           container == ContainerPhase::recordingHandsFreeDictating;
}

bool isRecordingForTranscription(ContainerPhase container) {
    return container == ContainerPhase::recording || container == ContainerPhase::recordingDictating ||
           isHandsFreeRecording(container);
}

bool coordinatesCurrentTransition(const OverlayGeometryState& previous, const OverlayGeometryState& current) {
    if (previous.container == ContainerPhase::starting &&
        current.container == ContainerPhase::recordingHandsFree)
        return true;
    if (isRecordingForTranscription(previous.container) && current.container == ContainerPhase::transcribing)
        return true;
    return isHandsFreeRecording(previous.container) && isHandsFreeRecording(current.container) &&
           !previous.showsRecordingTimeIndicator && current.showsRecordingTimeIndicator;
}

} // namespace

bool shouldDisableAnimationsForRecordingStart(const OverlayPresentation& from,
                                              const OverlayPresentation& to) {
    if (to.container != ContainerPhase::starting)
        return false;
    if (to.popup || !from.popup)
        return false;
    return !from.popup->alert();
}

bool usesTwoRowLayout(ContainerPhase container, bool showHandsFreeHint) {
    switch (container) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
        return showHandsFreeHint;
    case ContainerPhase::recordingTranslation:
    case ContainerPhase::editingSelection:
        return true;
    default:
        return false;
    }
}

OverlayGeometryAnimations geometryAnimations(const OverlayGeometryState& previous,
                                             const OverlayGeometryState& current, bool reduceMotion) {
    OverlayGeometryAnimations animations;
    animations.suppressTwoRowGeometryAnimation =
        usesTwoRowLayout(current.container, current.showHandsFreeHint) ||
        usesTwoRowLayout(previous.container, previous.showHandsFreeHint);
    animations.suppressContainerGeometryAnimation =
        animations.suppressTwoRowGeometryAnimation ||
        (isHandsFreeRecording(previous.container) && isHandsFreeRecording(current.container) &&
         previous.showsRecordingTimeIndicator && !current.showsRecordingTimeIndicator);
    animations.coordinatesCurrentTransition = coordinatesCurrentTransition(previous, current);

    const OverlayAnimation coordinated = reduceMotion ? OverlayAnimation::none() : OverlayAnimation::spring();
    if (animations.suppressContainerGeometryAnimation)
        animations.containerGeometry = OverlayAnimation::none();
    else if (animations.coordinatesCurrentTransition)
        animations.containerGeometry = coordinated;
    else
        animations.containerGeometry = OverlayAnimation::geometryTimingCurve();

    if (animations.coordinatesCurrentTransition)
        animations.contentIdentity =
            reduceMotion ? OverlayAnimation::easeOut(0.12) : OverlayAnimation::spring();

    if (animations.suppressContainerGeometryAnimation)
        animations.controlCollapse = OverlayAnimation::none();
    else if (animations.coordinatesCurrentTransition)
        animations.controlCollapse = coordinated;
    else
        animations.controlCollapse = OverlayAnimation::easeInOut(0.2);

    // Everything drawn while a row stands above the pill moves at once.
    if (animations.suppressTwoRowGeometryAnimation) {
        animations.contentIdentity = OverlayAnimation::none();
        animations.controlCollapse = OverlayAnimation::none();
    }
    return animations;
}

OverlayAnimation popupChangeAnimation(bool popupChanged, bool hasPopup,
                                      const OverlayGeometryAnimations& geometry) {
    if (!popupChanged || (geometry.suppressTwoRowGeometryAnimation && !hasPopup))
        return OverlayAnimation::none();
    return OverlayAnimation::easeOut(0.2);
}

} // namespace OrvoKeyboardHelper::RecordingOverlayTransitionPolicy
