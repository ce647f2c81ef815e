#pragma once

#include <TestSupport/TestServices.h>

#include <QTest>

namespace TestSupport {

// Runs the test object, then delivers what its tests left queued on the main thread's event loop. A
// coroutine whose resumption was still queued when the program ended would otherwise stay suspended
// for good, and LeakSanitizer would report its frames at exit, depending on how fast the last test
// happened to run.
int runTests(QObject& testObject, int argc, char** argv);

} // namespace TestSupport

// QTEST_MAIN, with an isolated HOME and XDG folders for each test program.
#define ORVO_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char* argv[]) {                                                                       \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        TestSupport::isolateProcessEnvironment();                                                            \
        QTEST_MAIN_SETUP()                                                                                   \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return TestSupport::runTests(tc, argc, argv);                                                        \
    }
