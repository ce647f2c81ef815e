#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QObject>

#include <functional>
#include <memory>

namespace OrvoKeyboard {

// Whether the main program shows in the taskbar and the pager: the user's "OrvoKeyboard.ShowInDock"
// choice (shared with the helper; absent means shown) turned into the main window's policy, regular with
// an entry, accessory without (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER). A policy set before the window
// exists is applied when it attaches. The settings window stores the choice itself after a change
// succeeded. Main thread only.
class TaskbarVisibilityController : public QObject {
    Q_OBJECT

public:
    enum class Policy { regular = 0, accessory = 1 };

    // Over the App Group suite and the main window of MainWindowController::shared().
    static TaskbarVisibilityController& shared();

    TaskbarVisibilityController(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                std::function<Policy()> currentPolicy, std::function<bool(Policy)> setPolicy,
                                QObject* parent = nullptr);

    bool prefersShowingInDock() const;
    // Applies the policy of `showing`; true when it is in force. Does not store the choice.
    bool setShowingInDock(bool showing);

private:
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<Policy()> m_currentPolicy;
    std::function<bool(Policy)> m_setPolicy;
};

} // namespace OrvoKeyboard
