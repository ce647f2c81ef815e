#pragma once

#include <chrono>

namespace OrvoKeyboard {

// How often a request to the helper is repeated while the helper may still be starting: at most
// `maxAttempts` requests in one chain, `delay` apart; `attemptsMade` counts those sent before this one.
struct HelperRequestRetryPolicy {
    int maxAttempts = 16;
    std::chrono::milliseconds delay{500};
    int attemptsMade = 0;
};

} // namespace OrvoKeyboard
