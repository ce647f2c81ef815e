#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>
#include <TessimarCore/InputAbstraction/KeyboardInputSource.h>
#include <shared_mutex>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <Services/DetectionMode.h>
#include <Services/KeyDetectionSessionEnterResult.h>
#include <Services/KeyDetectionSessionState.h>
#include <Services/KeyDetectionSnapshotStore.h>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace OrvoKeyboard {
class InterProcessChannel;
}

namespace OrvoKeyboardHelper {

// The helper's single owner of global keyboard input. It binds the key source to the keyboard input
// processor: on the source's thread it answers at once, from the processor's synchronous decision,
// whether each key event is swallowed, and it runs everything else later on the main thread, where the
// processor's intents reach the callbacks the start-up code installs.
//
// It also serves the main program's shortcut recorder: while the recorder holds a key-detection session
// the intents are not acted on; modifier and toggle changes go to the main program as "modifierKeyState"
// notifications and, in full mode, every key event as "rawKeyEvent" (and no key reaches any
// application). A session with an identifier lives on a lease that its requests renew.
//
// It also keeps the source's grabs in step: the keys the processor may swallow are grabbed, the cancel
// key only while a cancel target exists and no detection runs, the whole keyboard in full detection.
class KeyboardInputCoordinator : public QObject {
    Q_OBJECT

public:
    using DetectionSleep =
        std::function<QCoro::Task<>(std::chrono::milliseconds duration, CommonKit::CancellationToken token)>;
    // Posts a detection notification to the main program: its name, object and user info.
    using NotificationPoster = std::function<void(const QString& name, const std::optional<QString>& object,
                                                  const std::optional<QVariantMap>& userInfo)>;
    using ShortcutCallback = std::function<void(const TessimarCore::KeyboardShortcut&)>;
    using HandsFreeStartCallback =
        std::function<void(const TessimarCore::KeyboardShortcut&, TessimarCore::HandsFreeVariant)>;
    using Callback = std::function<void()>;

    static constexpr std::chrono::milliseconds defaultDetectionLeaseDuration{3000};
    static constexpr std::chrono::milliseconds processorDebounceInterval{50};

    // Binds at once. The sleep defaults to CommonKit::sleepFor; without a poster nothing is posted.
    KeyboardInputCoordinator(std::shared_ptr<TessimarCore::KeyboardInputSource> inputSource,
                             std::shared_ptr<TessimarCore::KeyboardInputProcessor> processor,
                             std::chrono::milliseconds detectionLeaseDuration = defaultDetectionLeaseDuration,
                             DetectionSleep detectionSleep = {},
                             NotificationPoster detectionNotificationPoster = {}, QObject* parent = nullptr);
    ~KeyboardInputCoordinator() override;

    // The helper's coordinator, made on first use: the desktop's key source, the default shortcuts with a 50
    // ms debounce, a 3 s lease. Its processor becomes the shared one the static forwarders reach.
    static KeyboardInputCoordinator& shared();
    // A poster that sends through the helper's channel to the main program's bus name alone.
    static NotificationPoster channelPoster(OrvoKeyboard::InterProcessChannel* channel);
    void setDetectionNotificationPoster(NotificationPoster poster) { m_poster = std::move(poster); }

    // ---- running ----
    void start();
    // The same; the source itself polls for the input extensions when they are missing.
    void startWithPolling();
    // Stops the source, ends a detection session and resets the processor, cancel presses included.
    void stop();

    // ---- configuration and state ----
    const TessimarCore::ShortcutConfiguration& configuration() const { return m_processor->configuration(); }
    void updateConfiguration(const TessimarCore::ShortcutConfiguration& configuration);
    void resetProcessingState();
    bool isEnabled() const { return m_inputSource->isActive(); }
    bool isFnPressed() const { return m_processor->isFnPressed(); }
    bool isCtrlOptionPressed() const { return m_processor->isCtrlOptionPressed(); }
    bool isModifierActive() const { return isFnPressed() || isCtrlOptionPressed(); }
    // Whether the modifiers of this shortcut are down, as the processor last saw them.
    bool isHeld(const TessimarCore::KeyboardShortcut& shortcut) const;
    DetectionMode detectionMode() const { return m_detectionSessionState.snapshot().mode; }
    // Whether the source finds what it needs on the desktop.
    bool hasAccessibilityPermission() const;

    void setQueryIsHandsFreeRecording(std::function<bool()> query);
    void updateCancelAvailability(bool enabled, bool newTarget, bool allowsHeldPrimaryModifiers);
    void setPendingHandsFree(std::optional<TessimarCore::KeyboardShortcut> shortcut);
    std::optional<TessimarCore::KeyboardShortcut> consumePendingHandsFree();
    bool hasPendingHandsFree() const;
    void markFnHadOtherKeys();
    // The processor's synchronous state back to idle, cancel presses included.
    void resetEventTapState();

    // For code without a coordinator: the shared processor, when there is one.
    static void staticSetPendingHandsFree(std::optional<TessimarCore::KeyboardShortcut> shortcut);
    static std::optional<TessimarCore::KeyboardShortcut> staticConsumePendingHandsFree();
    static bool staticHasPendingHandsFree();
    static void staticMarkFnHadOtherKeys();
    static void staticResetEventTapState();

