#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace CommonSettings {
class AppearanceState;
}

namespace OrvoKeyboard {

// Follows the desktop's colour-scheme preference through the settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme": 1 prefers dark, 2
// prefers light, 0 none) and hands it to an AppearanceState: read once when started, then at every
// SettingChanged. Without a portal, or without a preference, the desktop counts as light. Main thread only.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    DesktopColorScheme(CommonSettings::AppearanceState& state,
                       QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Subscribes to changes and asks for the current value (answered later).
    void start();
    // Whether the first answer, or its failure, came.
    bool hasAnswered() const { return m_answered; }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    // The whole signal: QtDBus matches it to the slot by the message alone.
    void settingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& value);

    CommonSettings::AppearanceState& m_state;
    QDBusConnection m_connection;
    bool m_answered = false;
};

} // namespace OrvoKeyboard
