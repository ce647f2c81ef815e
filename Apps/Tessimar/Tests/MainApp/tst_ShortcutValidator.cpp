#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Views/Settings/ShortcutValidator.h>
#include <functional>

using OrvoKeyboard::ShortcutValidationResult;
using OrvoKeyboard::ShortcutValidator;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;
using M = TessimarCore::KeyModifiers;
using S = TessimarCore::KeyboardShortcut;
using Action = ShortcutValidator::Action;
using Group = ShortcutValidator::Group;

Q_DECLARE_METATYPE(TessimarCore::KeyboardShortcut)
Q_DECLARE_METATYPE(TessimarCore::ShortcutConfiguration)

namespace {

constexpr quint16 q = 12;
constexpr quint16 k = 40;
constexpr quint16 f5 = 96;
constexpr quint16 space = 49;
const S optionCommandEscape{53, M::command() | M::option()};

// The default configuration (voice input Fn, hands-free Fn+Space, translation Fn+Shift, their Control+Option
// backups off, cancel Escape) changed by `change`.
ShortcutConfiguration configured(const std::function<void(ShortcutConfiguration&)>& change = {}) {
    ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
    if (change)
        change(configuration);
    return configuration;
}

QString invalidCancel() {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("settings.shortcuts.cancel.invalid"));
}
QString cancelConflict() {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("settings.shortcuts.cancel.conflict"));
}

} // namespace

// The validator's rules, one configuration per row: which proposals it rejects and why, which it lets
// through with a warning, and in what order the messages come.
class tst_ShortcutValidator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validate_data() {
        QTest::addColumn<ShortcutConfiguration>("configuration");
        QTest::addColumn<S>("proposed");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("group");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");
        const QString reserved = QStringLiteral("This is a reserved system shortcut");
        const auto row = [](const char* name, ShortcutConfiguration configuration, S proposed, Action action,
                            Group group, QStringList errors, QStringList warnings) {
            QTest::addRow("%s", name)
                << configuration << proposed << int(action) << int(group) << errors << warnings;
        };

        row("Option-Command-Escape is reserved for voice input", configured(), optionCommandEscape,
            Action::voiceInput, Group::primary, {reserved}, {});
        row("Option-Command-Escape is reserved for hands-free mode", configured(), optionCommandEscape,
            Action::handsFree, Group::primary, {reserved}, {});
        row("Option-Command-Escape is reserved for translation, as a backup too", configured(),
            optionCommandEscape, Action::translation, Group::backup, {reserved}, {});
        row("Option-Command-Escape as the cancel key is invalid and then reserved", configured(),
            optionCommandEscape, Action::cancel, Group::primary, {invalidCancel(), reserved}, {});

        row("Command-Space for hands-free mode gives one warning", configured(), S{space, M::command()},
            Action::handsFree, Group::primary, {},
            {QStringLiteral("Conflicts with system shortcut: Spotlight (⌘Space)")});
        row("Shift-Command-Q matches no desktop shortcut", configured(), S{q, M::command() | M::shift()},
            Action::handsFree, Group::primary, {}, {});
        row("Command-Q with the right Command key warns", configured(),
            S{q, M::command() | M::rightCommand()}, Action::translation, Group::primary, {},
            {QStringLiteral("Conflicts with system shortcut: Quit (⌘Q)")});

        row("a voice-input key without a modifier is rejected", configured(), S{k, {}}, Action::voiceInput,
            Group::primary, {QStringLiteral("Voice input shortcut must include at least one modifier key")},
            {});
        row("a modifier-only voice-input shortcut passes the modifier rule", configured(),
            S{std::nullopt, M::control() | M::shift()}, Action::voiceInput, Group::primary, {}, {});
        row("an empty hands-free shortcut is invalid", configured(), S{}, Action::handsFree, Group::primary,
            {QStringLiteral("Invalid shortcut: no modifiers or key")}, {});

        row("a translation backup equal to its primary gives the warning only", configured(), S::fnShift(),
            Action::translation, Group::backup, {},
            {QStringLiteral("Backup and Primary use the same shortcut")});
        row("a hands-free primary equal to its backup names the groups the other way round", configured(),
            S::ctrlOptionSpace(), Action::handsFree, Group::primary, {},
            {QStringLiteral("Primary and Backup use the same shortcut")});

        row("with voice input off, hands-free may take the voice-input shortcut",
            configured([](ShortcutConfiguration& c) { c.voiceInputEnabled = false; }), S::fn(),
            Action::handsFree, Group::primary, {}, {});
        row("with voice input on, hands-free conflicts with it", configured(), S::fn(), Action::handsFree,
            Group::primary, {QStringLiteral("Conflicts with Voice Input in Primary group")}, {});
        row("a backup conflict names the backup group", configured(), S::ctrlOption(), Action::handsFree,
            Group::backup, {QStringLiteral("Conflicts with Voice Input in Backup group")}, {});
        row("proposing the shortcut the action already holds conflicts with nothing", configured(), S::fn(),
            Action::voiceInput, Group::primary, {}, {});

