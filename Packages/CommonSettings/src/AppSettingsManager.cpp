#include <CommonSettings/AppSettingsManager.h>
#include <CommonSettings/AppStorageKey.h>

#include <QGuiApplication>

namespace CommonSettings {

AppSettingsManager& AppSettingsManager::shared() {
    static AppSettingsManager instance(UserDefaults::standard());
    return instance;
}

AppSettingsManager::AppSettingsManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_hasCompletedOnboarding(defaults.boolValue(AppStorageKey::hasCompletedOnboarding))
    , m_themeModeRawValue(static_cast<int>(defaults.integer(AppStorageKey::themeMode)))
    , m_notificationsEnabled(defaults.object(AppStorageKey::notificationsEnabled).typeId() == QMetaType::Bool
                                 ? defaults.boolValue(AppStorageKey::notificationsEnabled)
                                 : true)
    , m_appOpenCount(static_cast<int>(defaults.integer(AppStorageKey::appOpenCount)))
    , m_hasRequestedReview(defaults.boolValue(AppStorageKey::hasRequestedReview)) {}

template <typename T>
void AppSettingsManager::store(T& field, const T& value, const QString& key,
                               void (AppSettingsManager::*changed)()) {
    const bool differs = field != value;
    const bool reviewBefore = shouldRequestReview();
    field = value;
    m_defaults.set(QVariant::fromValue(value), key);
    if (!differs)
        return;
    Q_EMIT(this->*changed)();
    if (reviewBefore != shouldRequestReview())
        Q_EMIT shouldRequestReviewChanged();
}

void AppSettingsManager::setHasCompletedOnboarding(bool value) {
    store(m_hasCompletedOnboarding, value, AppStorageKey::hasCompletedOnboarding,
          &AppSettingsManager::hasCompletedOnboardingChanged);
}

void AppSettingsManager::setThemeModeRawValue(int value) {
    store(m_themeModeRawValue, value, AppStorageKey::themeMode,
          &AppSettingsManager::themeModeRawValueChanged);
}

void AppSettingsManager::setNotificationsEnabled(bool value) {
    store(m_notificationsEnabled, value, AppStorageKey::notificationsEnabled,
          &AppSettingsManager::notificationsEnabledChanged);
}

void AppSettingsManager::setAppOpenCount(int value) {
    store(m_appOpenCount, value, AppStorageKey::appOpenCount, &AppSettingsManager::appOpenCountChanged);
}

void AppSettingsManager::setHasRequestedReview(bool value) {
    store(m_hasRequestedReview, value, AppStorageKey::hasRequestedReview,
          &AppSettingsManager::hasRequestedReviewChanged);
}

ThemeMode AppSettingsManager::themeMode() const {
    return m_themeModeRawValue == 1   ? ThemeMode::light
           : m_themeModeRawValue == 2 ? ThemeMode::dark
                                      : ThemeMode::system;
}

void AppSettingsManager::setThemeMode(ThemeMode mode) {
    setThemeModeRawValue(static_cast<int>(mode));
}

std::optional<QDateTime> AppSettingsManager::lastOpenedDate() const {
    return m_defaults.date(AppStorageKey::lastOpenedDate);
}

void AppSettingsManager::recordAppOpen() {
    setAppOpenCount(m_appOpenCount + 1);
    m_defaults.set(QDateTime::currentDateTimeUtc(), AppStorageKey::lastOpenedDate);
}

void AppSettingsManager::markReviewRequested() {
    setHasRequestedReview(true);
}

void AppSettingsManager::resetAllSettings() {
    setHasCompletedOnboarding(false);
    setThemeModeRawValue(0);
    setNotificationsEnabled(true);
    setAppOpenCount(0);
    setHasRequestedReview(false);
}

void applyTheme(AppSettingsManager& settings) {
    const auto apply = [&settings] {
        const auto scheme = ThemeModes::colorScheme(settings.themeMode());
        QGuiApplication::setPalette(ThemeModes::palette(scheme));
    };
    apply();
    QObject::connect(&settings, &AppSettingsManager::themeModeRawValueChanged, qApp, apply);
}

} // namespace CommonSettings
