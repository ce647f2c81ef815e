#pragma once

#include <AnalyticsKit/CrashEvent.h>

#include <QString>

#include <functional>
#include <optional>

namespace AnalyticsKit {

// How the crash-report client is started.
struct CrashReportOptions {
    // Where reports are sent; the client stays off without one.
    QString dsn;
    QString environment;
    QString release;
    QString dist;
    // Runs for every event before it is kept; nothing drops the event. Called on the capturing thread,
    // and at the next start for crashes.
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
    // Where reports wait until they are accepted (created with mode 0700); "<application data>/CrashReports"
    // when empty.
    QString reportsDirectory;
    // Install the handler that reports fatal signals.
    bool captureFatalSignals = true;
    // The latest breadcrumbs kept for the next event.
    int maximumBreadcrumbs = 100;
    // Reports beyond this many waiting are deleted, oldest first.
    int maximumPendingReports = 50;
};

} // namespace AnalyticsKit
