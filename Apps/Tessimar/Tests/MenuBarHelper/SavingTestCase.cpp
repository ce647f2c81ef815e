#include "SavingTestCase.h"

#include "SessionFixture.h"

#include <AnalyticsKit/CrashReporter.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestServices.h>

#include <QTest>

namespace OrvoKeyboardHelper::Testing {

void SavingTestCase::initTestCase() {
    crashService.prepare();
    QVERIFY(AnalyticsKit::CrashReporter::shared().isConfigured());
}

void SavingTestCase::init() {
    ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
    ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
}

void SavingTestCase::cleanup() {
    drainEvents();
    TestSupport::CapturingLog::uninstall();
}

} // namespace OrvoKeyboardHelper::Testing
