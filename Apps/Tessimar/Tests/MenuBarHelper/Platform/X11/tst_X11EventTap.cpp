#include "TestWindowProcess.h"
#include "X11TapHarness.h"

#include <TestSupport/TestMain.h>

#include <QElapsedTimer>

#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <thread>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;

namespace {

constexpr int escapeKey = 0x01000000; // Qt::Key_Escape, as the window reports it

ShortcutConfiguration withBlockedKey(quint16 keyCode) {
    ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
    configuration.blockedKeyCodes.insert(keyCode);
    return configuration;
}

} // namespace

// The X11 event tap on the test's own display, with a real Qt text field in a program of its own in
// front and XTest as the user.
class tst_X11EventTap : public QObject {
    Q_OBJECT

    std::unique_ptr<X11TapHarness> tap;
    std::unique_ptr<TestWindowProcess> window;

private Q_SLOTS:
    void initTestCase() {
        tap = std::make_unique<X11TapHarness>();
        QVERIFY2(tap->display.isRunning(), "the private X display did not start");
        QVERIFY(tap->isReady());
        window = std::make_unique<TestWindowProcess>(TestWindowProcess::Options{});
        QVERIFY(window->waitUntilReady());
        tap->user.setFocus(window->windowID());
        QVERIFY(window->activate());
    }

    void cleanupTestCase() {
        window.reset();
        tap.reset();
    }

    void init() {
        QVERIFY(tap->configure(ShortcutConfiguration::defaultConfiguration()));
        QVERIFY(tap->setCancelTarget(false));
        QVERIFY(tap->settle(window.get()));
        QVERIFY(window->clear());
        window->clearEvents();
        tap->takeDecisions();
        tap->recorder->takeCalls();
        tap->recorder->takeNotifications();
    }

    void whatReachesTheField_data() {
        QTest::addColumn<int>("blockedKey");
        QTest::addColumn<bool>("cancelTarget");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("escapeArrives");
        QTest::addColumn<QStringList>("calls");
        const int standard = -1;
        QTest::newRow("Right Ctrl held")
            << standard << false << QStringList{"press Control_R", "release Control_R"} << QString() << false
            << QStringList{"modifierDown(Right Ctrl)", "fnKeyDown", "modifierUp(Right Ctrl)", "fnKeyUp"};
        QTest::newRow("Right Ctrl+Space")
            << standard << false << QStringList{"press Control_R", "tap space", "release Control_R"}
            << QString() << false
            << QStringList{"modifierDown(Right Ctrl)", "fnKeyDown",
                           "handsFreeStart(Right Ctrl+key(49), normal)"};
        QTest::newRow("plain Space") << standard << false << QStringList{"tap space"} << QStringLiteral(" ")
                                     << false << QStringList{};
        QTest::newRow("Escape with a cancel target")
            << standard << true << QStringList{"tap Escape"} << QString() << false << QStringList{"cancel"};
        QTest::newRow("Escape without one")
            << standard << false << QStringList{"tap Escape"} << QString() << true << QStringList{};
        QTest::newRow("a blocked key") << 11 << false << QStringList{"tap a", "tap b", "tap c"}
                                       << QStringLiteral("ac") << false << QStringList{};
        QTest::newRow("a blocked key with Shift")
            << 11 << false << QStringList{"press Shift_L", "tap b", "release Shift_L"} << QString() << false
            << QStringList{};
    }
    void whatReachesTheField() {
        QFETCH(int, blockedKey);
        QFETCH(bool, cancelTarget);
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        QFETCH(bool, escapeArrives);
        QFETCH(QStringList, calls);
        QVERIFY(tap->configure(blockedKey < 0 ? ShortcutConfiguration::defaultConfiguration()
                                              : withBlockedKey(quint16(blockedKey))));
        QVERIFY(tap->setCancelTarget(cancelTarget));
        tap->play(keys);
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(window->text(), text);
        QCOMPARE(window->events().contains(QStringLiteral("key %1").arg(escapeKey)), escapeArrives);
        QCOMPARE(tap->recorder->takeCalls(), calls);
    }

    void typedTextArrivesIntactAndInOrder() {
        QString text;
        const QString alphabet = QStringLiteral("The quick brown fox, 0123456789; jumps over THE lazy dog! ");
        while (text.size() < 500)
            text += alphabet;
        text.truncate(500);
        QVERIFY(tap->user.type(text));
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(window->text(), text);
        QVERIFY(tap->recorder->takeCalls().isEmpty());
        // Every press and release reached the processor once.
        const auto decisions = tap->takeDecisions();
        const auto keyDowns = std::count_if(decisions.begin(), decisions.end(), [](const auto& decision) {
            return decision.event.eventType == KeyboardEventType::keyDown;
        });
        QCOMPARE(keyDowns, qsizetype(500));
    }

