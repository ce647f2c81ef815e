#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace TessimarCore {

// The clocks and waits of a stop; tests run them in virtual time. Deadlines are measured on
// `monotonicNow`, which must be the streaming clients' clock too (their commit instant is an anchor).
struct TranscriptionStopTiming {
    std::function<std::chrono::nanoseconds()> monotonicNow = continuousClockNow;
    std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)> sleep =
        continuousSleep;
    std::chrono::milliseconds pollStep{50};
    std::chrono::milliseconds finalSettle{150};
    std::chrono::milliseconds finalResultDeadline{2500};
    std::chrono::milliseconds noSpeechDecisionOffset{3500};
    std::chrono::milliseconds streamingWatchOffset{25000};
    std::chrono::milliseconds refineGrace{500};
    std::chrono::milliseconds uploadRetryPause{500};
};

} // namespace TessimarCore
