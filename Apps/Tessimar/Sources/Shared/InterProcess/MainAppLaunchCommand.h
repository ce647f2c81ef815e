#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

// A page of the main program the helper asks for, left in the shared defaults (for a main program that is
// still starting) and sent with the helper's command notification.
struct MainAppLaunchCommand {
    enum class Command {
        showDashboard,
        showMainWindow,
        showAccount,
        showHistory,
        showDictionary,
        showSettings,
        checkForUpdates
    };
    enum class SidebarDestination { dashboard, account, history, dictionary, settings };

    static inline const QString pendingKey = QStringLiteral("OrvoKeyboard.PendingMainAppLaunchCommand");
    // A pending command older than this is dropped unexecuted.
    static constexpr qint64 maximumAgeSeconds = 30;

    QUuid id;
    Command command = Command::showMainWindow;
    // "menu_bar" or "status_menu".
    std::optional<QString> source;
    QDateTime createdAt;

    static QString rawValue(Command command);
    static std::optional<Command> commandFromRawValue(const QString& rawValue);
    static std::optional<SidebarDestination> destination(Command command);

    // The notification's user info: "command", "requestID" and, when there is one, "source".
    QVariantMap userInfo() const;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError; "id", "command" and "createdAt" are required.
    static MainAppLaunchCommand fromJson(const QJsonObject& object);

    // Replaces the pending command; nothing happens without a defaults store.
    static void save(const MainAppLaunchCommand& command,
                     const std::shared_ptr<CommonSettings::UserDefaults>& defaults);
    // Nothing when absent or not decodable.
    static std::optional<MainAppLaunchCommand>
    load(const std::shared_ptr<CommonSettings::UserDefaults>& defaults);
    // The pending command to carry out at launch: removed and returned when at most 30 s old (or dated in
    // the future), removed and dropped when older; a record that does not decode stays where it is.
    static std::optional<MainAppLaunchCommand>
    takePending(const std::shared_ptr<CommonSettings::UserDefaults>& defaults, const QString& reason,
                const QDateTime& now = QDateTime::currentDateTimeUtc());

    friend bool operator==(const MainAppLaunchCommand&, const MainAppLaunchCommand&) = default;
};

} // namespace OrvoKeyboard
