#include "LoggedTestCase.h"

#include "SessionFixture.h"

namespace OrvoKeyboardHelper::Testing {

void LoggedTestCase::init() {
    m_log = TestSupport::CapturingLog::install();
}

void LoggedTestCase::cleanup() {
    drainEvents();
    TestSupport::CapturingLog::uninstall();
    m_log.reset();
}

} // namespace OrvoKeyboardHelper::Testing
