#pragma once

#include <CommonKit/StorageFault.h>

#include <QObject>
#include <QTimer>

#include <App/TriggerPress.h>
#include <App/UnpreparedStoreOverlaySession.h>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace OrvoKeyboardHelper {

class KeyboardInputCoordinator;
class RecordingOverlayWindow;

// While the helper's store cannot be prepared because the disk that holds it is full or read-only, each
// press of a dictation shortcut says so in the recording overlay, in an error popup put away after a few
// seconds, and asks for another attempt at the store at once: whoever pressed wants to dictate now, and
// may have made room meanwhile. A press when the disk takes writes shows nothing (the attempt it asked for
// may well succeed). The last press waits for the attempt it asked for: when that attempt readies the store
// the press is handed to the key monitor's wiring, which acts on it as on any press; when it fails, the
// press has been told why and starts nothing later. Made after a failed preparation; destroyed once the
// store is ready, before the key monitor's wiring takes the shortcuts over. Main thread.
class UnpreparedStoreNotice final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Default: the shared coordinator, given the stored shortcuts and started.
        KeyboardInputCoordinator* coordinator = nullptr;
        // Default: probes the store's folder. Called on a worker thread.
        std::function<std::optional<CommonKit::StorageFault>()> probe;
        // Starts an attempt at the store unless one runs.
        std::function<void()> retryPreparation;
    };

    explicit UnpreparedStoreNotice(Dependencies dependencies, QObject* parent = nullptr);
    ~UnpreparedStoreNotice() override;

    const UnpreparedStoreOverlaySession& overlaySession() const { return m_overlaySession; }
    // The press that waits for the store, taken once it is ready; nothing when none waits.
    std::optional<TriggerPress> takePressAwaitingStore() { return std::exchange(m_pressAwaitingStore, {}); }
    // An attempt at the store failed: no press waits for it any longer.
    void storeAttemptFailed() { m_pressAwaitingStore.reset(); }

private:
    void pressed(TriggerPress press);
    void tell(CommonKit::StorageFault fault);
    void observeOverlay();

    KeyboardInputCoordinator& m_coordinator;
    std::function<std::optional<CommonKit::StorageFault>()> m_probe;
    std::function<void()> m_retryPreparation;
    // Declared before the window, which lets go of the session's hooks when destroyed.
    UnpreparedStoreOverlaySession m_overlaySession;
    std::unique_ptr<RecordingOverlayWindow> m_window;
    QTimer m_dismissal;
    bool m_probing = false;
    std::optional<TriggerPress> m_pressAwaitingStore;
};

} // namespace OrvoKeyboardHelper