    // The user's Control of a paste is ours: the program's own keys, marked as such, never start a
    // dictation, even with the backup shortcut Control+Alt on and the user holding Alt.
    void ownSyntheticKeysAreNotTheUsers_data() {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("marked") << true << QStringList{};
        QTest::newRow("not marked") << false << QStringList{"modifierDown(^⌥)", "modifierUp(^⌥)"};
    }
    void ownSyntheticKeysAreNotTheUsers() {
        QFETCH(bool, marked);
        QFETCH(QStringList, calls);
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.enableBackupShortcuts = true;
        QVERIFY(tap->configure(configuration));
        window->clearEvents();
        tap->user.press(XK_Alt_L);
        // The program's paste, on a connection of its own; the user lets Alt go right after it.
        X11Connection program(tap->display.name().toLocal8Bit());
        auto key = [&program](KeySym keysym, bool pressed) {
            XTestFakeKeyEvent(program.display(), XKeysymToKeycode(program.display(), keysym), pressed,
                              CurrentTime);
        };
        if (marked)
            SyntheticKeySpans::shared().begin(program);
        key(XK_Control_L, true);
        key(XK_v, true);
        key(XK_v, false);
        key(XK_Control_L, false);
        if (marked)
            SyntheticKeySpans::shared().end(program);
        XSync(program.display(), False);
        tap->user.release(XK_Alt_L);
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(tap->recorder->takeCalls(), calls);
        // The user's own Alt counted throughout: held, then released.
        tap->user.press(XK_Control_L);
        tap->user.release(XK_Control_L);
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(tap->recorder->takeCalls(), QStringList{});
    }

