#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <MainApp/Services/Updates/UpdaterDelegate.h>
#include <chrono>
#include <optional>

namespace OrvoKeyboard {

// The update layer AppUpdater drives: reads the feed named by the build setting "OrvoUpdateFeedURL" and
// compares its version with the running one. Checks come from the user (shown through the user driver),
// as background probes, and on a schedule while automatic checks are on. Without a feed it starts, never
// checks and never can check. It can check only once started and while no check runs. Main thread only.
class FeedUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};

    // `delegate` and `driver` outlive the updater.
    FeedUpdater(std::optional<QUrl> feed, QString currentVersion, UpdateUserDriver& driver,
                UpdaterDelegate& delegate, std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
                QObject* parent = nullptr);

    bool automaticallyChecksForUpdates() const { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool automatic);
    // Seconds between scheduled checks.
    qint64 updateCheckInterval() const { return m_interval; }
    void setUpdateCheckInterval(qint64 seconds);

    // Nothing when started; the error otherwise (a feed that is not an http or https address).
    std::optional<UpdateCheckError> start();
    bool canCheckForUpdates() const { return m_canCheck; }
    // A user-initiated check; nothing unless it can check.
    void checkForUpdates();
    // A background probe without a window; nothing without a feed, before the start or while checking.
    void checkForUpdateInformation();

    std::optional<QUrl> feed() const { return m_feed; }
    bool isChecking() const { return m_checking; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheck(bool canCheck);
    void rescheduleIfNeeded();
    void runCheck(UpdateCheckKind kind);
    void finishCheck(UpdateCheckKind kind, const std::optional<QString>& version,
                     const std::optional<UpdateCheckError>& error);

    std::optional<QUrl> m_feed;
    QString m_currentVersion;
    UpdateUserDriver& m_driver;
    UpdaterDelegate& m_delegate;
    std::chrono::milliseconds m_transferTimeout;
    QNetworkAccessManager m_network;
    QTimer m_schedule;
    bool m_automaticChecks = false;
    qint64 m_interval = 86'400;
    bool m_started = false;
    bool m_checking = false;
    bool m_canCheck = false;
};

} // namespace OrvoKeyboard
