#include "ProcessorHarness.h"

#include <TessimarCore/InputAbstraction/X11KeyboardTranslation.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using namespace std::chrono_literals;

namespace {

// X keysyms as a keyboard's level 0 reports them.
namespace Keysym {
constexpr quint32 controlLeft = 0xffe3;
constexpr quint32 controlRight = 0xffe4;
constexpr quint32 shiftLeft = 0xffe1;
constexpr quint32 altLeft = 0xffe9;
constexpr quint32 superLeft = 0xffeb;
constexpr quint32 tab = 0xff09;
constexpr quint32 left = 0xff51;
constexpr quint32 deleteKey = 0xffff;
constexpr quint32 space = 0x20;
} // namespace Keysym

// Presses the keys in order, holds them `hold`, then releases them in reverse order, building each event
// as the X11 monitor does: the keysym's key code through the translation table, modifier keys as
// modifier changes carrying their key code, and the modifiers of the modifier keys held at that moment.
QList<KeyboardInputEvent> chord(const QList<quint32>& keysyms, KeyboardInputEvent::Clock::time_point start,
                                std::chrono::milliseconds hold = 10ms) {
    HeldModifierKeys held;
    QList<KeyboardInputEvent> events;
    auto time = start;
    const auto add = [&](quint32 keysym, bool down) {
        const std::optional<quint16> code = X11KeyboardTranslation::keyCode(keysym);
        if (!code)
            qFatal("keysym 0x%x has no key code", keysym);
        KeyboardEventType type = down ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
        if (X11KeyboardTranslation::isModifierKey(*code)) {
            down ? held.press(*code) : held.release(*code);
            type = KeyboardEventType::flagsChanged;
        }
        events.append({time, type, code, held.modifiers()});
        time += 10ms;
    };
    for (const quint32 keysym : keysyms)
        add(keysym, true);
    time += hold;
    for (auto keysym = keysyms.crbegin(); keysym != keysyms.crend(); ++keysym)
        add(*keysym, false);
    return events;
}

bool startsSomething(const QString& output) {
    return output.startsWith(QLatin1String("primaryKeyDown")) ||
           output.startsWith(QLatin1String("handsFreeStart"));
}

} // namespace

class tst_EverydayChords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leftControlChordsStartNothing_data() {
        QTest::addColumn<QList<quint32>>("keysyms");
        QTest::newRow("Ctrl+Shift+C") << QList<quint32>{Keysym::controlLeft, Keysym::shiftLeft, 'c'};
        QTest::newRow("Ctrl+Shift+V") << QList<quint32>{Keysym::controlLeft, Keysym::shiftLeft, 'v'};
        QTest::newRow("Ctrl+Shift+T") << QList<quint32>{Keysym::controlLeft, Keysym::shiftLeft, 't'};
        QTest::newRow("Ctrl+Alt+T") << QList<quint32>{Keysym::controlLeft, Keysym::altLeft, 't'};
        QTest::newRow("Ctrl+Alt+Left") << QList<quint32>{Keysym::controlLeft, Keysym::altLeft, Keysym::left};
        QTest::newRow("Ctrl+Alt+L") << QList<quint32>{Keysym::controlLeft, Keysym::altLeft, 'l'};
        QTest::newRow("Ctrl+Alt+Delete")
            << QList<quint32>{Keysym::controlLeft, Keysym::altLeft, Keysym::deleteKey};
        QTest::newRow("Alt+Tab") << QList<quint32>{Keysym::altLeft, Keysym::tab};
        QTest::newRow("Super+A") << QList<quint32>{Keysym::superLeft, 'a'};
        QTest::newRow("Ctrl+C") << QList<quint32>{Keysym::controlLeft, 'c'};
        QTest::newRow("Ctrl+Z") << QList<quint32>{Keysym::controlLeft, 'z'};
        QTest::newRow("Ctrl+Shift held") << QList<quint32>{Keysym::controlLeft, Keysym::shiftLeft};
        QTest::newRow("Ctrl+Alt held") << QList<quint32>{Keysym::controlLeft, Keysym::altLeft};
    }

    void leftControlChordsStartNothing() {
        QFETCH(QList<quint32>, keysyms);
        ProcessorHarness harness;
        // Held long enough for a hold to count as push-to-talk, were it a trigger.
        const QList<InputProcessingResult> verdicts = harness.send(chord(keysyms, harness.cursor, 600ms));
        const QStringList outputs = harness.takeOutputs();
        for (const QString& output : outputs)
            QVERIFY2(!startsSomething(output), qPrintable(outputs.join(QStringLiteral("; "))));
        // The focused application gets the whole chord.
        QCOMPARE(verdicts, QList<InputProcessingResult>(verdicts.size(), InputProcessingResult::passThrough));
    }

    void rightControlPlaysTheFnKey_data() {
        QTest::addColumn<QList<quint32>>("keysyms");
        QTest::addColumn<QString>("started");
        QTest::newRow("alone: push-to-talk")
            << QList<quint32>{Keysym::controlRight} << "primaryKeyDown(Right Ctrl)";
        QTest::newRow("with Space: hands-free") << QList<quint32>{Keysym::controlRight, Keysym::space}
                                                << "handsFreeStart(Right Ctrl+key(49), normal)";
        QTest::newRow("with Shift: translation") << QList<quint32>{Keysym::controlRight, Keysym::shiftLeft}
                                                 << "handsFreeStart(Right Ctrl⇧, translation)";
    }

    void rightControlPlaysTheFnKey() {
        QFETCH(QList<quint32>, keysyms);
        QFETCH(QString, started);
        ProcessorHarness harness;
        harness.send(chord(keysyms, harness.cursor, 100ms));
        const QStringList outputs = harness.takeOutputs();
        QVERIFY2(outputs.contains(started), qPrintable(outputs.join(QStringLiteral("; "))));
    }

    void rightControlLabelsItsKeyCap() {
        const ShortcutConfiguration& defaults = ShortcutConfiguration::defaultConfiguration();
        QVERIFY(!defaults.enableBackupShortcuts);
        QCOMPARE(defaults.handsFreeToggle.first().keyCapLabels(),
                 (QStringList{QStringLiteral("Right Ctrl"), QStringLiteral("Space")}));
        QCOMPARE(defaults.primaryModifiers.first().displayString(), QStringLiteral("Right Ctrl"));
    }
};

ORVO_TEST_MAIN(tst_EverydayChords)
#include "tst_EverydayChords.moc"
