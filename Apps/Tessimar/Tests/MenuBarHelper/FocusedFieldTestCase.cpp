#include "FocusedFieldTestCase.h"

#include <QTest>

namespace OrvoKeyboardHelper::Testing {

void FocusedFieldTestCase::initTestCase() {
    log = TestSupport::CapturingLog::install();
    fields = std::make_unique<FocusedFieldParts>();
    QVERIFY2(fields->waitUntilReady(), "the fields window, the keyboard or accessibility is not there");
}

void FocusedFieldTestCase::cleanupTestCase() {
    session.reset();
    fields.reset();
    TestSupport::CapturingLog::uninstall();
}

} // namespace OrvoKeyboardHelper::Testing
