#pragma once

#include "TestServices.h"

#include <CommonKit/LogKit.h>

#include <QGuiApplication>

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
