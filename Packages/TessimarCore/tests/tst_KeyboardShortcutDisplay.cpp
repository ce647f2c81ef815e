#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;
using M = KeyModifiers;
using S = KeyboardShortcut;

Q_DECLARE_METATYPE(TessimarCore::KeyboardShortcut)

// The main program's display text of a shortcut and the key names behind it, beside the helper's key-cap
// texts that share the names they agree on.
class tst_KeyboardShortcutDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayString_data() {
        QTest::addColumn<S>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::addRow("Control with Option") << S::ctrlOption() << QStringLiteral("⌃ ⌥");
        QTest::addRow("Fn with Space names Right Ctrl") << S::fnSpace() << QStringLiteral("Right Ctrl Space");
        QTest::addRow("Fn with Shift puts Right Ctrl after the modifiers")
            << S::fnShift() << QStringLiteral("⇧ Right Ctrl");
        QTest::addRow("Fn alone") << S::fn() << QStringLiteral("Right Ctrl");
        QTest::addRow("left Command with K")
            << S{40, M::command() | M::leftCommand()} << QStringLiteral("⌘L K");
        QTest::addRow("a side bit alone still shows its side")
            << S{40, M::leftCommand()} << QStringLiteral("⌘L K");
        QTest::addRow("every side, in the order of the modifiers")
            << S{std::nullopt, M::control() | M::leftControl() | M::rightControl() | M::option() |
                                   M::leftOption() | M::rightOption() | M::shift() | M::command() |
                                   M::leftCommand() | M::rightCommand()}
            << QStringLiteral("⌃L ⌃R ⌥L ⌥R ⇧ ⌘L ⌘R");
        QTest::addRow("Left Control and Left Alt with K, as the helper reports them")
            << S{40, M::control() | M::leftControl() | M::option() | M::leftOption()}
            << QStringLiteral("⌃L ⌥L K");
        QTest::addRow("Caps Lock is never shown")
            << S{12, M::command() | M::shift() | M::capsLock()} << QStringLiteral("⇧ ⌘ Q");
        QTest::addRow("Caps Lock alone shows nothing") << S{std::nullopt, M::capsLock()} << QString();
        QTest::addRow("no key and no modifier is empty") << S{} << QString();
        QTest::addRow("Escape alone") << S::escape() << QStringLiteral("Escape");
        QTest::addRow("an unnamed key below the arrows") << S{10, M::command()} << QStringLiteral("⌘ Key 10");
        QTest::addRow("a code from 127 up") << S{127, {}} << QStringLiteral("Key 127");
        QTest::addRow("F5 with Option") << S{96, M::option()} << QStringLiteral("⌥ F5");
    }
    void displayString() {
        QFETCH(S, shortcut);
        QFETCH(QString, text);
        QCOMPARE(shortcut.displayString(), text);
    }

    void modifiersDisplayString() {
        QCOMPARE(S::modifiersDisplayString(M::control() | M::leftControl() | M::fn()),
                 QStringLiteral("⌃L Right Ctrl"));
        QCOMPARE(S::modifiersDisplayString({}), QString());
    }

    // Each group of the key-name table; the two texts differ only for the named keys and the fallback.
    void keyNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("keyCap");
        QTest::addRow("a letter") << 0 << "A"
                                  << "A";
        QTest::addRow("the last letter") << 46 << "M"
                                         << "M";
        QTest::addRow("a digit out of order") << 22 << "6"
                                              << "6";
        QTest::addRow("a backslash") << 42 << "\\"
                                     << "\\";
        QTest::addRow("a grave accent") << 50 << "`"
                                        << "`";
        QTest::addRow("Return") << 36 << "Return"
                                << "return";
        QTest::addRow("Space") << 49 << "Space"
                               << "space";
        QTest::addRow("Escape") << 53 << "Escape"
                                << "esc";
        QTest::addRow("Page Down") << 121 << "Page Down"
                                   << "page down";
        QTest::addRow("forward delete") << 117 << "⌦"
                                        << "⌦";
        QTest::addRow("the up arrow") << 126 << "↑"
                                      << "↑";
        QTest::addRow("F1") << 122 << "F1"
                            << "F1";
        QTest::addRow("F17") << 64 << "F17"
                             << "F17";
        QTest::addRow("F20") << 90 << "F20"
                             << "F20";
        QTest::addRow("an unlisted code") << 10 << "Key 10"
                                          << "key 10";
        QTest::addRow("Keypad Enter is unlisted") << 52 << "Key 52"
                                                  << "key 52";
        QTest::addRow("a modifier key's own code") << 58 << "Key 58"
                                                   << "key 58";
        QTest::addRow("an unlisted code between the function keys") << 65 << "Key 65"
                                                                    << "key 65";
        QTest::addRow("the highest code") << 65535 << "Key 65535"
                                          << "key 65535";
    }
    void keyNames() {
        QFETCH(int, code);
        QFETCH(QString, display);
        QFETCH(QString, keyCap);
        QCOMPARE(S::displayKeyName(quint16(code)), display);
        QCOMPARE(S::keyCapName(quint16(code)), keyCap);
    }
};

ORVO_TEST_MAIN(tst_KeyboardShortcutDisplay)
#include "tst_KeyboardShortcutDisplay.moc"
