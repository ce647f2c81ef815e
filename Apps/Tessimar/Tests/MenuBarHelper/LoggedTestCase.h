#pragma once

#include <TestSupport/CapturingLog.h>

#include <QObject>

#include <memory>

namespace OrvoKeyboardHelper::Testing {

// A test program whose functions each read what the helper logged during them: the log is captured
// from the start of each function, and after it a destroyed session's cancelled tasks end before the
// capture stops. Qt Test runs these slots for the program's class that derives from it.
class LoggedTestCase : public QObject {
    Q_OBJECT

protected:
    std::shared_ptr<TestSupport::CapturingLog> m_log;

private Q_SLOTS:
    void init();
    void cleanup();
};

} // namespace OrvoKeyboardHelper::Testing
