#pragma once

#include <QString>
#include <QTest>

namespace TestSupport {

// The real services the test harness (Tests/Support/with-test-services) starts for a test run.
enum class Service { SessionBus, SecretService, PulseAudio, XDisplay, AccessibilityBus };

// True when the service is up for this process.
bool serviceAvailable(Service service);

// True when the run asks for every service (scripts/test and CI): a missing one fails the test.
bool servicesRequired();

QString missingServiceMessage(Service service);

// Gives the test process its own HOME and XDG folders (below the harness scratch folder when there
// is one), so programs that run in parallel never share settings or stores. The runtime folder,
// which holds the service sockets, stays shared.
void isolateProcessEnvironment();

// Points this program's runtime folder at one of its own, for a test that looks at what the program
// leaves in its private temporary folder (a folder of the runtime folder): another program's files last
// there as long as its operation runs, seconds on a loaded machine. Children started afterwards share it.
void useRuntimeFolderOfThisProgram();

// A folder under the test's own TMPDIR; removed with the process.
QString scratchPath(const QString& name);

} // namespace TestSupport

// Fails (under scripts/test) or skips (a plain local run) when a service the test needs is not up.
#define ORVO_REQUIRE_SERVICE(service)                                                                        \
    do {                                                                                                     \
        if (!TestSupport::serviceAvailable(service)) {                                                       \
            const QByteArray orvoMessage = TestSupport::missingServiceMessage(service).toUtf8();             \
            if (TestSupport::servicesRequired())                                                             \
                QFAIL(orvoMessage.constData());                                                              \
            QSKIP(orvoMessage.constData());                                                                  \
        }                                                                                                    \
    } while (false)
