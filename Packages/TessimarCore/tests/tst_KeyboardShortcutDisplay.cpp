#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QTest>

using namespace TessimarCore;
using M = KeyModifiers;
using S = KeyboardShortcut;

Q_DECLARE_METATYPE(TessimarCore::KeyboardShortcut)

// How a shortcut reads on screen: the Linux desktop's key names, one form on the key caps and in the
// display text ("Right Alt + Shift"), never another platform's symbols.
class tst_KeyboardShortcutDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayString_data() {
        QTest::addColumn<S>("shortcut");
        QTest::addColumn<QString>("text");
        // Each modifier, without a side.
        QTest::addRow("Ctrl") << S{std::nullopt, M::control()} << "Ctrl";
        QTest::addRow("Alt") << S{std::nullopt, M::option()} << "Alt";
        QTest::addRow("Shift") << S{std::nullopt, M::shift()} << "Shift";
        QTest::addRow("Super") << S{std::nullopt, M::command()} << "Super";
        QTest::addRow("Fn is Right Ctrl") << S::fn() << "Right Ctrl";
        // Each side.
        QTest::addRow("Left Ctrl") << S{std::nullopt, M::control() | M::leftControl()} << "Left Ctrl";
        QTest::addRow("Right Ctrl") << S{std::nullopt, M::control() | M::rightControl()} << "Right Ctrl";
        QTest::addRow("Left Alt") << S{std::nullopt, M::option() | M::leftOption()} << "Left Alt";
        QTest::addRow("Right Alt") << S{std::nullopt, M::option() | M::rightOption()} << "Right Alt";
        QTest::addRow("Left Super") << S{std::nullopt, M::command() | M::leftCommand()} << "Left Super";
        QTest::addRow("Right Super") << S{std::nullopt, M::command() | M::rightCommand()} << "Right Super";
        QTest::addRow("a side bit alone still names its side") << S{40, M::leftCommand()} << "Left Super + K";
        QTest::addRow("Fn and Right Ctrl together name it once")
            << S{std::nullopt, M::fn() | M::control() | M::rightControl()} << "Right Ctrl";
        // Chords.
        QTest::addRow("Right Alt with Right Shift (Shift has no side)")
            << S{std::nullopt, M::option() | M::rightOption() | M::shift()} << "Right Alt + Shift";
        QTest::addRow("the translation default") << S::fnShift() << "Right Ctrl + Shift";
        QTest::addRow("the hands-free default") << S::fnSpace() << "Right Ctrl + Space";
        QTest::addRow("Ctrl with Alt") << S::ctrlOption() << "Ctrl + Alt";
        QTest::addRow("Ctrl with Left Alt") << S::ctrlLeftOption() << "Ctrl + Left Alt";
        QTest::addRow("Left Ctrl and Left Alt with K, as the helper reports them")
            << S{40, M::control() | M::leftControl() | M::option() | M::leftOption()}
            << "Left Ctrl + Left Alt + K";
        QTest::addRow("Left Ctrl with Right Ctrl")
            << S{std::nullopt, M::control() | M::leftControl() | M::fn()} << "Left Ctrl + Right Ctrl";
        QTest::addRow("every modifier and side, in the desktop's order")
            << S{std::nullopt, M::control() | M::leftControl() | M::rightControl() | M::option() |
                                   M::leftOption() | M::rightOption() | M::shift() | M::command() |
                                   M::leftCommand() | M::rightCommand()}
            << "Left Ctrl + Right Ctrl + Left Alt + Right Alt + Shift + Left Super + Right Super";
        QTest::addRow("Ctrl, Alt and T") << S{17, M::control() | M::option()} << "Ctrl + Alt + T";
        QTest::addRow("Caps Lock is never shown")
            << S{12, M::command() | M::shift() | M::capsLock()} << "Shift + Super + Q";
        QTest::addRow("Caps Lock alone shows nothing") << S{std::nullopt, M::capsLock()} << "";
        QTest::addRow("no key and no modifier is empty") << S{} << "";
        QTest::addRow("Escape alone") << S::escape() << "Esc";
        QTest::addRow("F5 with Alt") << S{96, M::option()} << "Alt + F5";
        QTest::addRow("Print alone") << S{108, {}} << "Print";
        QTest::addRow("an unnamed key") << S{10, M::command()} << "Super + Key 10";
        QTest::addRow("a code from 127 up") << S{127, {}} << "Key 127";
    }
    void displayString() {
        QFETCH(S, shortcut);
        QFETCH(QString, text);
        QCOMPARE(shortcut.displayString(), text);
        // The key caps are the same names, one to a cap.
        QCOMPARE(shortcut.keyCapLabels(), text.isEmpty() ? QStringList() : text.split(QStringLiteral(" + ")));
        for (const QChar symbol : QStringView(u"⌃⌥⇧⌘⇪"))
            QVERIFY(!shortcut.displayString().contains(symbol));
    }

    // The recorder's text of the modifiers held so far.
    void modifiersDisplayString_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addRow("Left Ctrl and Right Ctrl held")
            << int((M::control() | M::leftControl() | M::fn()).rawValue) << "Left Ctrl + Right Ctrl";
        QTest::addRow("Right Alt and Shift held")
            << int((M::option() | M::rightOption() | M::shift()).rawValue) << "Right Alt + Shift";
        QTest::addRow("nothing held") << 0 << "";
    }
    void modifiersDisplayString() {
        QFETCH(int, modifiers);
        QTEST(S::modifiersDisplayString(M{quint16(modifiers)}), "text");
    }

    // Each group of the key-name table: a PC keyboard's names.
    void keyNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addRow("a letter") << 0 << "A";
        QTest::addRow("the last letter") << 46 << "M";
        QTest::addRow("a digit out of order") << 22 << "6";
        QTest::addRow("a backslash") << 42 << "\\";
        QTest::addRow("a grave accent") << 50 << "`";
        QTest::addRow("Enter") << 36 << "Enter";
        QTest::addRow("Tab") << 48 << "Tab";
        QTest::addRow("Space") << 49 << "Space";
        QTest::addRow("Backspace") << 51 << "Backspace";
        QTest::addRow("Esc") << 53 << "Esc";
        QTest::addRow("Page Down") << 121 << "Page Down";
        QTest::addRow("forward delete") << 117 << "Delete";
        QTest::addRow("the up arrow") << 126 << "↑";
        QTest::addRow("Print") << 108 << "Print";
        QTest::addRow("Insert") << 114 << "Insert";
        QTest::addRow("Menu") << 110 << "Menu";
        QTest::addRow("F1") << 122 << "F1";
        QTest::addRow("F17") << 64 << "F17";
        QTest::addRow("F20") << 90 << "F20";
        QTest::addRow("an unlisted code") << 10 << "Key 10";
        QTest::addRow("Keypad Enter is unlisted") << 52 << "Key 52";
        QTest::addRow("a modifier key's own code") << 58 << "Key 58";
        QTest::addRow("an unlisted code between the function keys") << 65 << "Key 65";
        QTest::addRow("the highest code") << 65535 << "Key 65535";
    }
    void keyNames() {
        QFETCH(int, code);
        QTEST(S::keyCapName(quint16(code)), "name");
    }

    // The side words and Space follow the interface language; the keys' own names stay.
    void sideAndSpaceWordsFollowTheLanguage() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("tables"));
        QFile fixture(folder + QStringLiteral("/xx.json"));
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(R"json({"key.left %@": "%@ (L)", "key.right %@": "R-%@", "key.space": "Spc"})json");
        fixture.close();
        QVERIFY(LocalizedStrings::setLanguage(QStringLiteral("xx"), folder));
        QCOMPARE(S::fnSpace().displayString(), QStringLiteral("R-Ctrl + Spc"));
        QCOMPARE((S{53, M::option() | M::leftOption() | M::shift()}).keyCapLabels(),
                 (QStringList{QStringLiteral("Alt (L)"), QStringLiteral("Shift"), QStringLiteral("Esc")}));
        QVERIFY(LocalizedStrings::setLanguage(QStringLiteral("en")));
        QCOMPARE(S::fnSpace().displayString(), QStringLiteral("Right Ctrl + Space"));
    }
};

ORVO_TEST_MAIN(tst_KeyboardShortcutDisplay)
#include "tst_KeyboardShortcutDisplay.moc"