        row("an empty translation list switches the group checks off",
            configured([](ShortcutConfiguration& c) { c.translationToggle.clear(); }), S::fn(),
            Action::handsFree, Group::primary, {}, {});
        row("a single-entry list switches the backup checks off",
            configured([](ShortcutConfiguration& c) { c.primaryModifiers = {S::fn()}; }),
            S::ctrlOptionSpace(), Action::voiceInput, Group::backup, {}, {});

        row("an F5 cancel key does not conflict with the Fn trigger", configured(), S{f5, {}}, Action::cancel,
            Group::primary, {}, {});
        row("an F5 cancel key conflicts with a backup Fn+F5 once the backups are on",
            configured([](ShortcutConfiguration& c) {
                c.enableBackupShortcuts = true;
                c.handsFreeToggle = {S::fnSpace(), S{f5, M::fn()}};
            }),
            S{f5, {}}, Action::cancel, Group::primary, {cancelConflict()}, {});
        row("a backup Fn+F5 is not in force with the backups off", configured([](ShortcutConfiguration& c) {
                c.handsFreeToggle = {S::fnSpace(), S{f5, M::fn()}};
            }),
            S{f5, {}}, Action::cancel, Group::primary, {}, {});
        row("an F5 cancel key conflicts with Control-Option-F5 while the backup Control-Option is held",
            configured([](ShortcutConfiguration& c) {
                c.enableBackupShortcuts = true;
                c.translationToggle = {S{f5, M::ctrlOption()}, S::ctrlShift()};
            }),
            S{f5, {}}, Action::cancel, Group::primary, {cancelConflict()}, {});
        row("a hands-free Fn+F5 conflicts with an F5 cancel key pressed with Fn",
            configured([](ShortcutConfiguration& c) {
                c.setCancelKey({S{f5, {}}});
            }),
            S{f5, M::fn()}, Action::handsFree, Group::primary, {cancelConflict()}, {});

        const auto ctrlOptionTrigger =
            configured([](ShortcutConfiguration& c) { c.primaryModifiers = {S::ctrlOption()}; });
        row("Control-Option-K conflicts with the Control-Option trigger", ctrlOptionTrigger,
            S{k, M::ctrlOption()}, Action::cancel, Group::primary, {cancelConflict()}, {});
        row("Escape does not conflict with the Control-Option trigger", ctrlOptionTrigger, S::escape(),
            Action::cancel, Group::primary, {}, {});
        row("a disabled action is checked against the cancel key as if it were on",
            configured([](ShortcutConfiguration& c) {
                c.translationEnabled = false;
                c.setCancelKey({S{k, M::ctrlOption()}});
            }),
            S::ctrlOption(), Action::translation, Group::primary, {cancelConflict()}, {});

        row("two conflicts come in the action order", configured([](ShortcutConfiguration& c) {
                c.primaryModifiers = {S::ctrlOption()};
                c.handsFreeToggle = {S::ctrlOption()};
            }),
            S::ctrlOption(), Action::translation, Group::primary,
            {QStringLiteral("Conflicts with Voice Input in Primary group"),
             QStringLiteral("Conflicts with Hands-free Mode in Primary group")},
            {});
    }
    void validate() {
        QFETCH(ShortcutConfiguration, configuration);
        QFETCH(S, proposed);
        QFETCH(int, action);
        QFETCH(int, group);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);
        const ShortcutValidationResult result =
            ShortcutValidator(configuration).validate(proposed, Action(action), Group(group));
        QCOMPARE(result.errors, errors);
        QCOMPARE(result.warnings, warnings);
    }

    void message() {
        QCOMPARE(ShortcutValidationResult{}.message(), std::nullopt);
        QCOMPARE((ShortcutValidationResult{{}, {"w1", "w2"}}.message()), std::optional<QString>("w1"));
        QCOMPARE((ShortcutValidationResult{{"e1"}, {"w1"}}.message()), std::optional<QString>("e1"));
    }

    // The two cancel messages are localised; the string table has both.
    void cancelMessagesAreLocalised() {
        QVERIFY(invalidCancel() != QStringLiteral("settings.shortcuts.cancel.invalid"));
        QVERIFY(cancelConflict() != QStringLiteral("settings.shortcuts.cancel.conflict"));
    }
};

ORVO_TEST_MAIN(tst_ShortcutValidator)
#include "tst_ShortcutValidator.moc"
