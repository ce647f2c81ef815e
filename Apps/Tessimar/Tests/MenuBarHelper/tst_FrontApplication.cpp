#include "TestWindowProcess.h"

#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/XTestInput.h>

#include <QSignalSpy>

#include <Services/FrontApplication.h>
#include <X11/Xlib.h>

using namespace OrvoKeyboardHelper;

namespace {

// Asks the window manager to activate a window, as a task bar does (source indication 2).
void requestActivation(const QString& displayName, unsigned long window) {
    Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

// The application in front, as two programs of their own take turns, with and without a window manager.
class tst_FrontApplication : public QObject {
    Q_OBJECT

    TestSupport::PrivateXDisplay* display = nullptr;
    std::unique_ptr<TestSupport::XTestInput> user;
    std::unique_ptr<TestWindowProcess> ours;
    std::unique_ptr<TestWindowProcess> theirs;

    void bringToFront(TestWindowProcess& window, bool windowManager) {
        if (windowManager)
            requestActivation(display->name(), window.windowID());
        else
            user->setFocus(window.windowID());
    }

private Q_SLOTS:
    void initTestCase() {
        display = &TestSupport::PrivateXDisplay::forThisProgram();
        QVERIFY2(display->isRunning(), "the private X display did not start");
        user = std::make_unique<TestSupport::XTestInput>(display->name());
        // One window announces a desktop-file name, as our programs do; the other has only its class.
        ours = std::make_unique<TestWindowProcess>(TestWindowProcess::Options{
            QStringLiteral("OrvoKeyboard"), QStringLiteral("org.orvokeyboard.tests.front"),
            QStringLiteral("Ours")});
        theirs = std::make_unique<TestWindowProcess>(
            TestWindowProcess::Options{QStringLiteral("OtherEditor"), QString(), QStringLiteral("Theirs")});
        QVERIFY(ours->waitUntilReady());
        QVERIFY(theirs->waitUntilReady());
    }

    void cleanupTestCase() {
        ours.reset();
        theirs.reset();
        display->stopWindowManager();
    }

    void followsTheFocus_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }
    void followsTheFocus() {
        QFETCH(bool, windowManager);
        if (windowManager)
            QVERIFY2(display->startWindowManager(), "openbox did not start");
        else
            display->stopWindowManager();
        FrontApplication front(display->name().toLocal8Bit());
        QVERIFY(front.isConnected());
        QSignalSpy changes(&front, &FrontApplication::changed);

        struct Expected {
            TestWindowProcess* window;
            QString identity;
            QString name;
        };
        const Expected turns[] = {
            {theirs.get(), QStringLiteral("OtherEditor"), QStringLiteral("OtherEditor")},
            {ours.get(), QStringLiteral("org.orvokeyboard.tests.front"), QStringLiteral("OrvoKeyboard")},
            {theirs.get(), QStringLiteral("OtherEditor"), QStringLiteral("OtherEditor")},
        };
        // Whatever was in front when watching began, start from a known window.
        bringToFront(*ours, windowManager);
        QTRY_COMPARE_WITH_TIMEOUT(front.processIdentifier(), ours->processID(), 20000);
        QTest::qWait(int(FrontApplication::settleInterval.count()) * 2);
        changes.clear();
        for (const Expected& turn : turns) {
            bringToFront(*turn.window, windowManager);
            QTRY_COMPARE_WITH_TIMEOUT(front.processIdentifier(), turn.window->processID(), 20000);
            QCOMPARE(front.bundleIdentifier(), turn.identity);
            QCOMPARE(front.localizedName(), turn.name);
            // Focus passing through nothing on its way is no switch of its own.
            QTest::qWait(int(FrontApplication::settleInterval.count()) * 2);
            QCOMPARE(changes.size(), 1);
            changes.clear();
        }
    }

    void pointerPressesAnywhere() {
        FrontApplication front(display->name().toLocal8Bit());
        QSignalSpy presses(&front, &FrontApplication::pointerPressed);
        user->movePointer(QPoint(1200, 700));
        user->click(Button4); // the wheel is no press
        user->click(Button3);
        QTRY_COMPARE(presses.size(), 1);
        QCOMPARE(presses[0][0].toPoint(), QPoint(1200, 700));
        QCOMPARE(presses[0][1].toInt(), 3);
    }
};

ORVO_TEST_MAIN(tst_FrontApplication)
#include "tst_FrontApplication.moc"
