#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>

#include <MainApp/Platform/X11TaskbarState.h>
#include <MainApp/Services/MainWindowController.h>
#include <MainApp/Services/TaskbarVisibilityController.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory taskbarVisibilityControllerLog{QStringLiteral("DockVisibility")};

// The policy of the main window, remembered while none is attached and applied when one attaches.
struct MainWindowPolicy {
    TaskbarVisibilityController::Policy desired = TaskbarVisibilityController::Policy::regular;

    bool apply(QWindow* window) const {
        return X11TaskbarState::setSkipsTaskbar(window,
                                                desired == TaskbarVisibilityController::Policy::accessory);
    }
};

} // namespace

TaskbarVisibilityController& TaskbarVisibilityController::shared() {
    static auto policy = std::make_shared<MainWindowPolicy>();
    static TaskbarVisibilityController controller(
        AppConfig::sharedDefaults(), [] { return policy->desired; },
        [](Policy target) {
            policy->desired = target;
            QWindow* window = MainWindowController::shared().window();
            return !window || policy->apply(window);
        });
    static const QMetaObject::Connection attached =
        connect(&MainWindowController::shared(), &MainWindowController::windowAttached, &controller,
                [](QWindow* window) { policy->apply(window); });
    return controller;
}

TaskbarVisibilityController::TaskbarVisibilityController(
    std::shared_ptr<CommonSettings::UserDefaults> defaults, std::function<Policy()> currentPolicy,
    std::function<bool(Policy)> setPolicy, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_currentPolicy(std::move(currentPolicy))
    , m_setPolicy(std::move(setPolicy)) {}

bool TaskbarVisibilityController::prefersShowingInDock() const {
    if (!m_defaults->contains(AppConfig::showInDockPreferenceKey))
        return true;
    return m_defaults->boolValue(AppConfig::showInDockPreferenceKey);
}

bool TaskbarVisibilityController::setShowingInDock(bool showing) {
    const Policy target = showing ? Policy::regular : Policy::accessory;
    if (m_currentPolicy() == target)
        return true;
    const int raw = int(target);
    if (!m_setPolicy(target)) {
        CommonKit::logError(QStringLiteral("Failed to apply activation policy %1").arg(raw),
                            taskbarVisibilityControllerLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("Applied main-app activation policy %1").arg(raw),
                       taskbarVisibilityControllerLog);
    return true;
}

} // namespace OrvoKeyboard
