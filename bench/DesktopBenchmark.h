#pragma once

#include "TestServices.h"

#include <CommonKit/LogKit.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <memory>

// A benchmark program with windows, inside the test services: its own display, bus and home folder, the
// Qt platform `platform` ("xcb" to be on that display, "offscreen" to keep off it) and logging at warning
// and above, as the helper logs. `argc` must outlive the application, as Qt requires.
inline std::unique_ptr<QGuiApplication> startDesktopBenchmark(int& argc, char** argv,
                                                              const char* platform = "xcb") {
    runInsideTestServices(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform);
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    return application;
}

// Runs the event loop until `done` or `limit`; false on the limit. The loop sleeps until something arrives,
// so that it takes no processor from the programs measured, and asks `done` again at least every
// millisecond, for what it reads from other processes (a window's mapping). Qt's processEvents with a
// time limit never sleeps: it turns the loop as fast as it can.
template <typename Predicate>
bool runEventsUntil(Predicate done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
