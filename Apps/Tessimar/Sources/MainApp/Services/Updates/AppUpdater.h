#pragma once

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppRuntime.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <MainApp/Services/Updates/UpdaterDelegate.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class FeedUpdater;

// The main program's one owner of the update layer: starts it once with automatic checks every six hours,
// turns its callbacks into the state the windows read (whether a check can start, the update found), runs
// a user's check once the layer is started and can check (several requests meanwhile make one check),
// issues one background probe per process unless a user check ran, and publishes its state in the shared
// defaults for the helper's status menu. Outside the live mode it does nothing at all. Main thread only;
// the layer's callbacks change the state one turn of the event loop later.
class AppUpdater : public QObject, private UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableUpdateChanged)

public:
    static constexpr qint64 checkInterval = 21'600;

    struct Collaborators {
        // The feed; default: the build setting "OrvoUpdateFeedURL" (none when empty).
        std::optional<std::optional<QUrl>> feed;
        // What a user check shows; the runtime gives the check window. Default: nothing.
        std::shared_ptr<UpdateUserDriver> userDriver;
        // The App Group suite the state is published in; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        std::chrono::milliseconds transferTimeout{30'000};
    };

    explicit AppUpdater(AppRuntime::Mode mode, QObject* parent = nullptr);
    AppUpdater(AppRuntime::Mode mode, Collaborators collaborators, QObject* parent = nullptr);
    ~AppUpdater() override;

    void startIfNeeded();
    // A user-initiated check, shown in the check window; without a feed the window says at once that
    // updates come from the package manager.
    void checkForUpdates();
    // A background check without a window, once started.
    void probeForUpdates();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // Live, and the build names no feed: a user's check is answered at once, without one.
    bool updatesComeFromPackageManager() const;
    std::optional<QString> availableUpdate() const { return m_availableUpdate; }
    bool isChecking() const { return m_isChecking; }
    bool isStarted() const { return m_started; }
    AppRuntime::Mode mode() const { return m_mode; }
    FeedUpdater* updater() const { return m_updater; }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void availableUpdateChanged();

private:
    QString availableVersionText() const { return m_availableUpdate.value_or(QString()); }
    void setCanCheckForUpdates(bool value);
    void setIsChecking(bool value);
    void setAvailableUpdate(const std::optional<QString>& value);
    bool performPendingUserCheck();
    void publishMenuState();
    // Runs `change` on a later turn, unless this updater is gone by then.
    void later(std::function<void(AppUpdater&)> change);

    bool mayPerformUpdateCheck(UpdateCheckKind kind) override;
    void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<UpdateCheckError>& error) override;
    void didFindValidUpdate(const QString& displayVersion) override;
    void didNotFindUpdate() override;
    void updateAborted(const UpdateCheckError& error) override;

    AppRuntime::Mode m_mode;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::shared_ptr<UpdateUserDriver> m_userDriver;
    FeedUpdater* m_updater = nullptr;
    bool m_canCheckForUpdates = false;
    std::optional<QString> m_availableUpdate;
    bool m_isChecking = false;
    bool m_pendingUserCheck = false;
    bool m_started = false;
    bool m_hasPerformedInitialProbe = false;
};

} // namespace OrvoKeyboard
