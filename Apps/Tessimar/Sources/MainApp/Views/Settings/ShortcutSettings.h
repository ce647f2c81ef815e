#pragma once

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>
#include <MainApp/Views/Settings/ShortcutValidator.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;

// The settings page's shortcuts card: a copy of the stored key configuration and the five switches over
// it, edited through the card's recorders and switches. A switch that would turn on a conflicting action
// (or backups that would clash with the cancel key) stays off and shows the validator's first error. Each
// accepted change saves the whole configuration to the App Group suite once and asks the helper to reload
// it; a refused one saves nothing. Also the guidance line while the helper has not reported the
// accessibility permission granted. Main thread only.
class ShortcutSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool voiceInputShortcutEnabled READ voiceInputShortcutEnabled NOTIFY changed)
    Q_PROPERTY(bool handsFreeShortcutEnabled READ handsFreeShortcutEnabled NOTIFY changed)
    Q_PROPERTY(bool translationShortcutEnabled READ translationShortcutEnabled NOTIFY changed)
    // The voice-edit switch as it shows: off while voice input is off.
    Q_PROPERTY(bool effectiveVoiceEditShortcutEnabled READ effectiveVoiceEditShortcutEnabled NOTIFY changed)
    Q_PROPERTY(bool enableBackupShortcuts READ enableBackupShortcuts NOTIFY changed)
    Q_PROPERTY(bool middleMouseHandsFreeEnabled READ middleMouseHandsFreeEnabled NOTIFY changed)
    // Empty while no change was refused.
    Q_PROPERTY(QString shortcutToggleError READ shortcutToggleErrorText NOTIFY changed)
    Q_PROPERTY(bool showsAccessibilityGuidance READ showsAccessibilityGuidance NOTIFY changed)
    Q_PROPERTY(bool showResetShortcutsAlert READ showResetShortcutsAlert NOTIFY changed)
    // The voice-input keys the voice-edit row shows; "—" for none.
    Q_PROPERTY(QString voiceEditPrimaryText READ voiceEditPrimaryText NOTIFY changed)
    Q_PROPERTY(QString voiceEditBackupText READ voiceEditBackupText NOTIFY changed)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* voiceInputPrimaryRecorder READ
                   voiceInputPrimaryRecorder CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* voiceInputBackupRecorder READ voiceInputBackupRecorder
                   CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* handsFreePrimaryRecorder READ handsFreePrimaryRecorder
                   CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* handsFreeBackupRecorder READ handsFreeBackupRecorder
                   CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* translationPrimaryRecorder READ
                   translationPrimaryRecorder CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* translationBackupRecorder READ
                   translationBackupRecorder CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* cancelRecorder READ cancelRecorder CONSTANT)