    // ---- key detection (main thread) ----
    KeyDetectionSessionEnterResult enterDetectionMode(DetectionMode mode,
                                                      const std::optional<QUuid>& sessionID);
    bool exitDetectionMode(const std::optional<QUuid>& sessionID);
    void enterDetectionMode(DetectionMode mode) { enterDetectionMode(mode, std::nullopt); }
    bool exitDetectionMode() { return exitDetectionMode(std::nullopt); }

    // ---- intents (main thread); a missing callback is skipped ----
    void setOnModifierDown(ShortcutCallback callback) { m_onModifierDown = std::move(callback); }
    void setOnModifierUp(ShortcutCallback callback) { m_onModifierUp = std::move(callback); }
    void setOnHandsFreeStart(HandsFreeStartCallback callback) { m_onHandsFreeStart = std::move(callback); }
    void setOnHandsFreeStop(Callback callback) { m_onHandsFreeStop = std::move(callback); }
    void setOnMiddleMouseToggle(Callback callback) { m_onMiddleMouseToggle = std::move(callback); }
    void setOnCancelRequested(Callback callback) { m_onCancelRequested = std::move(callback); }
    // The translation shortcut that was held went up (not in a key-detection session).
    void setOnTranslationReleased(ShortcutCallback callback) {
        m_onTranslationReleased = std::move(callback);
    }
    // After the modifier down or up of a shortcut that includes Fn.
    void setOnFnKeyDown(Callback callback) { m_onFnKeyDown = std::move(callback); }
    void setOnFnKeyUp(Callback callback) { m_onFnKeyUp = std::move(callback); }

private:
    // Lets the source's thread reach the coordinator only while it exists: the thread holds it shared for
    // one event, the destructor closes it exclusively.
    struct Gate {
        std::shared_mutex lock;
        bool closed = false;
    };

    // Work the source's thread leaves for the main thread: a key event's effects, or (without an event) a
    // middle-button press; with the detection snapshot its decision was taken under.
    struct Deferred {
        KeyDetectionSessionSnapshot snapshot;
        std::optional<TessimarCore::KeyboardInputEvent> event;
        TessimarCore::KeyboardInputDispatch dispatch;
    };

    void setupBindings();
    TessimarCore::InputProcessingResult decide(const TessimarCore::KeyboardInputEvent& event);
    // Any thread: queues the work and wakes the main thread unless a wake is already on its way, so a
    // burst of keys costs one wake.
    void defer(Deferred work);
    // Main thread: runs the queued work in order, one item at a time.
    void runDeferred();
    void runDeferredEffects(const KeyDetectionSessionSnapshot& snapshot,
                            const TessimarCore::KeyboardInputEvent& event,
                            const TessimarCore::KeyboardInputDispatch& dispatch);
    void middleMouseDown();
    void runMiddleMouseToggle(const KeyDetectionSessionSnapshot& snapshot);
    void handleOutputEvent(const TessimarCore::KeyboardOutputEvent& event);
    void handleOutputEventInDetectionMode(const TessimarCore::KeyboardOutputEvent& event,
                                          const KeyDetectionSessionSnapshot& detection);
    void forwardRawEvent(const TessimarCore::KeyboardInputEvent& event,
                         const KeyDetectionSessionSnapshot& detection);
    void postModifierStateNotification(const TessimarCore::KeyboardShortcut& shortcut, bool pressed,
                                       const KeyDetectionSessionSnapshot* detection);
    void post(const QString& name, const QString& object, const KeyDetectionSessionSnapshot* detection);
    void renewDetectionLease(const KeyDetectionSessionSnapshot& snapshot);
    void expireDetectionLease(const QUuid& sessionID, quint64 epoch);
    void cancelDetectionLease();
    // Copies the state's snapshot into the store and applies what follows from it.
    void publishDetectionSnapshot();
    void configureMiddleMouse();
    void configureGrabs();
    KeyDetectionSessionSnapshot storedSnapshot() const;

    std::shared_ptr<TessimarCore::KeyboardInputSource> m_inputSource;
    std::shared_ptr<TessimarCore::KeyboardInputProcessor> m_processor;
    KeyDetectionSessionState m_detectionSessionState;
    std::shared_ptr<KeyDetectionSnapshotStore> m_detectionSnapshotStore;
    CommonKit::TaskHandle m_detectionLeaseTask;
    std::chrono::milliseconds m_detectionLeaseDuration;
    DetectionSleep m_detectionSleep;
    NotificationPoster m_poster;
    std::optional<KeyDetectionSessionSnapshot> m_outputDetectionContext;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::mutex m_deferredLock;
    std::deque<Deferred> m_deferred;
    bool m_deferredWakeScheduled = false;
    bool m_cancelTargetExists = false;

    ShortcutCallback m_onModifierDown;
    ShortcutCallback m_onModifierUp;
    HandsFreeStartCallback m_onHandsFreeStart;
    Callback m_onHandsFreeStop;
    Callback m_onMiddleMouseToggle;
    Callback m_onCancelRequested;
    ShortcutCallback m_onTranslationReleased;
    Callback m_onFnKeyDown;
    Callback m_onFnKeyUp;
};

} // namespace OrvoKeyboardHelper
