#pragma once

#include <TestSupport/TestServices.h>

#include <QTest>

// QTEST_MAIN, with an isolated HOME and XDG folders for each test program.
#define ORVO_TEST_MAIN(TestObject)                                                                           \
    QTEST_MAIN_WRAPPER(TestObject, TestSupport::isolateProcessEnvironment(); QTEST_MAIN_SETUP())
