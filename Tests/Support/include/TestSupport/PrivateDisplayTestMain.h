#pragma once

#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QGuiApplication>
#include <QTest>

// Runs the test object `Test` in a program whose windows are X11 windows on a display of its own, which
// outlives the application; `programDisplay` points at it meanwhile. Qt Quick draws in software: the
// display has no GPU, and the GL driver would only be emulated. A program with widgets names QApplication.
template <typename Test, typename Application = QGuiApplication>
int runOnPrivateDisplay(int argc, char** argv, TestSupport::PrivateXDisplay*& programDisplay) {
    TestSupport::isolateProcessEnvironment();
    TestSupport::PrivateXDisplay display;
    display.makeDefault();
    programDisplay = &display;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    Application application(argc, argv);
    Test test;
    return TestSupport::runTests(test, argc, argv);
}

// The same for a test that does not look at the display itself.
template <typename Test, typename Application = QGuiApplication>
int runOnPrivateDisplay(int argc, char** argv) {
    TestSupport::PrivateXDisplay* display = nullptr;
    return runOnPrivateDisplay<Test, Application>(argc, argv, display);
}
