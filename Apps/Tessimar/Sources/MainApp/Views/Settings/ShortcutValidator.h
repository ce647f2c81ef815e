#pragma once

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QList>
#include <QMap>
#include <QString>

#include <MainApp/Views/Settings/ShortcutValidationResult.h>
#include <array>
#include <optional>

namespace OrvoKeyboard {

// Whether a just-recorded shortcut may serve one of the four trigger actions, checked against a snapshot
// of the configuration before the change: the cancel key's own rules and its clash with the triggers, the
// modifier rule, a reserved system shortcut, the other actions of the same group (errors), a common
// desktop shortcut and the same action's other group (warnings). Every rule runs; none stops the others.
// A pure value: it changes, stores and logs nothing. Callers build one per check.
class ShortcutValidator {
public:
    enum class Action { voiceInput, handsFree, translation, cancel };
    enum class Group { primary, backup };

    static constexpr std::array<Action, 4> allActions{Action::voiceInput, Action::handsFree,
                                                      Action::translation, Action::cancel};

    struct SystemShortcut {
        TessimarCore::KeyboardShortcut shortcut;
        QString name;
    };
    // Rejected for every action: Super+Alt+Esc (the stored Command and Option bits). Built once.
    static const QList<TessimarCore::KeyboardShortcut>& reservedShortcuts();
    // Allowed with a warning: Ctrl with Q, W, O, S, C, V, X, A or Z; Alt+Tab, Alt+F4, Super alone,
    // Ctrl+Alt+T and Print. Built once.
    static const QList<SystemShortcut>& commonSystemShortcuts();

    explicit ShortcutValidator(TessimarCore::ShortcutConfiguration configuration);

    // The group is ignored for `cancel`. The two cancel messages are localised; the others stay English.
    ShortcutValidationResult validate(const TessimarCore::KeyboardShortcut& proposed, Action action,
                                      Group group) const;

    // "Voice Input", "Hands-free Mode", "Translation Mode"; empty for cancel.
    static QString name(Action action);
    // "Primary", "Backup".
    static QString name(Group group);

private:
    using ShortcutMap = QMap<Action, TessimarCore::KeyboardShortcut>;

    bool conflictsWithCancel(const TessimarCore::KeyboardShortcut& proposed, Action action,
                             Group group) const;
    QStringList findConflictsInGroup(const TessimarCore::KeyboardShortcut& proposed, Action action,
                                     Group group) const;
    std::optional<QString> findCrossGroupConflict(const TessimarCore::KeyboardShortcut& proposed,
                                                  Action action, Group group) const;
    ShortcutMap primaryShortcuts() const { return groupShortcuts(0); }
    ShortcutMap backupShortcuts() const { return groupShortcuts(1); }
    ShortcutMap groupShortcuts(qsizetype index) const;

    TessimarCore::ShortcutConfiguration m_configuration;
};

} // namespace OrvoKeyboard
