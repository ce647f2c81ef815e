#pragma once

#include "SavingFixture.h"

#include <QObject>

namespace OrvoKeyboardHelper::Testing {

// The start and end of every function of a test program that saves history records: the crash
// reporter sends to a stand-in once per program, each function needs the session bus and the keyring,
// and a destroyed session's cancelled tasks end before the next function starts. Qt Test runs these
// slots for the program's class that derives from it.
class SavingTestCase : public QObject {
    Q_OBJECT

protected:
    // Where the crash reporter sends its reports.
    SavingCrashService crashService;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
};

} // namespace OrvoKeyboardHelper::Testing
