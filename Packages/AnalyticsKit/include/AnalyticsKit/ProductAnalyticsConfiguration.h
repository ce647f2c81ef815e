#pragma once

#include <QString>

#include <chrono>

namespace AnalyticsKit {

// How the product-analytics client is set up.
struct ProductAnalyticsConfiguration {
    // Project key and service address; the client sends nothing while either is empty.
    QString apiKey;
    QString host;
    // Report "application_opened" at set-up and "application_closed" when the program quits.
    bool captureApplicationLifecycleEvents = false;
    // Send as soon as this many messages wait.
    int flushAt = 20;
    // Send what waits at this interval.
    std::chrono::milliseconds flushInterval = std::chrono::seconds(30);
    // Load the feature flags at set-up.
    bool preloadFeatureFlags = true;
};

} // namespace AnalyticsKit
