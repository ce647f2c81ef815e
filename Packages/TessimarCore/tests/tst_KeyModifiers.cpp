#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/X11KeyboardTranslation.h>
#include <TestSupport/TestMain.h>

#include <QSet>

using namespace TessimarCore;
using M = KeyModifiers;

Q_DECLARE_METATYPE(TessimarCore::KeyModifiers)

namespace {
KeyboardInputEvent keyDown(quint16 code, KeyModifiers modifiers = {}) {
    return {KeyboardInputEvent::Clock::now(), KeyboardEventType::keyDown, code, modifiers};
}
} // namespace

class tst_KeyModifiers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptions_data() {
        QTest::addColumn<KeyModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << M::none() << "none";
        QTest::newRow("fn shift") << (M::fn() | M::shift()) << "Right Ctrl⇧";
        QTest::newRow("caps lock") << M::capsLock() << "⇪";
        QTest::newRow("ctrl option") << M::ctrlOption() << "^⌥";
        QTest::newRow("left control") << (M::control() | M::leftControl()) << "⌃L";
        QTest::newRow("everything") << KeyModifiers{0x0FFF} << "Right Ctrl⌃L⌃R⌥L⌥R⌘L⌘R⇧⇪";
        QTest::newRow("unnamed bits kept silently") << KeyModifiers{0x1008} << "⌘";
    }

    void descriptions() {
        QFETCH(KeyModifiers, modifiers);
        QFETCH(QString, text);
        QCOMPARE(modifiers.description(), text);
    }

    void namedSets() {
        QCOMPARE(M::ctrlOption().rawValue, quint16(6));
        QCOMPARE(M::ctrlLeftOption().rawValue, quint16(70));
        QCOMPARE(M::ctrlRightOption().rawValue, quint16(134));
        QCOMPARE(M::optionSides().rawValue, quint16(0xC0));
        QCOMPARE(M::controlSides().rawValue, quint16(0x300));
        QCOMPARE(M::commandSides().rawValue, quint16(0xC00));
        QVERIFY(!M::leftControl().hasValidSideSpecificRepresentation());
        QVERIFY(M::ctrlLeftOption().hasValidSideSpecificRepresentation());
        QVERIFY(M::ctrlRightOption().requiresSpecificOptionSide());
    }

    void normalisation() {
        const KeyModifiers held = M::control() | M::option() | M::leftOption() | M::capsLock();
        QCOMPARE(held.normalizedForShortcutMatching(M::ctrlOption()), M::ctrlOption());
        QCOMPARE(held.normalizedForShortcutMatching(M::ctrlLeftOption()), M::ctrlLeftOption());
        QCOMPARE((M::control() | M::shift() | M::rightOption()).expandedToBothSides(),
                 M::control() | M::controlSides() | M::shift() | M::rightOption());
    }

    void sideRequirements() {
        QVERIFY(!(M::ctrlOption() | M::optionSides()).satisfiesSideRequirements(M::ctrlLeftOption()));
        QVERIFY(M::ctrlLeftOption().satisfiesSideRequirements(M::ctrlLeftOption()));
        QVERIFY(!M::ctrlRightOption().satisfiesSideRequirements(M::ctrlLeftOption()));
        QVERIFY((M::ctrlOption() | M::rightOption()).satisfiesSideRequirements(M::ctrlOption()));
        QVERIFY(!M::ctrlOption().satisfiesSideRequirements(M::leftOption()));
        QVERIFY((M::fn() | M::capsLock()).retainsAcceptedShortcut(M::fn() | M::capsLock()));
        QVERIFY(M::fn().retainsAcceptedShortcut(M::fn() | M::capsLock()));
        QVERIFY(!M::control().retainsAcceptedShortcut(M::ctrlOption()));
    }

    void predicates() {
        QVERIFY((M::fn() | M::shift() | M::capsLock()).isPureFn());
        QVERIFY(!(M::fn() | M::control()).isFnWithoutCmdCtrlOpt());
        QVERIFY((M::fn() | M::shift()).isFnShift());
        QVERIFY((M::ctrlOption() | M::leftOption()).isCtrlOption());
        QVERIFY(!(M::ctrlOption() | M::shift()).isCtrlOption());
        QVERIFY((M::control() | M::shift()).isCtrlShift());
    }

    void eventPredicates() {
        QVERIFY(keyDown(49, M::fn() | M::shift()).isFnSpace());
        QVERIFY(!keyDown(49, M::fn() | M::control()).isFnSpace());
        QVERIFY(keyDown(49, M::ctrlOption()).isCtrlOptionSpace());
        QVERIFY(keyDown(53, M::capsLock()).isPureEscapeKey());
        QVERIFY(!keyDown(53, M::shift()).isPureEscapeKey());
        QVERIFY(keyDown(179).isEmojiPickerKey());
        KeyboardInputEvent up = keyDown(53);
        up.eventType = KeyboardEventType::keyUp;
        QVERIFY(!up.isEscapeKey());
        QVERIFY(!up.isPureEscapeKey());
        const KeyboardInputEvent noKey{KeyboardInputEvent::Clock::now(), KeyboardEventType::keyDown,
                                       std::nullopt, M::fn()};
        QVERIFY(!noKey.isSpaceKey() && !noKey.isEscapeKey() && !noKey.isFnSpace());
        QCOMPARE(noKey.description(),
                 QStringLiteral("KeyboardInputEvent(keyDown, noKey, modifiers=Right Ctrl)"));
        QCOMPARE(keyDown(49, M::fn()).description(),
                 QStringLiteral("KeyboardInputEvent(keyDown, keyCode=49, modifiers=Right Ctrl)"));
    }

    void eventsDifferByTimestamp() {
        const KeyboardInputEvent first = keyDown(0);
        KeyboardInputEvent second = first;
        second.timestamp += std::chrono::milliseconds(1);
        QVERIFY(!(first == second));
        const QSet<KeyboardInputEvent> set{first, second, first};
        QCOMPARE(set.size(), 2);
    }

    void eventJson() {
        const KeyboardInputEvent event = keyDown(49, M::fn());
        const QJsonObject json = event.toJson();
        QCOMPARE(json.value(QStringLiteral("eventType")).toString(), QStringLiteral("keyDown"));
        QCOMPARE(json.value(QStringLiteral("modifiers")).toInt(), 1);
        const KeyboardInputEvent back = KeyboardInputEvent::fromJson(json);
        QCOMPARE(back.keyCode, event.keyCode);
        QCOMPARE(back.modifiers, event.modifiers);
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(back.timestamp.time_since_epoch()),
                 std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp.time_since_epoch()));
        QJsonObject noKey = json;
        noKey.remove(QStringLiteral("keyCode"));
        QVERIFY(!KeyboardInputEvent::fromJson(noKey).keyCode);
        noKey.insert(QStringLiteral("eventType"), QStringLiteral("keyPressed"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, KeyboardInputEvent::fromJson(noKey));
    }

    // The event clock holds about 292 years either side of 1970; a date beyond it is a decoding error,
    // not an overflow.
    void eventTimestampsOutsideTheClock_data() {
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("2262") << QStringLiteral("2262-01-01T00:00:00.000Z") << true;
        QTest::newRow("1678") << QStringLiteral("1678-01-01T00:00:00.000Z") << true;
        QTest::newRow("2263") << QStringLiteral("2263-01-01T00:00:00.000Z") << false;
        QTest::newRow("3787") << QStringLiteral("3787-01-01T00:00:00.000Z") << false;
        QTest::newRow("1677") << QStringLiteral("1677-01-01T00:00:00.000Z") << false;
    }
    void eventTimestampsOutsideTheClock() {
        QFETCH(QString, timestamp);
        QFETCH(bool, decodes);
        const QJsonObject json{{QStringLiteral("timestamp"), timestamp},
                               {QStringLiteral("eventType"), QStringLiteral("keyDown")},
                               {QStringLiteral("modifiers"), 0}};
        if (decodes)
            QCOMPARE(
                KeyboardInputEvent::fromJson(json).toJson().value(QStringLiteral("timestamp")).toString(),
                timestamp);
        else
            QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, KeyboardInputEvent::fromJson(json));
    }

    // The X keysyms of the keys the default shortcuts and the cancel rules use.
    void x11KeyCodes_data() {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<int>("keyCode"); // -1: none
        QTest::newRow("a") << quint32(0x61) << 0;
        QTest::newRow("A") << quint32(0x41) << 0;
        QTest::newRow("q") << quint32(0x71) << 12;
        QTest::newRow("1") << quint32(0x31) << 18;
        QTest::newRow("grave") << quint32(0x60) << 50;
        QTest::newRow("space") << quint32(0x20) << 49;
        QTest::newRow("Return") << quint32(0xff0d) << 36;
        QTest::newRow("Escape") << quint32(0xff1b) << 53;
        QTest::newRow("BackSpace") << quint32(0xff08) << 51;
        QTest::newRow("Delete") << quint32(0xffff) << 117;
        QTest::newRow("Left") << quint32(0xff51) << 123;
        QTest::newRow("Prior") << quint32(0xff55) << 116;
        QTest::newRow("Print") << quint32(0xff61) << 108;
        QTest::newRow("F1") << quint32(0xffbe) << 122;
        QTest::newRow("F5") << quint32(0xffc2) << 96;
        QTest::newRow("F17") << quint32(0xffce) << 64;
        QTest::newRow("F20") << quint32(0xffd1) << 90;
        QTest::newRow("KP_0") << quint32(0xffb0) << 82;
        QTest::newRow("Control_L") << quint32(0xffe3) << 59;
        QTest::newRow("Control_R plays Fn") << quint32(0xffe4) << 63;
        QTest::newRow("Alt_L") << quint32(0xffe9) << 58;
        QTest::newRow("Alt_R") << quint32(0xffea) << 61;
        QTest::newRow("AltGr") << quint32(0xfe03) << 61;
        QTest::newRow("Super_L") << quint32(0xffeb) << 55;
        QTest::newRow("Super_R") << quint32(0xffec) << 54;
        QTest::newRow("Shift_L") << quint32(0xffe1) << 56;
        QTest::newRow("Caps_Lock") << quint32(0xffe5) << 57;
        QTest::newRow("XF86Fn") << quint32(0x100811d0) << 63;
        QTest::newRow("XF86EmojiPicker") << quint32(0x10081249) << 179;
        QTest::newRow("eacute has no code") << quint32(0xe9) << -1;
        QTest::newRow("NoSymbol") << quint32(0) << -1;
    }

    void x11KeyCodes() {
        QFETCH(quint32, keysym);
        QFETCH(int, keyCode);
        const auto code = X11KeyboardTranslation::keyCode(keysym);
        QCOMPARE(code ? int(*code) : -1, keyCode);
    }

    void heldModifierKeys() {
        HeldModifierKeys held;
        QVERIFY(held.press(59)); // Control_L
        QVERIFY(held.press(58)); // Alt_L
        QCOMPARE(held.modifiers(), M::control() | M::leftControl() | M::option() | M::leftOption());
        QVERIFY(held.press(62)); // Control_R too
        QVERIFY(held.release(59));
        QCOMPARE(held.modifiers(), M::control() | M::rightControl() | M::option() | M::leftOption());
        QVERIFY(held.press(56));
        QVERIFY(held.press(60));
        QVERIFY(held.release(56));
        QVERIFY(held.modifiers().contains(M::shift())); // the right Shift still holds it
        QVERIFY(!held.press(0));
        held.setCapsLockEngaged(true);
        QVERIFY(held.modifiers().contains(M::capsLock()));
        held.clear();
        QCOMPARE(held.modifiers(), M::capsLock());
        QVERIFY(X11KeyboardTranslation::isModifierKey(57));
        QVERIFY(!X11KeyboardTranslation::isModifierKey(49));
    }
};

ORVO_TEST_MAIN(tst_KeyModifiers)
#include "tst_KeyModifiers.moc"
