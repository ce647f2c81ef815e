#pragma once

namespace TessimarCore {

// Time limits of the dictation state machine, in seconds. The machine copies them when it is created.
struct StateMachineConfig {
    // Refinement of an ordinary transcript.
    double transcriptRefineTimeout = 30;
    // Refinement in the chat or bash output mode, or of a voice edit of selected text.
    double commandRefineTimeout = 30;
};

} // namespace TessimarCore
