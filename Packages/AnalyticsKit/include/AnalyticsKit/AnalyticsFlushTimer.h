#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace AnalyticsKit {

// The repeating timer that makes the product-analytics client send what waits; tests give their own.
class AnalyticsFlushTimer {
public:
    virtual ~AnalyticsFlushTimer() = default;
    // Calls `onTick` every `interval` on the calling thread until stopped or started again.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;

    // A QTimer on the calling thread's event loop.
    static std::unique_ptr<AnalyticsFlushTimer> makeEventLoopTimer();
};

} // namespace AnalyticsKit
