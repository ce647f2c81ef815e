#pragma once

#include <CommonSettings/ThemeMode.h>
#include <CommonSettings/UserDefaults.h>

#include <QDateTime>
#include <QObject>

#include <optional>

namespace CommonSettings {

// An observable model of a few application-wide settings kept in the standard defaults: onboarding done,
// appearance, notifications, how often the application was opened and whether a review was requested,
// with the rule that decides when to ask for one. Values are read once at construction and written back on
// every change; a change notifies only when the value differs.
class AppSettingsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(int themeModeRawValue READ themeModeRawValue WRITE setThemeModeRawValue NOTIFY
                   themeModeRawValueChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
                   notificationsEnabledChanged)
    Q_PROPERTY(int appOpenCount READ appOpenCount WRITE setAppOpenCount NOTIFY appOpenCountChanged)
    Q_PROPERTY(bool hasRequestedReview READ hasRequestedReview WRITE setHasRequestedReview NOTIFY
                   hasRequestedReviewChanged)
    Q_PROPERTY(bool shouldRequestReview READ shouldRequestReview NOTIFY shouldRequestReviewChanged)

public:
    // The manager of the running program's standard defaults.
    static AppSettingsManager& shared();
    explicit AppSettingsManager(UserDefaults& defaults, QObject* parent = nullptr);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    int themeModeRawValue() const { return m_themeModeRawValue; }
    void setThemeModeRawValue(int value);
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool value);
    int appOpenCount() const { return m_appOpenCount; }
    void setAppOpenCount(int value);
    bool hasRequestedReview() const { return m_hasRequestedReview; }
    void setHasRequestedReview(bool value);

    // light for 1, dark for 2, system for anything else.
    ThemeMode themeMode() const;
    void setThemeMode(ThemeMode mode);
    // Read from the store on every access.
    std::optional<QDateTime> lastOpenedDate() const;
    // True from the fifth recorded open until a review was requested.
    bool shouldRequestReview() const { return !m_hasRequestedReview && m_appOpenCount >= 5; }

    Q_INVOKABLE void recordAppOpen();
    Q_INVOKABLE void markReviewRequested();
    // Back to the values of a fresh store; the last-opened date stays.
    Q_INVOKABLE void resetAllSettings();

Q_SIGNALS:
    void hasCompletedOnboardingChanged();
    void themeModeRawValueChanged();
    void notificationsEnabledChanged();
    void appOpenCountChanged();
    void hasRequestedReviewChanged();
    void shouldRequestReviewChanged();

private:
    template <typename T>
    void store(T& field, const T& value, const QString& key, void (AppSettingsManager::*changed)());

    UserDefaults& m_defaults;
    bool m_hasCompletedOnboarding;
    int m_themeModeRawValue;
    bool m_notificationsEnabled;
    int m_appOpenCount;
    bool m_hasRequestedReview;
};

// Applies the chosen appearance to the application's palette and follows later changes of it.
void applyTheme(AppSettingsManager& settings);

} // namespace CommonSettings
