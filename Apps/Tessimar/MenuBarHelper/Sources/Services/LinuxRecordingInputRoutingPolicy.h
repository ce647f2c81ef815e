#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/StateMachine/AppState.h>

#include <Services/LinuxHandsFreeStartAction.h>

namespace OrvoKeyboardHelper {

// Which trigger-key presses reach the dictation state machine, decided from its current state alone.
// Any error and any failure count alike: a press in either starts a new recording, as from idle.
class LinuxRecordingInputRoutingPolicy {
public:
    LinuxRecordingInputRoutingPolicy() = delete;

    // Whether a primary-key press is passed on: from idle, an error or a failure, while the start is
    // still told apart (initialising, awaiting a double press), while recording hands-free and while
    // finishing. Not while the key is already held, and not while stopping or winding up.
    static bool acceptsPrimaryDown(const TessimarCore::AppState& state);

    // The event of a hands-free press, and the state that makes it the start of a new recording.
    static LinuxHandsFreeStartAction handsFreeStartAction(const TessimarCore::AppState& state,
                                                          TessimarCore::HandsFreeVariant variant);
};

} // namespace OrvoKeyboardHelper
