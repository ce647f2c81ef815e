#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppRuntime.h>

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboard {

class HelperPresence;
class LocalNotificationCenter;

// The sidebar's helper row: empty while the helper runs, otherwise a notice with a button that starts
// it. The row looks once each time it is shown and then every 2 s while it stays shown, and, given the
// launcher's presence, again at every change of it whether shown or not: a helper that ends while the row
// is hidden brings the row back at once. Its button asks this program's delegate to launch the helper and
// looks again 1 s later. A preview checks, polls and launches nothing. Main thread only.
class HelperStatusViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isRowShown READ isRowShown NOTIFY isRowShownChanged)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::chrono::milliseconds launchCheckDelay{1000};

    struct Collaborators {
        // Default: AppRuntime::mode().
        std::optional<AppRuntime::Mode> mode;
        // Whether a helper runs, kept current by its launcher; the row then follows its changes.
        HelperPresence* presence = nullptr;
        // Whether a helper runs; default: the presence's answer, else RunningHelperProcesses finds one.
        std::function<bool()> helperRuns;
        // The poll's and the launch check's wait; default CommonKit::sleepFor.
        Sleep sleep;
        // Where "launchHelper" is posted; default LocalNotificationCenter::shared().
        LocalNotificationCenter* localCenter = nullptr;
    };

    explicit HelperStatusViewModel(Collaborators collaborators, QObject* parent = nullptr);
    ~HelperStatusViewModel() override;

    bool isRunning() const { return m_isRunning; }
    // The row is on screen: the sidebar shows and the helper does not run.
    bool isRowShown() const { return m_onScreen && !m_isRunning; }
    bool isPolling() const { return m_poll.has_value(); }

    // The sidebar came on screen or left it.
    void setOnScreen(bool onScreen);
    // The row's button.
    Q_INVOKABLE void launchHelper();
    void checkHelperStatus();

Q_SIGNALS:
    void isRunningChanged();
    void isRowShownChanged();

private:
    bool isPreview() const { return m_mode == AppRuntime::Mode::preview; }
    void changeRow(const std::function<void()>& change);
    void rowAppeared();
    void rowDisappeared();
    QCoro::Task<> poll(CommonKit::CancellationToken token);

    AppRuntime::Mode m_mode;
    std::function<bool()> m_helperRuns;
    Sleep m_sleep;
    LocalNotificationCenter& m_localCenter;
    bool m_isRunning = false;
    bool m_onScreen = false;
    std::optional<CommonKit::TaskHandle> m_poll;
};

} // namespace OrvoKeyboard
