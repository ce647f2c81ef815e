#pragma once

#include <QString>

namespace CommonSettings {

// The keys under which the application settings are kept in the standard defaults.
namespace AppStorageKey {
inline const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
inline const QString themeMode = QStringLiteral("themeMode");
inline const QString notificationsEnabled = QStringLiteral("notificationsEnabled");
inline const QString appOpenCount = QStringLiteral("appOpenCount");
inline const QString hasRequestedReview = QStringLiteral("hasRequestedReview");
inline const QString lastOpenedDate = QStringLiteral("lastOpenedDate");
} // namespace AppStorageKey

} // namespace CommonSettings
