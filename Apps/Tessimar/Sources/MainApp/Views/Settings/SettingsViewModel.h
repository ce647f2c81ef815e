#pragma once

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppRuntime.h>
#include <TessimarCore/Models/LanguageVariantPreferenceGroup.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <MainApp/Platform/XdgAutostartEntry.h>
#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Settings/AboutSettings.h>
#include <MainApp/Views/Settings/AccountSettings.h>
#include <MainApp/Views/Settings/CrossPlatformPromoCard.h>
#include <MainApp/Views/Settings/GeneralSettings.h>
#include <MainApp/Views/Settings/InterfaceLanguageRestart.h>
#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>
#include <MainApp/Views/Settings/ShortcutSettings.h>
#include <MainApp/Views/Settings/TranscriptionSettings.h>
#include <MainApp/Views/Settings/UsageStatsSummary.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;
class StatsService;

// The settings page: one part per card over the settings both programs read (the App Group suite) and
// the program's own. Each time the page becomes the shown one it asks the helper for its accessibility
// permission, takes the interface language as accepted, reads the language variants and the key
// configuration; it asks again whenever the program becomes active, and keeps the helper's answer for the
// shortcuts card. Main thread only.
class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(OrvoKeyboard::AccountSettings* account READ account CONSTANT)
    Q_PROPERTY(OrvoKeyboard::CrossPlatformPromoCard* promo READ promo CONSTANT)
    Q_PROPERTY(OrvoKeyboard::UsageStatsSummary* usage READ usage CONSTANT)
    Q_PROPERTY(OrvoKeyboard::GeneralSettings* general READ general CONSTANT)
    Q_PROPERTY(OrvoKeyboard::InterfaceLanguageRestart* languageRestart READ languageRestart CONSTANT)
    Q_PROPERTY(OrvoKeyboard::TranscriptionSettings* transcription READ transcription CONSTANT)
    Q_PROPERTY(OrvoKeyboard::MicrophoneSettingsRow* microphone READ microphone CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutSettings* shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(OrvoKeyboard::AboutSettings* about READ about CONSTANT)

public:
    static inline const QString accessibilityGranted = QStringLiteral("accessibility:granted");
    static inline const QString accessibilityDenied = QStringLiteral("accessibility:denied");

    // Each left empty takes its default.
    struct Collaborators {
        // Default: AppRuntime::mode().
        std::optional<AppRuntime::Mode> mode;
        // The program's channel to the helper; none: nothing is asked or announced.
        InterProcessChannel* channel = nullptr;
        // The program's account client; none: nobody is signed in.
        CommonAuth::AccountClient* account = nullptr;
        // Default: Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        // Default: CrashReporter::shared().clearIdentity().
        std::function<void()> clearCrashIdentity;
        // The program's updater; none: no update check.
        AppUpdater* updater = nullptr;
        // The lifetime totals; none: zeros.
        StatsService* stats = nullptr;
        // Default: TaskbarVisibilityController::shared().
        TaskbarVisibilityController* taskbar = nullptr;
        // Default: the program's appearance state.
        std::function<void(const QString&)> applyAppearance;
        // Default: LinkOpener::shared().
        std::function<bool(const QUrl&)> openUrl;
        // Shows the onboarding again; none: nothing.
        std::function<void()> resetOnboarding;
        // Opens the desktop's accessibility settings; none: nothing.
        std::function<bool()> openAccessibilitySettings;
        // Default: XdgAutostartEntry::mainProgram().
        std::optional<XdgAutostartEntry> autostart;
        // The restart's helpers, start, wait and termination path.
        InterfaceLanguageRestart::Collaborators restart;
        // The shortcut recorders' key detection; nothing: the preview's, which reports idle.
        KeyDetectionClient::Collaborators keyDetection;
        KeyDetectionClient::Sleep recorderSleep;
        MicrophoneSettingsRow::Collaborators microphone;
        // Default: LanguageVariantPreferences::groups().
        std::optional<QList<TessimarCore::LanguageVariantPreferenceGroup>> languageVariantGroups;
    };

    explicit SettingsViewModel(Collaborators collaborators, bool isActive = true, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    static QString productName();

    AccountSettings* account() const { return m_account.get(); }
    CrossPlatformPromoCard* promo() const { return m_promo.get(); }
    UsageStatsSummary* usage() const { return m_usage.get(); }
    GeneralSettings* general() const { return m_general.get(); }
    InterfaceLanguageRestart* languageRestart() const { return m_languageRestart.get(); }
    TranscriptionSettings* transcription() const { return m_transcription.get(); }
    MicrophoneSettingsRow* microphone() const { return m_microphone.get(); }
    ShortcutSettings* shortcuts() const { return m_shortcuts.get(); }
    AboutSettings* about() const { return m_about.get(); }

    // Asks the helper for its accessibility permission; it answers later, or not at all.
    void queryHelperAccessibilityPermission();
    // The program became the active application.
    void applicationDidBecomeActive();

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;

Q_SIGNALS:
    void isActiveChanged();

private:
    void activated();
    void helperReported(const QString& name, const std::optional<QString>& object);

    bool m_isActive = false;
    QPointer<InterProcessChannel> m_channel;
    std::shared_ptr<CommonSettings::UserDefaults> m_shared;
    std::unique_ptr<AccountSettings> m_account;
    std::unique_ptr<CrossPlatformPromoCard> m_promo;
    std::unique_ptr<UsageStatsSummary> m_usage;
    std::unique_ptr<GeneralSettings> m_general;
    std::unique_ptr<InterfaceLanguageRestart> m_languageRestart;
    std::unique_ptr<TranscriptionSettings> m_transcription;
    std::unique_ptr<MicrophoneSettingsRow> m_microphone;
    std::unique_ptr<ShortcutSettings> m_shortcuts;
    std::unique_ptr<AboutSettings> m_about;
};

} // namespace OrvoKeyboard
