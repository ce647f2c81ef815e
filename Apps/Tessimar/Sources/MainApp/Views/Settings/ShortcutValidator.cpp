#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Settings/ShortcutValidator.h>

namespace OrvoKeyboard {

using TessimarCore::KeyboardEventType;
using TessimarCore::KeyboardInputEvent;
using TessimarCore::KeyboardShortcut;
using TessimarCore::KeyModifiers;
using TessimarCore::ShortcutConfiguration;
using Action = ShortcutValidator::Action;

namespace {

constexpr std::array<Action, 3> triggerActions{Action::voiceInput, Action::handsFree, Action::translation};

bool keyedAlike(const KeyboardShortcut& a, const KeyboardShortcut& b) {
    return a.keyCode == b.keyCode || (!a.keyCode && !b.keyCode);
}

bool matchesTableRow(const KeyboardShortcut& proposed, const KeyboardShortcut& row) {
    return keyedAlike(proposed, row) &&
           proposed.requiredModifiers.normalizedForShortcutMatching(row.requiredModifiers) ==
               row.requiredModifiers - KeyModifiers::capsLock();
}

// The action's list and switch, of a configuration or of a copy being changed (`cancel` has neither).
template <typename Configuration>
auto& shortcuts(Configuration& configuration, Action action) {
    switch (action) {
    case Action::voiceInput:
        return configuration.primaryModifiers;
    case Action::handsFree:
        return configuration.handsFreeToggle;
    case Action::translation:
    case Action::cancel:
        break;
    }
    return configuration.translationToggle;
}

template <typename Configuration>
auto& isEnabled(Configuration& configuration, Action action) {
    switch (action) {
    case Action::voiceInput:
        return configuration.voiceInputEnabled;
    case Action::handsFree:
        return configuration.handsFreeEnabled;
    case Action::translation:
    case Action::cancel:
        break;
    }
    return configuration.translationEnabled;
}

KeyboardInputEvent probeEvent(KeyboardEventType type, std::optional<quint16> keyCode,
                              KeyModifiers modifiers) {
    return {KeyboardInputEvent::Clock::now(), type, keyCode, modifiers};
}

// Whether pressing the cancel key `cancel`, alone or with one of the `held` primary modifier sets down,
// also triggers the action shortcut `trigger`.
bool conflicts(const KeyboardShortcut& trigger, const KeyboardShortcut& cancel,
               const QList<KeyModifiers>& held) {
    QList<KeyModifiers> probes{cancel.requiredModifiers, trigger.requiredModifiers,
                               cancel.requiredModifiers | trigger.requiredModifiers};
    if (keyedAlike(trigger, cancel)) {
        if (cancel.isFunctionKey()) {
            for (qsizetype i = 0; i < 3; ++i)
                probes.append(probes[i] | KeyModifiers::fn());
        }
        QList<KeyModifiers> heldSets{KeyModifiers::none()};
        heldSets.append(held);
        for (const KeyModifiers h : std::as_const(heldSets)) {
            for (const KeyModifiers p : std::as_const(probes)) {
                const KeyboardInputEvent event =
                    probeEvent(KeyboardEventType::keyDown, cancel.keyCode, p | h);
                if (cancel.matchesCancelEvent(event, h) && trigger.matches(event))
                    return true;
            }
        }
        return false;
    }
    // A modifier-only trigger held while another cancel key than plain Escape is pressed.
    if (cancel == KeyboardShortcut::escape() || trigger.keyCode)
        return false;
    const KeyModifiers required = trigger.requiredModifiers;
    if (cancel.isFunctionKey() && (required - KeyModifiers::fn() - KeyModifiers::capsLock()).isEmpty())
        return false;
    for (const KeyModifiers p : std::as_const(probes)) {
        const KeyboardInputEvent event = probeEvent(KeyboardEventType::keyDown, cancel.keyCode, p);
        if (cancel.matchesCancelEvent(event, KeyModifiers::none()) && p.satisfiesSideRequirements(required) &&
            p.normalizedForShortcutMatching(required).contains(required - KeyModifiers::capsLock()))
            return true;
    }
    return false;
}

// Whether the cancel key `cancel` fires together with an enabled trigger of `configuration`.
bool cancelConflicts(const ShortcutConfiguration& configuration, const KeyboardShortcut& cancel) {
    const qsizetype entries = configuration.enableBackupShortcuts ? 2 : 1;
    QList<KeyModifiers> held;
    if (configuration.voiceInputEnabled) {
        for (const KeyboardShortcut& primary :
             configuration.primaryModifiers.first(std::min(entries, configuration.primaryModifiers.size())))
            held.append(primary.requiredModifiers);
    }
    for (const Action action : triggerActions) {
        if (!isEnabled(configuration, action))
            continue;
        const QList<KeyboardShortcut>& list = shortcuts(configuration, action);
        for (const KeyboardShortcut& trigger : list.first(std::min(entries, list.size()))) {
            if (conflicts(trigger, cancel, held))
                return true;
        }
    }
    return false;
}

} // namespace

const QList<KeyboardShortcut>& ShortcutValidator::reservedShortcuts() {
    static const QList<KeyboardShortcut> table{
        {KeyboardInputEvent::escapeKeyCode, KeyModifiers::command() | KeyModifiers::option()}};
    return table;
}

// What Linux desktops and their programs answer themselves, named as the desktop names keys.
const QList<ShortcutValidator::SystemShortcut>& ShortcutValidator::commonSystemShortcuts() {
    static const QList<SystemShortcut> table = [] {
        const auto row = [](std::optional<quint16> keyCode, KeyModifiers modifiers, const char* name) {
            return SystemShortcut{{keyCode, modifiers}, QString::fromLatin1(name)};
        };
        const KeyModifiers ctrl = KeyModifiers::control();
        const KeyModifiers alt = KeyModifiers::option();
        return QList<SystemShortcut>{
            row(12, ctrl, "Quit (Ctrl+Q)"),
            row(13, ctrl, "Close Window (Ctrl+W)"),
            row(31, ctrl, "Open (Ctrl+O)"),
            row(1, ctrl, "Save (Ctrl+S)"),
            row(8, ctrl, "Copy (Ctrl+C)"),
            row(9, ctrl, "Paste (Ctrl+V)"),
            row(7, ctrl, "Cut (Ctrl+X)"),
            row(0, ctrl, "Select All (Ctrl+A)"),
            row(6, ctrl, "Undo (Ctrl+Z)"),
            row(48, alt, "Switch Windows (Alt+Tab)"),
            row(118, alt, "Close Window (Alt+F4)"),
            row(std::nullopt, KeyModifiers::command(), "Activities or Application Menu (Super)"),
            row(17, ctrl | alt, "Open Terminal (Ctrl+Alt+T)"),
            row(108, KeyModifiers::none(), "Screenshot (Print)"),
        };
    }();
    return table;
}

ShortcutValidator::ShortcutValidator(ShortcutConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

QString ShortcutValidator::name(Action action) {
    switch (action) {
    case Action::voiceInput:
        return QStringLiteral("Voice Input");
    case Action::handsFree:
        return QStringLiteral("Hands-free Mode");
    case Action::translation:
        return QStringLiteral("Translation Mode");
    case Action::cancel:
        break;
    }
    return {};
}

QString ShortcutValidator::name(Group group) {
    return group == Group::primary ? QStringLiteral("Primary") : QStringLiteral("Backup");
}

ShortcutValidationResult ShortcutValidator::validate(const KeyboardShortcut& proposed, Action action,
                                                     Group group) const {
    using TessimarCore::LocalizedStrings;
    ShortcutValidationResult result;
    if (action == Action::cancel && !proposed.isValidCancelBinding())
        result.errors.append(
            LocalizedStrings::localized(QStringLiteral("settings.shortcuts.cancel.invalid")));
    if (conflictsWithCancel(proposed, action, group))
        result.errors.append(
            LocalizedStrings::localized(QStringLiteral("settings.shortcuts.cancel.conflict")));

    const bool hasModifiers = !proposed.requiredModifiers.isEmpty();
    if (action == Action::voiceInput) {
        if (proposed.keyCode && !hasModifiers)
            result.errors.append(
                QStringLiteral("Voice input shortcut must include at least one modifier key"));
    } else if (!proposed.keyCode && !hasModifiers) {
        result.errors.append(QStringLiteral("Invalid shortcut: no modifiers or key"));
    }

    const QList<KeyboardShortcut>& reserved = reservedShortcuts();
    if (std::any_of(reserved.begin(), reserved.end(),
                    [&](const KeyboardShortcut& row) { return matchesTableRow(proposed, row); }))
        result.errors.append(QStringLiteral("This is a reserved system shortcut"));

    result.errors.append(findConflictsInGroup(proposed, action, group));

    for (const SystemShortcut& row : commonSystemShortcuts()) {
        if (matchesTableRow(proposed, row.shortcut)) {
            result.warnings.append(QStringLiteral("Conflicts with system shortcut: ") + row.name);
            break;
        }
    }
    if (const std::optional<QString> crossGroup = findCrossGroupConflict(proposed, action, group))
        result.warnings.append(*crossGroup);
    return result;
}

bool ShortcutValidator::conflictsWithCancel(const KeyboardShortcut& proposed, Action action,
                                            Group group) const {
    if (action == Action::cancel)
        return cancelConflicts(m_configuration, proposed);
    // The configuration as it would be with the proposal in place and its action on.
    ShortcutConfiguration proposal = m_configuration;
    QList<KeyboardShortcut>& list = shortcuts(proposal, action);
    const qsizetype index = group == Group::primary ? 0 : 1;
    while (list.size() <= index)
        list.append(proposed);
    list[index] = proposed;
    isEnabled(proposal, action) = true;
    return cancelConflicts(proposal, proposal.cancelKey().value(0, KeyboardShortcut::escape()));
}

QStringList ShortcutValidator::findConflictsInGroup(const KeyboardShortcut& proposed, Action action,
                                                    Group group) const {
    if (action == Action::cancel)
        return {};
    const ShortcutMap map = group == Group::primary ? primaryShortcuts() : backupShortcuts();
    const KeyboardEventType type =
        proposed.keyCode ? KeyboardEventType::keyDown : KeyboardEventType::flagsChanged;
    QStringList found;
    for (const Action other : triggerActions) {
        if (other == action || !isEnabled(m_configuration, other) || !map.contains(other))
            continue;
        const KeyboardShortcut existing = map.value(other);
        if (!keyedAlike(proposed, existing))
            continue;
        const KeyModifiers ours = proposed.requiredModifiers;
        const KeyModifiers theirs = existing.requiredModifiers;
        for (const KeyModifiers modifiers : {ours, theirs, ours | theirs}) {
            const KeyboardInputEvent event = probeEvent(type, proposed.keyCode, modifiers);
            if (proposed.matches(event) && existing.matches(event)) {
                found.append(QStringLiteral("Conflicts with %1 in %2 group").arg(name(other), name(group)));
                break;
            }
        }
    }
    return found;
}

std::optional<QString> ShortcutValidator::findCrossGroupConflict(const KeyboardShortcut& proposed,
                                                                 Action action, Group group) const {
    const Group otherGroup = group == Group::primary ? Group::backup : Group::primary;
    const ShortcutMap map = otherGroup == Group::primary ? primaryShortcuts() : backupShortcuts();
    if (!map.contains(action) || map.value(action) != proposed)
        return std::nullopt;
    return QStringLiteral("%1 and %2 use the same shortcut").arg(name(group), name(otherGroup));
}

ShortcutValidator::ShortcutMap ShortcutValidator::groupShortcuts(qsizetype index) const {
    ShortcutMap map;
    for (const Action action : triggerActions) {
        if (shortcuts(m_configuration, action).size() <= index)
            return {};
    }
    for (const Action action : triggerActions)
        map.insert(action, shortcuts(m_configuration, action).at(index));
    return map;
}

} // namespace OrvoKeyboard
