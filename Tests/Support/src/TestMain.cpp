#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QEvent>

namespace TestSupport {

int runTests(QObject& testObject, int argc, char** argv) {
    const int result = QTest::qExec(&testObject, argc, argv);
    // What a delivered event resumes may queue more; a few rounds settle the chains tests leave.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}

} // namespace TestSupport
