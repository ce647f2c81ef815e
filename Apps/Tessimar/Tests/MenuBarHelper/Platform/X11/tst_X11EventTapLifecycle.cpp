#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>

#include <Platform/X11/X11EventTapInputSource.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using TestSupport::PrivateXDisplay;

namespace {

// A display number of this program's own: servers that choose theirs take the lowest free ones, far
// below.
int freeDisplayNumber(int which) {
    return 2000 + int(QCoreApplication::applicationPid() % 10000) * 3 + which;
}

QByteArray displayName(int number) {
    return QByteArray(":") + QByteArray::number(number);
}

} // namespace

// The event tap without a display that offers what it needs, and when its display goes away: it waits,
// polling every 2 s, and starts by itself once the display is there.
class tst_X11EventTapLifecycle : public QObject {
    Q_OBJECT

    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void init() { log = TestSupport::CapturingLog::install(); }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        log.reset();
    }

    void startsOnceTheDisplayComesAndAgainAfterItWent() {
        const int number = freeDisplayNumber(0);
        X11EventTapInputSource source(displayName(number));
        source.start();
        QVERIFY(!source.isActive());
        QVERIFY(source.isPollingForPermission());
        QCOMPARE(log->count(QStringLiteral(
                     "Input monitoring not available (XInput 2.2 and XTEST), starting permission polling")),
                 1);
        source.start();
        QVERIFY(source.isPollingForPermission());

        auto display = std::make_unique<PrivateXDisplay>(number);
        QVERIFY2(display->isRunning(), "the private X display did not start");
        QTRY_VERIFY_WITH_TIMEOUT(source.isActive(), 20000);
        QVERIFY(!source.isPollingForPermission());

        // The server goes as in a crash: the program lives on and waits for a display again.
        display->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!source.isActive(), 20000);
        QVERIFY(source.isPollingForPermission());
        QCOMPARE(log->count(QStringLiteral("X11 event tap lost its display, starting permission polling")),
                 1);
        display = std::make_unique<PrivateXDisplay>(number);
        QVERIFY2(display->isRunning(), "the private X display did not start again");
        QTRY_VERIFY_WITH_TIMEOUT(source.isActive(), 20000);
        source.stop();
        QVERIFY(!source.isActive());
    }

    void stopWhilePollingStartsNothingLater() {
        const int number = freeDisplayNumber(1);
        X11EventTapInputSource source(displayName(number));
        source.start();
        QVERIFY(source.isPollingForPermission());
        source.stop();
        QVERIFY(!source.isPollingForPermission());
        const PrivateXDisplay display(number);
        QVERIFY2(display.isRunning(), "the private X display did not start");
        // Longer than a polling tick.
        QTest::qWait(int(X11EventTapInputSource::permissionPollInterval.count()) * 2);
        QVERIFY(!source.isActive());
    }

    void waylandSessionIsToldOnce() {
        qputenv("XDG_SESSION_TYPE", "wayland");
        const PrivateXDisplay display;
        QVERIFY2(display.isRunning(), "the private X display did not start");
        for (int i = 0; i < 2; ++i) {
            X11EventTapInputSource source(display.name().toLocal8Bit());
            source.start();
            // A loaded server may turn a connection away for a moment; the source then polls.
            QTRY_VERIFY_WITH_TIMEOUT(source.isActive(), 20000);
        }
        qunsetenv("XDG_SESSION_TYPE");
        QCOMPARE(log->count(QStringLiteral("Wayland session: only the keys of X11 applications are seen")),
                 1);
    }
};

ORVO_TEST_MAIN(tst_X11EventTapLifecycle)
#include "tst_X11EventTapLifecycle.moc"