    // The tap answers on its own thread: with the main thread stuck, a grabbed key passes or is
    // swallowed at once, and the keys after it flow. A bare X client of its own, focused, sees them.
    void grabbedKeysAreAnsweredWhileTheMainThreadIsBusy() {
        struct Seen {
            std::atomic<bool> replayedSpace{false};
            std::atomic<bool> swallowedSpace{false};
            std::atomic<bool> letterAfter{false};
            std::atomic<bool> done{false};
            std::atomic<qint64> replayMicroseconds{0};
        } seen;
        const QString displayName = tap->display.name();
        std::thread other([&seen, displayName] {
            Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
            const Window window =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
            XSelectInput(display, window, KeyPressMask);
            XMapWindow(display, window);
            XSync(display, False);
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            TestSupport::XTestInput user(displayName);
            auto waitForKey = [&](KeySym wanted, int milliseconds) {
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < milliseconds) {
                    while (XPending(display)) {
                        XEvent event;
                        XNextEvent(display, &event);
                        if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == wanted)
                            return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return false;
            };
            QElapsedTimer replay;
            // Left Control + Space is grabbed (Right Control's modifier) and let through.
            user.press(XK_Control_L);
            replay.start();
            user.press(XK_space);
            seen.replayedSpace = waitForKey(XK_space, 1500);
            seen.replayMicroseconds = replay.nsecsElapsed() / 1000;
            user.release(XK_space);
            user.release(XK_Control_L);
            // Right Control + Space is swallowed; the letter after it flows.
            user.press(XK_Control_R);
            user.tap(XK_space);
            user.release(XK_Control_R);
            user.tap(XK_a);
            seen.letterAfter = waitForKey(XK_a, 1500);
            seen.swallowedSpace = waitForKey(XK_space, 100);
            seen.done = true;
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        });
        // The test hook: the main thread does nothing for up to 2 s.
        QElapsedTimer blocked;
        blocked.start();
        while (!seen.done && blocked.elapsed() < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool doneWhileBlocked = seen.done;
        other.join();
        qInfo("a replayed grabbed key reached its window %lld us after it was sent",
              static_cast<long long>(seen.replayMicroseconds.load()));
        QVERIFY(doneWhileBlocked);
        QVERIFY(seen.replayedSpace);
        QVERIFY(seen.letterAfter);
        QVERIFY(!seen.swallowedSpace);
        // The intents of it all arrive once the main thread runs again.
        QTRY_VERIFY(
            tap->recorder->calls.contains(QStringLiteral("handsFreeStart(Right Ctrl+key(49), normal)")));
        tap->user.setFocus(window->windowID());
        QVERIFY(window->activate());
    }

    // A middle-button press the tap takes keeps its drags and release, even when the handling is
    // switched off while the button is down; other buttons, and the middle button with the handling off,
    // reach the widget.
    void middleButton() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.middleMouseHandsFreeEnabled = true;
        QVERIFY(tap->configure(configuration));
        const QPoint center = window->pad().center();
        tap->user.movePointer(center);
        auto sentinel = [this] {
            tap->user.click(Button1);
            return QTest::qWaitFor([this] { return window->events().contains(QStringLiteral("release 1")); },
                                   30000);
        };
        QVERIFY(sentinel());
        window->clearEvents();

        tap->user.pressButton(Button2);
        tap->user.movePointer(center + QPoint(20, 10));
        tap->user.releaseButton(Button2);
        QVERIFY(sentinel());
        QCOMPARE(window->events(), (QStringList{"press 1", "release 1"}));
        QTRY_COMPARE(tap->recorder->calls, QStringList{"middleMouseToggle"});
        tap->recorder->takeCalls();
        window->clearEvents();

        // Once the tap has taken the press, the handling goes off; the press keeps its drags and release.
        tap->user.pressButton(Button2);
        QTRY_COMPARE(tap->recorder->calls, QStringList{"middleMouseToggle"});
        tap->recorder->takeCalls();
        configuration.middleMouseHandsFreeEnabled = false;
        QVERIFY(tap->configure(configuration));
        tap->user.movePointer(center);
        tap->user.releaseButton(Button2);
        QVERIFY(sentinel());
        QCOMPARE(window->events(), (QStringList{"press 1", "release 1"}));
        window->clearEvents();

        tap->user.click(Button2);
        tap->user.click(Button3);
        QVERIFY(sentinel());
        QCOMPARE(window->events(),
                 (QStringList{"press 4", "release 4", "press 2", "release 2", "press 1", "release 1"}));
        window->clearEvents();

        // The middle button toggles hands-free recording: with hands-free off it is left alone.
        configuration.middleMouseHandsFreeEnabled = true;
        configuration.handsFreeEnabled = false;
        QVERIFY(tap->configure(configuration));
        tap->user.click(Button2);
        QVERIFY(sentinel());
        QCOMPARE(window->events(), (QStringList{"press 4", "release 4", "press 1", "release 1"}));
        QVERIFY(tap->recorder->takeCalls().isEmpty());
    }

    // The blocked key moves with its symbol when the keyboard map changes: the key that now types "b" is
    // grabbed, the one that typed it before is free.
    void grabsFollowAKeymapChange() {
        QVERIFY(tap->configure(withBlockedKey(11)));
        Display* display = XOpenDisplay(tap->display.name().toLocal8Bit().constData());
        const KeyCode bKey = XKeysymToKeycode(display, XK_b);
        const KeyCode qKey = XKeysymToKeycode(display, XK_q);
        auto map = [display](KeyCode key, KeySym lower, KeySym upper) {
            KeySym symbols[2] = {lower, upper};
            XChangeKeyboardMapping(display, key, 2, symbols, 1);
        };
        auto type = [display](KeyCode key) {
            XTestFakeKeyEvent(display, key, True, CurrentTime);
            XTestFakeKeyEvent(display, key, False, CurrentTime);
            XSync(display, False);
        };
        map(bKey, XK_q, XK_Q);
        map(qKey, XK_b, XK_B);
        XSync(display, False);
        // The tap reads the new map before the keys typed after it.
        QVERIFY(tap->settle(window.get()));
        type(qKey);
        type(bKey);
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(window->text(), QStringLiteral("q"));
        map(bKey, XK_b, XK_B);
        map(qKey, XK_q, XK_Q);
        XSync(display, False);
        XCloseDisplay(display);
        QVERIFY(tap->settle(window.get()));
    }

    void stopReleasesEveryGrab() {
        QVERIFY(tap->configure(withBlockedKey(11)));
        tap->coordinator->stop();
        QVERIFY(!tap->source->isActive());
        tap->user.tap(XK_b);
        tap->user.tap(XK_period);
        QTRY_COMPARE(window->text(), QStringLiteral("b."));
        tap->coordinator->start();
        QVERIFY(tap->isReady());
    }
};

ORVO_TEST_MAIN(tst_X11EventTap)
#include "tst_X11EventTap.moc"
