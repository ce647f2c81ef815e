#pragma once

#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// Sends a primary-key press to the state machine and tells whether it began a new recording attempt, so
// that the caller can start the attempt's speculative work (context prefetch, streaming pre-connection).
class LinuxRecordingInputRouter {
public:
    LinuxRecordingInputRouter() = delete;

    using StateReader = std::function<TessimarCore::AppState()>;
    using AttemptReader = std::function<std::optional<TessimarCore::RecordingAttemptID>()>;
    using Sender = std::function<void(const TessimarCore::AppEvent&)>;

    // Sends primaryKeyDown whatever `state` (the state before the press) is. True only when the press
    // came from idle, an error or a failure and the machine is now initialising for tap or hold under an
    // attempt identifier other than the one before.
    static bool handlePrimaryDown(const TessimarCore::AppState& state, const StateReader& currentState,
                                  const AttemptReader& currentAttemptID, const Sender& send);
};

} // namespace OrvoKeyboardHelper
