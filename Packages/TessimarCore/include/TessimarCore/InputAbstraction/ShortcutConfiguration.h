#pragma once

#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TessimarCore {

// The user's key bindings: the primary (push-to-talk and tap) shortcut, the hands-free and translation
// toggles and the cancel key, the switches that enable them, and the keys the helper swallows. In each
// action list the first binding is the main one and the rest are backups. Stored as JSON under
// "ShortcutConfiguration" in the application group's defaults suite.
class ShortcutConfiguration {
public:
    static inline const QString userDefaultsKey = QStringLiteral("ShortcutConfiguration");

    QList<KeyboardShortcut> primaryModifiers;
    QList<KeyboardShortcut> handsFreeToggle;
    QList<KeyboardShortcut> translationToggle;
    bool voiceInputEnabled = true;
    bool handsFreeEnabled = true;
    // The middle mouse button toggles hands-free (acted on by the event tap).
    bool middleMouseHandsFreeEnabled = false;
    bool translationEnabled = true;
    bool voiceEditEnabled = true;
    // The backups of the three action lists are active too.
    bool enableBackupShortcuts = false;
    QSet<quint16> blockedKeyCodes;

    // The default configuration. The backup shortcuts (Control + Alt, Control + Shift and their combinations)
    // stay off: they would fire on everyday chords such as Ctrl+Alt+T or Ctrl+Shift+V. Right Control plays
    // the Fn key on Linux.
    static const ShortcutConfiguration& defaultConfiguration();

    ShortcutConfiguration(QList<KeyboardShortcut> primaryModifiers, QList<KeyboardShortcut> handsFreeToggle,
                          QList<KeyboardShortcut> translationToggle, QList<KeyboardShortcut> cancelKey,
                          bool voiceInputEnabled, bool handsFreeEnabled, bool middleMouseHandsFreeEnabled,
                          bool translationEnabled, bool voiceEditEnabled, bool enableBackupShortcuts,
                          QSet<quint16> blockedKeyCodes);

    // Always exactly one binding, valid as a cancel key.
    const QList<KeyboardShortcut>& cancelKey() const { return m_cancelKey; }
    // Keeps the first valid cancel binding of the list (Escape when there is none), normalised.
    void setCancelKey(const QList<KeyboardShortcut>& bindings);

    bool effectiveVoiceEditEnabled() const { return voiceEditEnabled && voiceInputEnabled; }
    bool effectiveMiddleMouseHandsFreeEnabled() const {
        return handsFreeEnabled && middleMouseHandsFreeEnabled;
    }

    // The bindings of an action in force: none when the action is off; all with backups enabled, else
    // only the first.
    QList<KeyboardShortcut> activePrimaryShortcuts() const;
    QList<KeyboardShortcut> activeHandsFreeShortcuts() const;
    QList<KeyboardShortcut> activeTranslationShortcuts() const;

    // The first binding in force of the action that the event matches.
    std::optional<KeyboardShortcut> matchesPrimaryModifier(const KeyboardInputEvent& event) const;
    std::optional<KeyboardShortcut> matchesHandsFreeToggle(const KeyboardInputEvent& event) const;
    std::optional<KeyboardShortcut> matchesTranslationToggle(const KeyboardInputEvent& event) const;
    std::optional<KeyboardShortcut> matchesCancelKey(const KeyboardInputEvent& event) const;
    bool shouldBlockKeyCode(const KeyboardInputEvent& event) const;

    // The bindings in force that use Fn: primary, then hands-free, then translation.
    QList<KeyboardShortcut> shortcutsUsingFn() const;
    bool usesFnKey() const { return !shortcutsUsingFn().isEmpty(); }
    bool isDefault() const;
    void resetToDefaults();

    // Stores the configuration in the named suite (the standard defaults when it cannot be opened).
    void save(const QString& suiteName) const;
    // The stored configuration, or the default when there is none or it does not decode.
    static ShortcutConfiguration load(const QString& suiteName);
    static void removeSaved(const QString& suiteName);

    QJsonObject toJson() const;
    // Missing or null keys take their default; a value of the wrong type throws CommonKit::DecodingError.
    static ShortcutConfiguration fromJson(const QJsonObject& json);

    friend bool operator==(const ShortcutConfiguration&, const ShortcutConfiguration&) = default;

private:
    QList<KeyboardShortcut> activeBindings(const QList<KeyboardShortcut>& bindings, bool enabled) const;
    void logSummary(const QString& heading) const;

    QList<KeyboardShortcut> m_cancelKey;
};

} // namespace TessimarCore
