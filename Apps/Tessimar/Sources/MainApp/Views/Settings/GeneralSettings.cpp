#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QVariantMap>

#include <MainApp/Services/TaskbarVisibilityController.h>
#include <MainApp/Views/Settings/GeneralSettings.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory generalSettingsLog{QStringLiteral("Settings")};

QVariantList pickerOptions(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QVariantList list;
    for (const auto& [key, value] : entries)
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                                {QStringLiteral("value"), QString::fromLatin1(value)}});
    return list;
}

} // namespace

GeneralSettings::GeneralSettings(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators)) {
    // The entry is what the desktop acts on: the switch shows it, and a flag that says otherwise is put
    // right.
    if (!m_collaborators.isPreview) {
        const bool present = m_collaborators.autostart.exists();
        if (m_collaborators.standard->boolValue(launchAtLoginKey) != present)
            m_collaborators.standard->set(present, launchAtLoginKey);
    }
}

QString GeneralSettings::selectedLanguage() const {
    return m_collaborators.shared->string(AppConfig::selectedLanguageKey).value_or(QStringLiteral("en"));
}

void GeneralSettings::setSelectedLanguage(const QString& code) {
    if (code == selectedLanguage())
        return;
    m_collaborators.shared->set(code, AppConfig::selectedLanguageKey);
    Q_EMIT selectedLanguageChanged();
}

QVariantList GeneralSettings::languageOptions() {
    return pickerOptions({{"settings.language.english", "en"},
                          {"settings.language.chinese", "zh-Hans"},
                          {"settings.language.traditionalChinese", "zh-Hant"},
                          {"settings.language.traditionalChineseHongKong", "zh-Hant-HK"},
                          {"settings.language.japanese", "ja"},
                          {"settings.language.korean", "ko"}});
}

QString GeneralSettings::appearance() const {
    return m_collaborators.standard->string(appearanceKey).value_or(QStringLiteral("system"));
}

void GeneralSettings::setAppearance(const QString& appearance) {
    if (appearance == this->appearance())
        return;
    m_collaborators.standard->set(appearance, appearanceKey);
    if (m_collaborators.applyAppearance)
        m_collaborators.applyAppearance(appearance);
    Q_EMIT appearanceChanged();
}

QVariantList GeneralSettings::appearanceOptions() {
    return pickerOptions({{"settings.appearance.system", "system"},
                          {"settings.appearance.light", "light"},
                          {"settings.appearance.dark", "dark"}});
}

bool GeneralSettings::soundFeedbackEnabled() const {
    return !m_collaborators.shared->contains(soundFeedbackKey) ||
           m_collaborators.shared->boolValue(soundFeedbackKey);
}

void GeneralSettings::setSoundFeedbackEnabled(bool enabled) {
    if (enabled == soundFeedbackEnabled())
        return;
    m_collaborators.shared->set(enabled, soundFeedbackKey);
    Q_EMIT soundFeedbackEnabledChanged();
}

bool GeneralSettings::launchAtLogin() const {
    return m_collaborators.standard->boolValue(launchAtLoginKey);
}

void GeneralSettings::setLaunchAtLogin(bool enabled) {
    if (enabled == launchAtLogin())
        return;
    if (!m_collaborators.isPreview) {
        const XdgAutostartEntry& entry = m_collaborators.autostart;
        if (!(enabled ? entry.install() : entry.remove())) {
            CommonKit::logError(enabled ? QStringLiteral("Failed to write the autostart entry")
                                        : QStringLiteral("Failed to remove the autostart entry"),
                                generalSettingsLog);
            // The switch goes back to what the desktop will do.
            Q_EMIT launchAtLoginChanged();
            return;
        }
    }
    m_collaborators.standard->set(enabled, launchAtLoginKey);
    Q_EMIT launchAtLoginChanged();
}

bool GeneralSettings::showInDock() const {
    return !m_collaborators.shared->contains(AppConfig::showInDockPreferenceKey) ||
           m_collaborators.shared->boolValue(AppConfig::showInDockPreferenceKey);
}

void GeneralSettings::updateDockVisibility(bool show) {
    if (m_collaborators.isPreview) {
        m_collaborators.shared->set(show, AppConfig::showInDockPreferenceKey);
    } else if (m_collaborators.taskbar->setShowingInDock(show)) {
        m_collaborators.shared->set(show, AppConfig::showInDockPreferenceKey);
        if (m_collaborators.channel)
            m_collaborators.channel->post(AppConfig::commandNotification(), std::nullopt,
                                          {{QStringLiteral("command"), dockVisibilityChangedCommand},
                                           {QStringLiteral("showsInDock"), show}});
    } else {
        setShowDockVisibilityError(true);
    }
    // Also after a refusal: the switch shows the stored choice again.
    Q_EMIT showInDockChanged();
}

void GeneralSettings::dismissDockVisibilityError() {
    setShowDockVisibilityError(false);
}

void GeneralSettings::setShowDockVisibilityError(bool shown) {
    if (shown == m_showDockVisibilityError)
        return;
    m_showDockVisibilityError = shown;
    Q_EMIT showDockVisibilityErrorChanged();
}

} // namespace OrvoKeyboard
