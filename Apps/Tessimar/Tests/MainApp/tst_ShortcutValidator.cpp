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
const S superAltEscape{53, M::command() | M::option()};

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

        row("Super+Alt+Esc is reserved for voice input", configured(), superAltEscape, Action::voiceInput,
            Group::primary, {reserved}, {});
        row("Super+Alt+Esc is reserved for hands-free mode", configured(), superAltEscape, Action::handsFree,
            Group::primary, {reserved}, {});
        row("Super+Alt+Esc is reserved for translation, as a backup too", configured(), superAltEscape,
            Action::translation, Group::backup, {reserved}, {});
        row("Super+Alt+Esc as the cancel key is invalid and then reserved", configured(), superAltEscape,
            Action::cancel, Group::primary, {invalidCancel(), reserved}, {});

        row("Super with Space, the other platform's search, is no desktop shortcut here", configured(),
            S{space, M::command()}, Action::handsFree, Group::primary, {}, {});
        row("Ctrl+Shift+Q matches no desktop shortcut", configured(), S{q, M::control() | M::shift()},
            Action::handsFree, Group::primary, {}, {});
        row("Ctrl+Q with the right Ctrl key warns", configured(), S{q, M::control() | M::rightControl()},
            Action::translation, Group::primary, {},
            {QStringLiteral("Conflicts with system shortcut: Quit (Ctrl+Q)")});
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
    // What Linux desktops and their programs answer themselves: a trigger on one of them is let through
    // with a warning that names it as the desktop does, whichever side the modifier was pressed on.
    void theDesktopsOwnShortcutsWarn_data() {
        QTest::addColumn<S>("proposed");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        const M leftCtrl = M::control() | M::leftControl();
        const M leftAlt = M::option() | M::leftOption();
        const auto row = [](const char* name, S proposed, Action action, const char* shortcut) {
            QTest::addRow("%s", name) << proposed << int(action) << QString::fromUtf8(shortcut);
        };
        row("Ctrl+Q", S{q, leftCtrl}, Action::handsFree, "Quit (Ctrl+Q)");
        row("Ctrl+W", S{13, leftCtrl}, Action::handsFree, "Close Window (Ctrl+W)");
        row("Ctrl+O", S{31, leftCtrl}, Action::handsFree, "Open (Ctrl+O)");
        row("Ctrl+S", S{1, leftCtrl}, Action::handsFree, "Save (Ctrl+S)");
        row("Ctrl+C", S{8, leftCtrl}, Action::handsFree, "Copy (Ctrl+C)");
        row("Ctrl+V", S{9, leftCtrl}, Action::handsFree, "Paste (Ctrl+V)");
        row("Ctrl+X", S{7, leftCtrl}, Action::translation, "Cut (Ctrl+X)");
        row("Ctrl+A", S{0, leftCtrl}, Action::translation, "Select All (Ctrl+A)");
        row("Ctrl+Z", S{6, M::control()}, Action::voiceInput, "Undo (Ctrl+Z)");
        row("Alt+Tab", S{48, leftAlt}, Action::handsFree, "Switch Windows (Alt+Tab)");
        row("Alt+F4 with Right Alt", S{118, M::option() | M::rightOption()}, Action::translation,
            "Close Window (Alt+F4)");
        row("Super alone, with the left Super key", S{std::nullopt, M::command() | M::leftCommand()},
            Action::voiceInput, "Activities or Application Menu (Super)");
        row("Ctrl+Alt+T", S{17, leftCtrl | leftAlt}, Action::handsFree, "Open Terminal (Ctrl+Alt+T)");
        row("Print alone", S{108, {}}, Action::handsFree, "Screenshot (Print)");
    }
    void theDesktopsOwnShortcutsWarn() {
        QFETCH(S, proposed);
        QFETCH(int, action);
        QFETCH(QString, name);
        const ShortcutValidationResult result =
            ShortcutValidator(configured()).validate(proposed, Action(action), Group::primary);
        QCOMPARE(result.errors, QStringList());
        QCOMPARE(result.warnings, QStringList{QStringLiteral("Conflicts with system shortcut: ") + name});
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
