#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <MainApp/Platform/XdgAutostartEntry.h>
#include <functional>
#include <memory>

namespace OrvoKeyboard {

class InterProcessChannel;
class TaskbarVisibilityController;

// The settings page's general card: the interface language, the appearance, the sound cues, the start at
// login and the taskbar entry. Each writes its stored setting at once. The taskbar switch applies the
// policy first and stores and announces the choice only when the policy took; the start at login follows
// the desktop's autostart entry, which it writes or removes, and whose presence it shows. Main thread only.
class GeneralSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY
                   selectedLanguageChanged)
    // [{"key": label key, "value": stored code}], in display order.
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(QVariantList appearanceOptions READ appearanceOptions CONSTANT)
    Q_PROPERTY(bool soundFeedbackEnabled READ soundFeedbackEnabled WRITE setSoundFeedbackEnabled NOTIFY
                   soundFeedbackEnabledChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showInDock READ showInDock NOTIFY showInDockChanged)
    Q_PROPERTY(
        bool showDockVisibilityError READ showDockVisibilityError NOTIFY showDockVisibilityErrorChanged)

public:
    static inline const QString appearanceKey = QStringLiteral("appearance");
    static inline const QString soundFeedbackKey = QStringLiteral("OrvoKeyboard.SoundFeedbackEnabled");
    static inline const QString launchAtLoginKey = QStringLiteral("OrvoKeyboardLaunchAtLogin");
    static inline const QString dockVisibilityChangedCommand = QStringLiteral("dockVisibilityChanged");

    struct Collaborators {
        // The App Group suite and the program's own defaults.
        std::shared_ptr<CommonSettings::UserDefaults> shared;
        std::shared_ptr<CommonSettings::UserDefaults> standard;
        // Applies a stored appearance to the program's windows.
        std::function<void(const QString&)> applyAppearance;
        // The program's taskbar entry; not used in a preview.
        TaskbarVisibilityController* taskbar = nullptr;
        // Where the taskbar choice goes to the helper; none: nowhere.
        InterProcessChannel* channel = nullptr;
        XdgAutostartEntry autostart;
        bool isPreview = false;
    };

    explicit GeneralSettings(Collaborators collaborators, QObject* parent = nullptr);

    QString selectedLanguage() const;
    void setSelectedLanguage(const QString& code);
    static QVariantList languageOptions();
    QString appearance() const;
    void setAppearance(const QString& appearance);
    static QVariantList appearanceOptions();
    bool soundFeedbackEnabled() const;
    void setSoundFeedbackEnabled(bool enabled);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);
    bool showInDock() const;
    bool showDockVisibilityError() const { return m_showDockVisibilityError; }

    // The taskbar switch: applies the policy, then stores and announces the choice; a refused policy
    // leaves the choice as it was and shows the error.
    Q_INVOKABLE void updateDockVisibility(bool show);
    Q_INVOKABLE void dismissDockVisibilityError();

Q_SIGNALS:
    void selectedLanguageChanged();
    void appearanceChanged();
    void soundFeedbackEnabledChanged();
    void launchAtLoginChanged();
    void showInDockChanged();
    void showDockVisibilityErrorChanged();

private:
    void setShowDockVisibilityError(bool shown);

    Collaborators m_collaborators;
    bool m_showDockVisibilityError = false;
};

} // namespace OrvoKeyboard
