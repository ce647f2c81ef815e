#pragma once

#include <QtGlobal>

namespace CommonAuth {

// How far a proof-of-work search got and how fast it ran.
struct PowProgress {
    quint64 attemptCount = 0;
    double elapsedTime = 0;
    // Attempts per second; 0 before any time has passed.
    double hashRate = 0;

    PowProgress(quint64 attemptCount, double elapsedTime)
        : attemptCount(attemptCount)
        , elapsedTime(elapsedTime)
        , hashRate(elapsedTime > 0 ? double(attemptCount) / elapsedTime : 0) {}
};

} // namespace CommonAuth
