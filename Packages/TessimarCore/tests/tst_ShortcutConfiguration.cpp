#include <CommonKit/DecodingError.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace TessimarCore;
using M = KeyModifiers;
using S = KeyboardShortcut;

Q_DECLARE_METATYPE(TessimarCore::KeyboardShortcut)
Q_DECLARE_METATYPE(TessimarCore::KeyModifiers)

namespace {

KeyboardInputEvent makeEvent(KeyboardEventType type, std::optional<quint16> code, KeyModifiers modifiers) {
    return {KeyboardInputEvent::Clock::now(), type, code, modifiers};
}

KeyboardInputEvent flags(KeyModifiers modifiers) {
    return makeEvent(KeyboardEventType::flagsChanged, std::nullopt, modifiers);
}

KeyboardInputEvent keyDown(quint16 code, KeyModifiers modifiers = {}) {
    return makeEvent(KeyboardEventType::keyDown, code, modifiers);
}

constexpr quint16 f5 = 96;
constexpr quint16 q = 12;

const QString suiteName = QStringLiteral("group.shortcut-tests");

} // namespace

class tst_ShortcutConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matching_data() {
        QTest::addColumn<KeyboardShortcut>("shortcut");
        QTest::addColumn<std::optional<quint16>>("keyCode");
        QTest::addColumn<KeyModifiers>("held");
        QTest::addColumn<bool>("matches");

