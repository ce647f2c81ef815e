#pragma once

namespace OrvoKeyboardHelper {

// What the overlay's bar shows; the cases keep their order, which is also their raw index.
enum class ContainerPhase {
    hidden,
    idle,
    hover,
    starting,
    recording,
    recordingDictating,
    recordingHandsFree,
    recordingHandsFreeDictating,
    recordingTranslation,
    editingSelection,
    transcribing,
    refining,
    retrying
};

} // namespace OrvoKeyboardHelper
