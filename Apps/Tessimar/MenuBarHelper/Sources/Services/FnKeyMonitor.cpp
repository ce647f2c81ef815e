#include <CommonKit/LogKit.h>

#include <Services/FnKeyMonitor.h>
#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

FnKeyMonitor& FnKeyMonitor::shared() {
    static FnKeyMonitor monitor(KeyboardInputCoordinator::shared());
    return monitor;
}

void FnKeyMonitor::startWithPolling() {
    m_coordinator.startWithPolling();
    CommonKit::logInfo(QStringLiteral("FnKeyMonitor delegated to KeyboardInputCoordinator"),
                       CommonKit::LogCategory{QStringLiteral("FnKey")});
}

} // namespace OrvoKeyboardHelper
