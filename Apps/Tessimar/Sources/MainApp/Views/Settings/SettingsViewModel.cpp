#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefault.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QGuiApplication>
#include <QQmlEngine>

#include <MainApp/Services/TaskbarVisibilityController.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>

namespace OrvoKeyboard {

namespace {

const QString settingsAudioInputDeviceKey = QStringLiteral("OrvoKeyboard.AudioInputDevice");
const QString settingsAudioInputDeviceNameKey = QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName");

} // namespace

SettingsViewModel::SettingsViewModel(Collaborators collaborators, bool isActive, QObject* parent)
    : QObject(parent)
    , m_channel(collaborators.channel)
    , m_shared(AppConfig::sharedDefaults()) {
    const bool isPreview = collaborators.mode.value_or(AppRuntime::mode()) == AppRuntime::Mode::preview;
    const std::shared_ptr<CommonSettings::UserDefaults> standard = AppConfig::standardDefaults();
    const std::function<bool(const QUrl&)> openUrl =
        collaborators.openUrl ? std::move(collaborators.openUrl) : LinkOpener::shared().urlOpener();

    m_account = std::make_unique<AccountSettings>(
        AccountSettings::Collaborators{collaborators.account, collaborators.analytics,
                                       collaborators.clearCrashIdentity, m_channel, isPreview});
    m_promo = std::make_unique<CrossPlatformPromoCard>(
        isActive,
        CrossPlatformPromoCard::Collaborators{standard, collaborators.analytics, openUrl, isPreview});
    m_usage = std::make_unique<UsageStatsSummary>(collaborators.stats);
    m_general = std::make_unique<GeneralSettings>(GeneralSettings::Collaborators{
        m_shared, standard,
        collaborators.applyAppearance
            ? std::move(collaborators.applyAppearance)
            : std::function<void(const QString&)>([](const QString& appearance) {
                  CommonSettings::AppearanceState::shared().setPreference(
                      CommonSettings::AppearanceState::preferenceFromAppearance(appearance));
              }),
        collaborators.taskbar ? collaborators.taskbar : &TaskbarVisibilityController::shared(), m_channel,
        collaborators.autostart.value_or(XdgAutostartEntry::mainProgram()), isPreview});
    m_languageRestart = std::make_unique<InterfaceLanguageRestart>(std::move(collaborators.restart));
    m_transcription = std::make_unique<TranscriptionSettings>(TranscriptionSettings::Collaborators{
        m_shared, std::move(collaborators.languageVariantGroups), {}, {}});
    m_microphone = std::make_unique<MicrophoneSettingsRow>(
        MicrophoneSettingsRow::Bindings{
            CommonSettings::UserDefault<QString>(settingsAudioInputDeviceKey,
                                                 QStringLiteral("system_default"), *m_shared),
            CommonSettings::UserDefault<QString>(settingsAudioInputDeviceNameKey, QString(), *m_shared)},
        std::move(collaborators.microphone));
    m_shortcuts = std::make_unique<ShortcutSettings>(ShortcutSettings::Collaborators{
        AppConfig::appGroupId(), m_channel, std::move(collaborators.keyDetection),
        std::move(collaborators.recorderSleep), std::move(collaborators.openAccessibilitySettings)});
    m_about = std::make_unique<AboutSettings>(AboutSettings::Collaborators{
        collaborators.updater, openUrl, std::move(collaborators.resetOnboarding)});
    // The page's QML reads the parts; they stay this model's.
    for (QObject* part : std::initializer_list<QObject*>{
             m_account.get(), m_promo.get(), m_usage.get(), m_general.get(), m_languageRestart.get(),
             m_transcription.get(), m_microphone.get(), m_shortcuts.get(), m_about.get()})
        QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);

    connect(m_general.get(), &GeneralSettings::selectedLanguageChanged, this, [this] {
        m_languageRestart->languageChanged(m_general->selectedLanguage());
        Q_EMIT m_about->linksChanged();
    });
    if (m_channel)
        connect(m_channel, &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                    helperReported(name, object);
                });
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    setActive(isActive);
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::setActive(bool active) {
    if (active == m_isActive)
        return;
    m_isActive = active;
    m_microphone->setActive(active);
    m_promo->setActive(active);
    if (active)
        activated();
    Q_EMIT isActiveChanged();
}

void SettingsViewModel::activated() {
    queryHelperAccessibilityPermission();
    m_languageRestart->accept(m_general->selectedLanguage());
    m_transcription->loadLanguageVariantSelections();
    m_shortcuts->loadShortcutConfiguration();
}

void SettingsViewModel::queryHelperAccessibilityPermission() {
    if (m_channel)
        m_channel->post(AppConfig::queryPermissionStatusNotification());
}

void SettingsViewModel::applicationDidBecomeActive() {
    if (m_isActive)
        queryHelperAccessibilityPermission();
}

void SettingsViewModel::helperReported(const QString& name, const std::optional<QString>& object) {
    if (name != AppConfig::permissionStatusNotification() || !object)
        return;
    // The helper reports its microphone permission on the same name; only these two count here.
    if (*object == accessibilityGranted)
        m_shortcuts->setHelperAccessibilityGranted(true);
    else if (*object == accessibilityDenied)
        m_shortcuts->setHelperAccessibilityGranted(false);
}

QString SettingsViewModel::productName() {
    return AppConfig::productName();
}

QString SettingsViewModel::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

} // namespace OrvoKeyboard
