#include <Services/LinuxRecordingInputRouter.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;

bool LinuxRecordingInputRouter::handlePrimaryDown(const AppState& state, const StateReader& currentState,
                                                  const AttemptReader& currentAttemptID, const Sender& send) {
    const auto before = currentAttemptID();
    send(AppEvent::PrimaryKeyDown{});
    if (!state.is<AppState::Idle, AppState::Error, AppState::Failure>())
        return false;
    const AppState now = currentState();
    const auto after = currentAttemptID();
    return now.is<AppState::InitializingForTapOrHold>() && after && after != before;
}

} // namespace OrvoKeyboardHelper
