#include "TestWindowProcess.h"

#include <TestSupport/ManagedWindowLog.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/XTestInput.h>

#include <QSignalSpy>

#include <Platform/X11/FrontApplication.h>
#include <X11/Xlib.h>
#include <atomic>
#include <thread>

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
        if (windowManager) {
            QVERIFY2(display->startWindowManager(), "openbox did not start");
            // openbox drops a request to activate a window it does not manage yet.
            const TestSupport::ManagedWindowLog managed(display->name());
            QTRY_VERIFY_WITH_TIMEOUT(
                managed.isShown(QStringLiteral("Ours")) && managed.isShown(QStringLiteral("Theirs")), 20000);
        } else {
            display->stopWindowManager();
        }
        // Nothing in front would be reported only after an hour: focus passing through nothing on its way
        // from one window to the next must never count as a switch, however slowly the machine runs.
        FrontApplication front(display->name().toLocal8Bit(), nullptr, std::chrono::hours(1));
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
        changes.clear();
        for (const Expected& turn : turns) {
            bringToFront(*turn.window, windowManager);
            QTRY_COMPARE_WITH_TIMEOUT(front.processIdentifier(), turn.window->processID(), 20000);
            QCOMPARE(front.bundleIdentifier(), turn.identity);
            QCOMPARE(front.localizedName(), turn.name);
            QCOMPARE(changes.size(), 1);
            changes.clear();
        }
    }

    // Focus moving on while the watcher reads the last window's properties: the events that arrive with
    // those replies are read too, so the watcher ends on the window the focus ended on.
    void followsABurstOfSwitches() {
        display->stopWindowManager();
        FrontApplication front(display->name().toLocal8Bit());
        for (int burst = 0; burst < 10; ++burst) {
            TestWindowProcess* const last = (burst % 2 ? ours : theirs).get();
            TestWindowProcess* const other = (burst % 2 ? theirs : ours).get();
            // From another thread, while this one's event loop reads the switches as they come.
            std::atomic<bool> switched{false};
            std::thread switching(
                [&switched, name = display->name(), first = other->windowID(), final = last->windowID()] {
                    TestSupport::XTestInput user(name);
                    for (int i = 0; i < 50; ++i)
                        user.setFocus(i % 2 ? final : first);
                    switched = true;
                });
            const bool finished = QTest::qWaitFor([&] { return switched.load(); }, 60000);
            switching.join();
            QVERIFY(finished);
            QTRY_COMPARE_WITH_TIMEOUT(front.processIdentifier(), last->processID(), 20000);
        }
    }

    // Nothing in front counts once it has lasted the settle interval.
    void reportsNothingInFrontOnceItLasts() {
        display->stopWindowManager();
        user->setFocus(ours->windowID());
        FrontApplication front(display->name().toLocal8Bit());
        QTRY_COMPARE_WITH_TIMEOUT(front.processIdentifier(), ours->processID(), 20000);
        QSignalSpy changes(&front, &FrontApplication::changed);
        user->setFocus(None);
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 20000);
        QCOMPARE(front.processIdentifier(), 0);
        QCOMPARE(front.bundleIdentifier(), QString());
        QCOMPARE(front.windowID(), 0UL);
    }

    void pointerPressesAnywhere() {
        FrontApplication front(display->name().toLocal8Bit());
        QSignalSpy presses(&front, &FrontApplication::pointerPressed);
        user->movePointer(QPoint(1200, 700));
        user->click(Button4); // the wheel is no press
        user->click(Button3);
        QTRY_COMPARE_WITH_TIMEOUT(presses.size(), 1, 20000);
        QCOMPARE(presses[0][0].toPoint(), QPoint(1200, 700));
        QCOMPARE(presses[0][1].toInt(), 3);
    }
};

ORVO_TEST_MAIN(tst_FrontApplication)
#include "tst_FrontApplication.moc"
