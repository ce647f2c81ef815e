#pragma once

namespace OrvoKeyboardHelper {

class KeyboardInputCoordinator;

// The process-wide façade the start-up code starts key monitoring through; suspending and resuming the
// shortcuts go to its coordinator.
class FnKeyMonitor {
public:
    // Built on first use around KeyboardInputCoordinator::shared().
    static FnKeyMonitor& shared();

    explicit FnKeyMonitor(KeyboardInputCoordinator& coordinator)
        : m_coordinator(coordinator) {}

    KeyboardInputCoordinator& coordinator() const { return m_coordinator; }
    void startWithPolling();

private:
    KeyboardInputCoordinator& m_coordinator;
};

} // namespace OrvoKeyboardHelper