public:
    using Action = ShortcutValidator::Action;
    using Group = ShortcutValidator::Group;

    static inline const QString reloadCommand = QStringLiteral("reloadShortcutConfiguration");
    static constexpr qreal shortcutColumnWidth = 144;

    struct Collaborators {
        // The suite the configuration is stored in; default AppConfig::appGroupId().
        QString suiteName;
        // Where the reload request goes to the helper; none: nowhere.
        InterProcessChannel* channel = nullptr;
        // Each recorder's own key-detection client is built from these.
        KeyDetectionClient::Collaborators keyDetection;
        // The recorders' wait before a rejected look clears; default CommonKit::sleepFor.
        KeyDetectionClient::Sleep recorderSleep;
        // Opens the desktop's accessibility settings; false when none could be opened.
        std::function<bool()> openAccessibilitySettings;
    };

    explicit ShortcutSettings(Collaborators collaborators, QObject* parent = nullptr);
    ~ShortcutSettings() override;

    const TessimarCore::ShortcutConfiguration& configuration() const { return m_config; }
    bool isInitialLoad() const { return m_isInitialLoad; }

    bool voiceInputShortcutEnabled() const { return m_voiceInputShortcutEnabled; }
    bool handsFreeShortcutEnabled() const { return m_handsFreeShortcutEnabled; }
    bool translationShortcutEnabled() const { return m_translationShortcutEnabled; }
    bool voiceEditShortcutEnabled() const { return m_voiceEditShortcutEnabled; }
    bool effectiveVoiceEditShortcutEnabled() const;
    bool enableBackupShortcuts() const { return m_enableBackupShortcuts; }
    bool middleMouseHandsFreeEnabled() const { return m_config.middleMouseHandsFreeEnabled; }
    const std::optional<QString>& shortcutToggleError() const { return m_shortcutToggleError; }
    std::optional<bool> helperAccessibilityGranted() const { return m_helperAccessibilityGranted; }
    bool showsAccessibilityGuidance() const { return !m_helperAccessibilityGranted.value_or(false); }
    bool showResetShortcutsAlert() const { return m_showResetShortcutsAlert; }
    QString voiceEditPrimaryText() const;
    QString voiceEditBackupText() const;

    ShortcutRecorderViewModel* voiceInputPrimaryRecorder() const { return m_recorders[0].get(); }
    ShortcutRecorderViewModel* voiceInputBackupRecorder() const { return m_recorders[1].get(); }
    ShortcutRecorderViewModel* handsFreePrimaryRecorder() const { return m_recorders[2].get(); }
    ShortcutRecorderViewModel* handsFreeBackupRecorder() const { return m_recorders[3].get(); }
    ShortcutRecorderViewModel* translationPrimaryRecorder() const { return m_recorders[4].get(); }
    ShortcutRecorderViewModel* translationBackupRecorder() const { return m_recorders[5].get(); }
    ShortcutRecorderViewModel* cancelRecorder() const { return m_recorders[6].get(); }

    // Reads the stored configuration (the defaults when there is none) into the card and its switches;
    // clears the error and ends the initial load. Saves nothing.
    void loadShortcutConfiguration();
    // Copies the switches into the configuration, stores it and asks the helper to reload it.
    void saveShortcutConfiguration();
    // The helper's last report; none: not reported yet.
    void setHelperAccessibilityGranted(std::optional<bool> granted);

    // A recording action's switch; turning `cancel` off only clears the error.
    void setShortcutEnabled(Action action, bool enabled);
    // Why turning the action on would be refused; nothing when it would not.
    std::optional<QString> shortcutEnablementValidationError(Action action) const;
    // Entry 0 and 1 of a recording action's list; nothing when the list is shorter. The cancel key has
    // one entry.
    std::optional<TessimarCore::KeyboardShortcut> primaryShortcut(Action action) const;
    std::optional<TessimarCore::KeyboardShortcut> backupShortcut(Action action) const;
    // No primary leaves Fn alone; the backup pads the list with Control+Option first.
    void setPrimaryShortcut(Action action, const std::optional<TessimarCore::KeyboardShortcut>& shortcut);
    void setBackupShortcut(Action action, const std::optional<TessimarCore::KeyboardShortcut>& shortcut);
    // Escape while the list is empty.
    TessimarCore::KeyboardShortcut cancelShortcut() const;
    // Nothing is ignored.
    void setCancelShortcut(const std::optional<TessimarCore::KeyboardShortcut>& shortcut);

    // "voiceInput", "handsFree" or "translation".
    Q_INVOKABLE void setShortcutEnabled(const QString& action, bool enabled);
    Q_INVOKABLE void setVoiceEditShortcutEnabled(bool enabled);
    // Refused (with the error shown) when the cancel key would clash with the backups.
    Q_INVOKABLE void setEnableBackupShortcuts(bool enabled);
    // Ignored while the hands-free shortcut is off.
    Q_INVOKABLE void setMiddleMouseHandsFreeEnabled(bool enabled);
    Q_INVOKABLE void requestResetShortcuts();
    Q_INVOKABLE void cancelResetShortcuts();
    // The confirmation's reset: the default configuration and switches, saved.
    Q_INVOKABLE void resetShortcutsToDefaults();
    Q_INVOKABLE void openAccessibilitySettings();

Q_SIGNALS:
    void changed();

private:
    QString shortcutToggleErrorText() const { return m_shortcutToggleError.value_or(QString()); }
    // The list of a recording action.
    QList<TessimarCore::KeyboardShortcut>& list(Action action);
    const QList<TessimarCore::KeyboardShortcut>& list(Action action) const;
    bool* flag(Action action);
    void setError(std::optional<QString> error);
    // Saves after a switch changed, once the stored configuration was read.
    void switchChanged();
    std::unique_ptr<ShortcutRecorderViewModel> makeRecorder(Action action, Group group);
    void recorded(Action action, Group group, const ShortcutRecorderViewModel& recorder);
    // The recorders show the configuration as it is now.
    void showConfiguration();

    QString m_suiteName;
    QPointer<InterProcessChannel> m_channel;
    KeyDetectionClient::Collaborators m_keyDetection;
    KeyDetectionClient::Sleep m_recorderSleep;
    std::function<bool()> m_openAccessibilitySettings;

    TessimarCore::ShortcutConfiguration m_config;
    bool m_enableBackupShortcuts = false;
    bool m_voiceInputShortcutEnabled = true;
    bool m_handsFreeShortcutEnabled = true;
    bool m_translationShortcutEnabled = true;
    bool m_voiceEditShortcutEnabled = true;
    std::optional<QString> m_shortcutToggleError;
    bool m_showResetShortcutsAlert = false;
    bool m_isInitialLoad = true;
    std::optional<bool> m_helperAccessibilityGranted;
    // Voice input, hands-free and translation (primary, backup each), then the cancel key.
    std::vector<std::unique_ptr<ShortcutRecorderViewModel>> m_recorders;
};

} // namespace OrvoKeyboard
