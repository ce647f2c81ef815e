#pragma once

#include <Shared/Config/AppRuntime.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Onboarding/Steps/ShortcutStepParameters.h>
#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;

// One of the onboarding's shortcut steps (its parameters say which): while shown, it asks the running
// helper, through a key-detection client of its own, to report the configured trigger's presses; the
// first press verifies the trigger and enables Continue, and the pressed state lights the drawn keyboard.
// Instead the user may open the customise panel and record another shortcut, which replaces entry 0 of the
// step's list in the stored configuration at once and is announced to the helper. A save reads the stored
// configuration afresh and changes that one entry only, so a change made elsewhere since the step appeared
// (the settings page beside the onboarding's window) survives. Main thread only.
class ShortcutStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShortcutPressed READ isShortcutPressed NOTIFY changed)
    Q_PROPERTY(bool hasVerifiedShortcut READ hasVerifiedShortcut NOTIFY changed)
    Q_PROPERTY(bool showCustomize READ showCustomize WRITE setShowCustomize NOTIFY changed)
    Q_PROPERTY(bool hasCustomShortcut READ hasCustomShortcut NOTIFY changed)
    // The recorded shortcut's display text; empty while there is none.
    Q_PROPERTY(QString customShortcutText READ customShortcutText NOTIFY changed)
    // Continue in the detection panel; the customise panel's needs a recorded shortcut.
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY changed)
    Q_PROPERTY(bool lightsShift READ lightsShift CONSTANT)
    Q_PROPERTY(QStringList keyCaps READ keyCaps CONSTANT)
    // The localisation keys of the step's texts, by role: "title", "description", "detected", "tryPress",
    // "defaultKey", "customizeHint", "customizePanelTitle", "customizePanelDescription", "customSet".
    Q_PROPERTY(QVariantMap textKeys READ textKeys CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutRecorderViewModel* recorder READ recorder CONSTANT)

public:
    static inline const QString reloadCommand = QStringLiteral("reloadShortcutConfiguration");

    struct Collaborators {
        // Default AppRuntime::mode(); a preview makes and ends no detection request.
        std::optional<AppRuntime::Mode> mode;
        // The suite of the configuration; default AppConfig::appGroupId().
        QString suiteName;
        // Where the reload command goes; none: nowhere.
        InterProcessChannel* channel = nullptr;
        // The step's own client and the recorder's (transport, clock, waits).
        KeyDetectionClient::Collaborators keyDetection;
        // The recorder's error clear; default CommonKit::sleepFor.
        KeyDetectionClient::Sleep recorderSleep;
    };

    ShortcutStepModel(const ShortcutStepParameters& parameters, Collaborators collaborators,
                      QObject* parent = nullptr);
    ~ShortcutStepModel() override;

    const ShortcutStepParameters& parameters() const { return m_parameters; }
    bool isShortcutPressed() const { return m_isShortcutPressed; }
    bool hasVerifiedShortcut() const { return m_hasVerifiedShortcut; }
    bool showCustomize() const { return m_showCustomize; }
    // Opening the panel stops the step's detection (the recorder runs its own); closing starts it again.
    void setShowCustomize(bool show);
    const std::optional<TessimarCore::KeyboardShortcut>& customShortcut() const { return m_customShortcut; }
    bool hasCustomShortcut() const { return m_customShortcut.has_value(); }
    QString customShortcutText() const;
    bool continueEnabled() const { return m_hasVerifiedShortcut || m_customShortcut.has_value(); }
    bool lightsShift() const { return m_parameters.lightsShift; }
    // The default shortcut's key caps with "+" between them.
    QStringList keyCaps() const;
    QVariantMap textKeys() const;
    ShortcutRecorderViewModel* recorder() const { return m_recorder.get(); }
    const TessimarCore::ShortcutConfiguration& shortcutConfig() const { return m_shortcutConfig; }
    KeyDetectionClient& keyDetection() { return *m_keyDetection; }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // One modifier-state string of the helper.
    void handleModifierState(const QString& state);
    // A recorded shortcut: entry 0 of the step's list in the stored configuration, then the announcement.
    void saveCustomShortcut(const TessimarCore::KeyboardShortcut& shortcut);

Q_SIGNALS:
    void changed();

private:
    void setupKeyMonitoring();
    void teardownKeyMonitoring();
    void recorded();

    const ShortcutStepParameters& m_parameters;
    AppRuntime::Mode m_mode;
    QString m_suiteName;
    QPointer<InterProcessChannel> m_channel;
    TessimarCore::ShortcutConfiguration m_shortcutConfig;
    std::unique_ptr<KeyDetectionClient> m_keyDetection;
    std::unique_ptr<ShortcutRecorderViewModel> m_recorder;
    bool m_isShortcutPressed = false;
    bool m_hasVerifiedShortcut = false;
    bool m_showCustomize = false;
    std::optional<TessimarCore::KeyboardShortcut> m_customShortcut;
};

} // namespace OrvoKeyboard
