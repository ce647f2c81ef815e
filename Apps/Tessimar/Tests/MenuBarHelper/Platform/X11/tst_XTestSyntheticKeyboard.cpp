#include <TestSupport/Await.h>
#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/XTestInput.h>

#include <QScopeGuard>
#include <QTest>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <memory>
#include <optional>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TestSupport::FieldsWindowProcess;
using Toolkit = FieldsWindowProcess::Toolkit;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

// Whether Caps Lock is on, as the display's keyboard says.
bool capsLockIsOn() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    XCloseDisplay(display);
    return (state.locked_mods & LockMask) != 0;
}

} // namespace

Q_DECLARE_METATYPE(Toolkit)

// Typing into fields of other processes, built on Qt, GTK 3 and GTK 4, on a display of the test's own with
// a window manager, while the user holds Shift or has Caps Lock on, or turns it on while the text goes in:
// each toolkit reads the keys through its own keyboard map, and every character arrives as it was given.
class tst_XTestSyntheticKeyboard : public QObject {
    Q_OBJECT

    // The window of the toolkit the row names, the only one on the display: a window manager gives the
    // focus to a window as it appears.
    std::optional<Toolkit> toolkitShown;
    std::unique_ptr<FieldsWindowProcess> window;
    std::unique_ptr<XTestSyntheticKeyboard> keyboard;

    bool show(Toolkit toolkit) {
        if (toolkitShown == toolkit)
            return true;
        window.reset();
        toolkitShown = toolkit;
        window = std::make_unique<FieldsWindowProcess>(toolkit);
        return window->waitUntilReady() &&
               QTest::qWaitFor(
                   [this] { return FrontApplication::shared().processIdentifier() == window->processID(); },
                   30000);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(programDisplay && programDisplay->startWindowManager());
        keyboard = std::make_unique<XTestSyntheticKeyboard>();
        QVERIFY(keyboard->isConnected());
    }

    void cleanupTestCase() {
        keyboard.reset();
        window.reset();
    }

    void typedTextDoesNotFollowTheUsersModifiers_data() {
        QTest::addColumn<Toolkit>("toolkit");
        QTest::addColumn<QString>("situation");
        const std::pair<Toolkit, const char*> toolkits[] = {
            {Toolkit::qt, "Qt"}, {Toolkit::gtk, "GTK 3"}, {Toolkit::gtk4, "GTK 4"}};
        for (const auto& [toolkit, name] : toolkits) {
            for (const char* situation : {"Shift held", "Caps Lock on", "Shift held with Caps Lock on",
                                          "Caps Lock turned on while typing"})
                QTest::addRow("%s, %s", name, situation) << toolkit << QString::fromLatin1(situation);
        }
    }

    void typedTextDoesNotFollowTheUsersModifiers() {
        QFETCH(Toolkit, toolkit);
        QFETCH(QString, situation);
        QVERIFY(show(toolkit));
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QString()));

        TestSupport::XTestInput user;
        const bool shift = situation.startsWith(QLatin1String("Shift"));
        const bool capsLock = situation.contains(QLatin1String("Caps Lock on"));
        const auto letGo = qScopeGuard([&] {
            user.release(XK_Shift_R);
            if (capsLockIsOn())
                user.tap(XK_Caps_Lock);
            keyboard->restoreKeyboardMap();
        });
        if (shift)
            user.press(XK_Shift_R);
        if (capsLock)
            user.tap(XK_Caps_Lock);
        QTRY_COMPARE(capsLockIsOn(), capsLock);

        const QString text = QString::fromUtf16(u"Hello, World! 42 a_b=c; grüße ÄÖ ωΩ (x) ?");
        QCoro::Task<bool> typing = keyboard->typeText(text, 5ms);
        if (situation == QLatin1String("Caps Lock turned on while typing")) {
            QTRY_VERIFY(window->text("single").size() >= 8);
            user.tap(XK_Caps_Lock);
            QTRY_VERIFY(capsLockIsOn());
        }
        QVERIFY(TestSupport::await(std::move(typing)));
        QTRY_COMPARE_WITH_TIMEOUT(window->text("single"), text, 10000);
    }
};

// Keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_XTestSyntheticKeyboard>(argc, argv, programDisplay);
}

#include "tst_XTestSyntheticKeyboard.moc"