        const std::optional<quint16> noKey;
        QTest::newRow("fn: fn") << S::fn() << noKey << M::fn() << true;
        QTest::newRow("fn: fn + caps lock") << S::fn() << noKey << (M::fn() | M::capsLock()) << true;
        QTest::newRow("fn: fn + shift") << S::fn() << noKey << (M::fn() | M::shift()) << false;
        QTest::newRow("fn: any key code") << S::fn() << std::optional<quint16>(12) << M::fn() << true;
        QTest::newRow("ctrl option: left option side")
            << S::ctrlOption() << noKey << (M::ctrlOption() | M::leftOption()) << true;
        QTest::newRow("ctrl option: from X, both sides named")
            << S::ctrlOption() << noKey << (M::ctrlOption() | M::leftOption() | M::leftControl()) << true;
        QTest::newRow("ctrl left option: right option")
            << S::ctrlLeftOption() << noKey << M::ctrlRightOption() << false;
        QTest::newRow("ctrl left option: both options")
            << S::ctrlLeftOption() << noKey << (M::ctrlOption() | M::optionSides()) << false;
        QTest::newRow("ctrl left option: left option")
            << S::ctrlLeftOption() << noKey << M::ctrlLeftOption() << true;
        QTest::newRow("side bit without its family")
            << S{std::nullopt, M::leftOption()} << noKey << M::leftOption() << false;
        QTest::newRow("fn space: shift tolerated")
            << S::fnSpace() << std::optional<quint16>(49) << (M::fn() | M::shift()) << true;
        QTest::newRow("fn space: control refused")
            << S::fnSpace() << std::optional<quint16>(49) << (M::fn() | M::control()) << false;
        QTest::newRow("fn space: other key")
            << S::fnSpace() << std::optional<quint16>(48) << M::fn() << false;
        QTest::newRow("fn space: no key") << S::fnSpace() << noKey << M::fn() << false;
        QTest::newRow("ctrl option space: extra shift")
            << S::ctrlOptionSpace() << std::optional<quint16>(49) << (M::ctrlOption() | M::shift()) << true;
        QTest::newRow("ctrl option space: extra command")
            << S::ctrlOptionSpace() << std::optional<quint16>(49) << (M::ctrlOption() | M::command()) << true;
        QTest::newRow("escape: caps lock only")
            << S::escape() << std::optional<quint16>(53) << M::capsLock() << true;
        QTest::newRow("escape: shift") << S::escape() << std::optional<quint16>(53) << M::shift() << false;
    }

    void matching() {
        QFETCH(KeyboardShortcut, shortcut);
        QFETCH(std::optional<quint16>, keyCode);
        QFETCH(KeyModifiers, held);
        QFETCH(bool, matches);
        const auto type = keyCode ? KeyboardEventType::keyDown : KeyboardEventType::flagsChanged;
        QCOMPARE(shortcut.matches(makeEvent(type, keyCode, held)), matches);
    }

    void cancelMatching_data() {
        QTest::addColumn<KeyboardShortcut>("binding");
        QTest::addColumn<quint16>("keyCode");
        QTest::addColumn<KeyModifiers>("held");
        QTest::addColumn<KeyModifiers>("primary");
        QTest::addColumn<bool>("matches");

        QTest::newRow("escape with fn and control held")
            << S::escape() << quint16(53) << (M::fn() | M::control()) << M::none() << true;
        QTest::newRow("escape never with command")
            << S::escape() << quint16(53) << M::command() << M::command() << false;
        QTest::newRow("control escape, fn primary held")
            << S{53, M::control()} << quint16(53) << (M::fn() | M::control()) << M::fn() << true;
        QTest::newRow("control escape, nothing primary held")
            << S{53, M::control()} << quint16(53) << (M::fn() | M::control()) << M::none() << false;
        QTest::newRow("control Q while ctrl-option primary is held")
            << S{q, M::control()} << q << (M::ctrlOption() | M::leftOption()) << M::ctrlOption() << true;
        QTest::newRow("control Q with stray option")
            << S{q, M::control()} << q << M::ctrlOption() << M::none() << false;
        QTest::newRow("F5 with fn") << S{f5, M::none()} << f5 << M::fn() << M::none() << true;
        QTest::newRow("F5 without fn") << S{f5, M::none()} << f5 << M::none() << M::none() << true;
        QTest::newRow("invalid binding never matches")
            << S{56, M::none()} << quint16(56) << M::none() << M::none() << false;
    }

    void cancelMatching() {
        QFETCH(KeyboardShortcut, binding);
        QFETCH(quint16, keyCode);
        QFETCH(KeyModifiers, held);
        QFETCH(KeyModifiers, primary);
        QFETCH(bool, matches);
        QCOMPARE(binding.matchesCancelEvent(keyDown(keyCode, held), primary), matches);
    }

    void cancelNormalisation_data() {
        QTest::addColumn<QList<KeyboardShortcut>>("assigned");
        QTest::addColumn<KeyboardShortcut>("kept");
        QTest::newRow("empty") << QList<S>{} << S::escape();
        QTest::newRow("modifier only") << QList<S>{S::fn()} << S::escape();
        QTest::newRow("left shift key") << QList<S>{S{56, M::none()}} << S::escape();
        QTest::newRow("escape with option and command")
            << QList<S>{S{53, M::option() | M::command()}} << S::escape();
        QTest::newRow("Q with shift only") << QList<S>{S{q, M::shift()}} << S::escape();
        QTest::newRow("Q with control") << QList<S>{S{q, M::control()}} << S{q, M::control()};
        QTest::newRow("first valid wins")
            << QList<S>{S{q, M::shift()}, S{q, M::control()}, S{14, M::control()}} << S{q, M::control()};
        QTest::newRow("F5 loses fn") << QList<S>{S{f5, M::fn()}} << S{f5, M::none()};
        QTest::newRow("key code 127 and above") << QList<S>{S{127, M::control()}} << S::escape();
        QTest::newRow("malformed sides") << QList<S>{S{q, M::leftControl()}} << S::escape();
    }

    void cancelNormalisation() {
        QFETCH(QList<KeyboardShortcut>, assigned);
        QFETCH(KeyboardShortcut, kept);
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.setCancelKey(assigned);
        QCOMPARE(configuration.cancelKey(), QList<S>{kept});
        QJsonObject json = configuration.toJson();
        QJsonArray stored;
        for (const S& binding : assigned)
            stored.append(binding.toJson());
        json.insert(QStringLiteral("cancelKey"), stored);
        QCOMPARE(ShortcutConfiguration::fromJson(json).cancelKey(), QList<S>{kept});
    }

    void labels() {
        QCOMPARE(S::fnSpace().keyCapLabels(),
                 (QStringList{QStringLiteral("Right Ctrl"), QStringLiteral("Space")}));
        QCOMPARE(S::fnSpace().displayString(), QStringLiteral("Right Ctrl + Space"));
        QCOMPARE(S::ctrlLeftOption().keyCapLabels(),
                 (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Left Alt")}));
        QCOMPARE((S{q, M::command() | M::shift() | M::capsLock()}).keyCapLabels(),
                 (QStringList{QStringLiteral("Shift"), QStringLiteral("Super"), QStringLiteral("Q")}));
        QCOMPARE(S::keyCapName(10), QStringLiteral("Key 10"));
        QCOMPARE(S::keyCapName(117), QStringLiteral("Delete"));
        QCOMPARE(S::keyCapName(64), QStringLiteral("F17"));
        QCOMPARE(S::keyCapName(122), QStringLiteral("F1"));
        QCOMPARE(S::keyCapName(42), QStringLiteral("\\"));
        QCOMPARE(S::fnSpace().description(), QStringLiteral("Right Ctrl+key(49)"));
        QCOMPARE(S::escape().description(), QStringLiteral("none+key(53)"));
    }

    void defaultConfiguration() {
        const ShortcutConfiguration& defaults = ShortcutConfiguration::defaultConfiguration();
        QCOMPARE(defaults.primaryModifiers, (QList<S>{S::fn(), S::ctrlOption()}));
        QCOMPARE(defaults.handsFreeToggle, (QList<S>{S::fnSpace(), S::ctrlOptionSpace()}));
        QCOMPARE(defaults.translationToggle, (QList<S>{S::fnShift(), S::ctrlShift()}));
        QCOMPARE(defaults.cancelKey(), QList<S>{S::escape()});
        QCOMPARE(defaults.blockedKeyCodes, QSet<quint16>{179});
        QVERIFY(!defaults.middleMouseHandsFreeEnabled);
        QVERIFY(defaults.isDefault());
        // Everyday Control chords start nothing: the backups wait until the user turns them on.
        QVERIFY(!defaults.enableBackupShortcuts);
        QCOMPARE(defaults.matchesPrimaryModifier(flags(M::ctrlOption() | M::leftControl() | M::leftOption())),
                 std::nullopt);
        QCOMPARE(defaults.matchesHandsFreeToggle(keyDown(49, M::ctrlOption())), std::nullopt);
        QCOMPARE(defaults.matchesTranslationToggle(flags(M::control() | M::shift())), std::nullopt);
        QCOMPARE(defaults.matchesPrimaryModifier(flags(M::fn())), std::optional(S::fn()));
        QCOMPARE(defaults.matchesCancelKey(keyDown(53)), std::optional(S::escape()));
        QVERIFY(defaults.shouldBlockKeyCode(keyDown(179)));
        QVERIFY(!defaults.shouldBlockKeyCode(flags(M::fn())));
    }

    void activeBindings() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.enableBackupShortcuts = false;
        QVERIFY(!configuration.matchesPrimaryModifier(flags(M::ctrlOption())));
        QCOMPARE(configuration.shortcutsUsingFn(), (QList<S>{S::fn(), S::fnSpace(), S::fnShift()}));
        configuration.voiceInputEnabled = false;
        configuration.handsFreeEnabled = false;
        configuration.translationEnabled = false;
        QVERIFY(!configuration.usesFnKey());
        QVERIFY(!configuration.effectiveVoiceEditEnabled());
        QVERIFY(!configuration.isDefault());
        configuration.resetToDefaults();
        QVERIFY(configuration.isDefault());
    }

    void storedForm() {
        const QJsonObject json = ShortcutConfiguration::defaultConfiguration().toJson();
        QCOMPARE(json.value(QStringLiteral("primaryModifiers")).toArray().first().toObject(),
                 (QJsonObject{{QStringLiteral("requiredModifiers"), 1}}));
        QCOMPARE(json.value(QStringLiteral("handsFreeToggle")).toArray().last().toObject(),
                 (QJsonObject{{QStringLiteral("keyCode"), 49}, {QStringLiteral("requiredModifiers"), 6}}));
        QCOMPARE(json.value(QStringLiteral("blockedKeyCodes")).toArray(), QJsonArray{179});
        QCOMPARE(ShortcutConfiguration::fromJson(json), ShortcutConfiguration::defaultConfiguration());
    }

    void tolerantDecoding() {
        QCOMPARE(ShortcutConfiguration::fromJson({}), ShortcutConfiguration::defaultConfiguration());
        const auto decoded = ShortcutConfiguration::fromJson(
            {{QStringLiteral("primaryModifiers"), QJsonArray{}},
             {QStringLiteral("blockedKeyCodes"), QJsonArray{}},
             {QStringLiteral("handsFreeEnabled"), QJsonValue::Null},
             {QStringLiteral("translationToggle"),
              QJsonArray{QJsonObject{{QStringLiteral("keyCode"), QJsonValue::Null},
                                     {QStringLiteral("requiredModifiers"), 18}}}}});
        QVERIFY(decoded.primaryModifiers.isEmpty());
        QVERIFY(decoded.blockedKeyCodes.isEmpty());
        QVERIFY(decoded.handsFreeEnabled);
        QCOMPARE(decoded.translationToggle, QList<S>{S::ctrlShift()});
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 ShortcutConfiguration::fromJson({{QStringLiteral("voiceInputEnabled"), 1}}));
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::DecodingError,
            ShortcutConfiguration::fromJson({{QStringLiteral("cancelKey"), QJsonArray{QJsonObject{}}}}));
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::DecodingError,
            ShortcutConfiguration::fromJson({{QStringLiteral("blockedKeyCodes"), QJsonArray{-1}}}));
    }

    void savesAndLoadsThroughTheSuiteFile() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.primaryModifiers = {S::ctrlRightOption()};
        configuration.blockedKeyCodes = {179, 105};
        configuration.setCancelKey({S{f5, M::fn()}});
        configuration.save(suiteName);

        const auto suite = CommonSettings::UserDefaults::suite(suiteName);
        QVERIFY(QFile::exists(suite->filePath()));
        QCOMPARE(ShortcutConfiguration::load(suiteName), configuration);

        ShortcutConfiguration::removeSaved(suiteName);
        QCOMPARE(ShortcutConfiguration::load(suiteName), ShortcutConfiguration::defaultConfiguration());
    }

    void damagedStoredValueGivesTheDefault_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("malformed json") << QVariant(QByteArray("{\"primaryModifiers\": ["));
        QTest::newRow("a string") << QVariant(QByteArray("\"fn\""));
        QTest::newRow("wrong kind of value") << QVariant(QByteArray("{\"enableBackupShortcuts\": \"yes\"}"));
    }

    void damagedStoredValueGivesTheDefault() {
        QFETCH(QVariant, stored);
        CommonSettings::UserDefaults::suite(suiteName)->set(stored, ShortcutConfiguration::userDefaultsKey);
        QCOMPARE(ShortcutConfiguration::load(suiteName), ShortcutConfiguration::defaultConfiguration());
    }
};

ORVO_TEST_MAIN(tst_ShortcutConfiguration)
#include "tst_ShortcutConfiguration.moc"
