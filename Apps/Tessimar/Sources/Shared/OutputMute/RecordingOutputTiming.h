#pragma once

#include <chrono>
#include <vector>

namespace OrvoKeyboardHelper {

// Every interval of the output protection, on the clock that counts through system sleep.
struct RecordingOutputTiming {
    using Duration = std::chrono::milliseconds;

    Duration barrierPoll{10};                 // every barrier and confirmation poll
    Duration muteCallbackDeadline{300};       // a mute or unmute write confirmed by callback and read
    Duration initialProtectionDeadline{2000}; // a protected start, a re-acquisition, termination's wait
    Duration postStartProtectionDeadline{2000};
    Duration nonBluetoothRestoreDelay{150}; // before restoring when the settlement is not conservative
    Duration conservativeRestoreHold{2000}; // no route comparison before this after capture stop
    Duration settlementPoll{100};
    Duration settlementStableWindow{500}; // the route back where it was for this long
    Duration settlementDeadline{8000};
    Duration recoveryAttemptDeadline{4000};
    std::vector<Duration> recoveryRetryDelays{Duration{250}, Duration{1000}, Duration{3000}};
};

} // namespace OrvoKeyboardHelper
