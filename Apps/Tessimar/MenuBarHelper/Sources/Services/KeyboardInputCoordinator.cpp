#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <Services/DesktopServices.h>
#include <Services/KeyboardInputCoordinator.h>
#include <algorithm>
#include <mutex>

namespace OrvoKeyboardHelper {

using TessimarCore::InputProcessingResult;
using TessimarCore::KeyboardEventType;
using TessimarCore::KeyboardInputDispatch;
using TessimarCore::KeyboardInputEvent;
using TessimarCore::KeyboardInputProcessor;
using TessimarCore::KeyboardOutputEvent;
using TessimarCore::KeyboardShortcut;
using TessimarCore::KeyModifiers;
using TessimarCore::ShortcutConfiguration;

namespace {

const CommonKit::LogCategory keyboardInputCoordinatorLog{QStringLiteral("KeyboardCoordinator")};

// The processor of the shared coordinator, for code without a reference. The lock is held only to read or
// write the reference, never while calling the processor.
std::mutex& sharedProcessorLock() {
    static std::mutex lock;
    return lock;
}

std::weak_ptr<KeyboardInputProcessor>& sharedProcessorSlot() {
    static std::weak_ptr<KeyboardInputProcessor> processor;
    return processor;
}

std::shared_ptr<KeyboardInputProcessor> registeredProcessor() {
    std::lock_guard guard(sharedProcessorLock());
    return sharedProcessorSlot().lock();
}

bool usesFn(const KeyboardShortcut& shortcut) {
    return shortcut.requiredModifiers.contains(KeyModifiers::fn());
}

} // namespace

KeyboardInputCoordinator::KeyboardInputCoordinator(
    std::shared_ptr<TessimarCore::KeyboardInputSource> inputSource,
    std::shared_ptr<KeyboardInputProcessor> processor, std::chrono::milliseconds detectionLeaseDuration,
    DetectionSleep detectionSleep, NotificationPoster detectionNotificationPoster, QObject* parent)
    : QObject(parent)
    , m_inputSource(std::move(inputSource))
    , m_processor(std::move(processor))
    , m_detectionSnapshotStore(std::make_shared<KeyDetectionSnapshotStore>())
    , m_detectionLeaseDuration(detectionLeaseDuration)
    , m_detectionSleep(detectionSleep
                           ? std::move(detectionSleep)
                           : [](std::chrono::milliseconds duration,
                                CommonKit::CancellationToken
                                    token) { return CommonKit::sleepFor(duration, std::move(token)); })
    , m_poster(std::move(detectionNotificationPoster)) {
    setupBindings();
}

KeyboardInputCoordinator::~KeyboardInputCoordinator() {
    cancelDetectionLease();
    // Waits for a key event the source's thread is deciding; after this no thread reaches us.
    {
        std::unique_lock guard(m_gate->lock);
        m_gate->closed = true;
    }
    m_inputSource->setEventHandler({});
    m_inputSource->setOnMiddleMouseDown({});
    m_processor->setOnOutputEvent({});
}

KeyboardInputCoordinator& KeyboardInputCoordinator::shared() {
    static KeyboardInputCoordinator* instance = [] {
        auto processor = std::make_shared<KeyboardInputProcessor>(
            ShortcutConfiguration::defaultConfiguration(), processorDebounceInterval);
        {
            std::lock_guard guard(sharedProcessorLock());
            sharedProcessorSlot() = processor;
        }
        auto* coordinator =
            new KeyboardInputCoordinator(DesktopServices::makeKeyboardInputSource(), std::move(processor));
        // Ends with the application, while its event loop objects still exist.
        qAddPostRoutine([] { delete instance; });
        return coordinator;
    }();
    return *instance;
}

KeyboardInputCoordinator::NotificationPoster
KeyboardInputCoordinator::channelPoster(OrvoKeyboard::InterProcessChannel* channel) {
    return [channel = QPointer<OrvoKeyboard::InterProcessChannel>(channel)](
               const QString& name, const std::optional<QString>& object,
               const std::optional<QVariantMap>& userInfo) {
        if (channel)
            channel->post(name, object, userInfo.value_or(QVariantMap{}));
    };
}

// ---- binding ----

void KeyboardInputCoordinator::setupBindings() {
    m_inputSource->setEventHandler([gate = m_gate, self = this](const KeyboardInputEvent& event) {
        std::shared_lock guard(gate->lock);
        if (gate->closed)
            return InputProcessingResult::passThrough;
        return self->decide(event);
    });
    m_processor->setOnOutputEvent([self = QPointer(this)](const KeyboardOutputEvent& event) {
        if (self)
            self->handleOutputEvent(event);
    });
    m_inputSource->setOnMiddleMouseDown([gate = m_gate, self = this] {
        std::shared_lock guard(gate->lock);
        if (!gate->closed)
            self->middleMouseDown();
    });
    configureMiddleMouse();
    configureGrabs();
}

KeyDetectionSessionSnapshot KeyboardInputCoordinator::storedSnapshot() const {
    std::lock_guard guard(m_detectionSnapshotStore->lock);
    return m_detectionSnapshotStore->snapshot;
}

// The source's thread: one copy of the snapshot, the synchronous decision, one queued task.
InputProcessingResult KeyboardInputCoordinator::decide(const KeyboardInputEvent& event) {
    const KeyDetectionSessionSnapshot snapshot = storedSnapshot();
    const KeyboardInputDispatch dispatch =
        m_processor->processEventForDispatch(event, snapshot.mode == DetectionMode::off);
    defer({snapshot, event, dispatch});
    if (snapshot.mode == DetectionMode::full && event.eventType != KeyboardEventType::flagsChanged)
        return InputProcessingResult::block;
    return dispatch.result;
}

void KeyboardInputCoordinator::defer(Deferred work) {
    bool wake = false;
    {
        std::lock_guard guard(m_deferredLock);
        m_deferred.push_back(std::move(work));
        wake = !std::exchange(m_deferredWakeScheduled, true);
    }
    if (wake)
        QMetaObject::invokeMethod(this, &KeyboardInputCoordinator::runDeferred, Qt::QueuedConnection);
}

void KeyboardInputCoordinator::runDeferred() {
    // One item at a time: a callback that runs a nested event loop keeps the order too.
    while (true) {
        Deferred work;
        {
            std::lock_guard guard(m_deferredLock);
            if (m_deferred.empty()) {
                m_deferredWakeScheduled = false;
                return;
            }
            work = std::move(m_deferred.front());
            m_deferred.pop_front();
        }
        if (work.event)
            runDeferredEffects(work.snapshot, *work.event, work.dispatch);
        else
            runMiddleMouseToggle(work.snapshot);
    }
}

void KeyboardInputCoordinator::runDeferredEffects(const KeyDetectionSessionSnapshot& snapshot,
                                                  const KeyboardInputEvent& event,
                                                  const KeyboardInputDispatch& dispatch) {
    // An event decided under another detection state has no effect at all.
    if (storedSnapshot() != snapshot)
        return;
    if (snapshot.mode == DetectionMode::full) {
        forwardRawEvent(event, snapshot);
        return;
    }
    m_outputDetectionContext = snapshot;
    m_processor->processAsyncEffects(event, dispatch);
    m_outputDetectionContext.reset();
}

// ---- intents ----

void KeyboardInputCoordinator::handleOutputEvent(const KeyboardOutputEvent& event) {
    const KeyDetectionSessionSnapshot snapshot =
        m_outputDetectionContext ? *m_outputDetectionContext : storedSnapshot();
    if (snapshot.mode != DetectionMode::off) {
        handleOutputEventInDetectionMode(event, snapshot);
        return;
    }
    switch (event.kind()) {
    case KeyboardOutputEvent::Kind::primaryKeyDown:
        if (m_onModifierDown)
            m_onModifierDown(event.shortcut());
        if (usesFn(event.shortcut()) && m_onFnKeyDown)
            m_onFnKeyDown();
        break;
    case KeyboardOutputEvent::Kind::primaryKeyUp:
        if (m_onModifierUp)
            m_onModifierUp(event.shortcut());
        if (usesFn(event.shortcut()) && m_onFnKeyUp)
            m_onFnKeyUp();
        break;
    case KeyboardOutputEvent::Kind::handsFreeStart:
        if (m_onHandsFreeStart)
            m_onHandsFreeStart(event.shortcut(), event.variant());
        break;
    case KeyboardOutputEvent::Kind::modifierStateChanged:
        postModifierStateNotification(event.shortcut(), event.isPressed(), nullptr);
        break;
    case KeyboardOutputEvent::Kind::handsFreeStop:
        if (m_onHandsFreeStop)
            m_onHandsFreeStop();
        break;
    case KeyboardOutputEvent::Kind::cancelRequested:
        if (m_onCancelRequested)
            m_onCancelRequested();
        break;
    case KeyboardOutputEvent::Kind::translationReleased:
        if (m_onTranslationReleased)
            m_onTranslationReleased(event.shortcut());
        break;
    }
}

void KeyboardInputCoordinator::handleOutputEventInDetectionMode(
    const KeyboardOutputEvent& event, const KeyDetectionSessionSnapshot& detection) {
    const QString name = OrvoKeyboard::AppConfig::modifierKeyStateNotification();
    switch (event.kind()) {
    case KeyboardOutputEvent::Kind::modifierStateChanged:
        postModifierStateNotification(event.shortcut(), event.isPressed(), &detection);
        break;
    case KeyboardOutputEvent::Kind::handsFreeStart:
        post(name,
             event.variant() == TessimarCore::HandsFreeVariant::translation
                 ? QStringLiteral("translationToggle:pressed")
                 : QStringLiteral("handsFreeToggle:pressed"),
             &detection);
        break;
    case KeyboardOutputEvent::Kind::handsFreeStop:
        post(name, QStringLiteral("translationToggle:released"), &detection);
        break;
    case KeyboardOutputEvent::Kind::primaryKeyDown:
    case KeyboardOutputEvent::Kind::primaryKeyUp:
    case KeyboardOutputEvent::Kind::cancelRequested:
    case KeyboardOutputEvent::Kind::translationReleased:
        break;
    }
}

void KeyboardInputCoordinator::forwardRawEvent(const KeyboardInputEvent& event,
                                               const KeyDetectionSessionSnapshot& detection) {
    const QString object = event.eventType.rawValue() + QLatin1Char(':') +
                           QString::number(event.keyCode.value_or(0)) + QLatin1Char(':') +
                           QString::number(event.modifiers.rawValue);
    post(OrvoKeyboard::AppConfig::rawKeyEventNotification(), object, &detection);
}

void KeyboardInputCoordinator::postModifierStateNotification(const KeyboardShortcut& shortcut, bool pressed,
                                                             const KeyDetectionSessionSnapshot* detection) {
    const QString key = usesFn(shortcut) ? QStringLiteral("fnKey") : QStringLiteral("ctrlOption");
    post(OrvoKeyboard::AppConfig::modifierKeyStateNotification(),
         key + (pressed ? QStringLiteral(":pressed") : QStringLiteral(":released")), detection);
}

void KeyboardInputCoordinator::post(const QString& name, const QString& object,
                                    const KeyDetectionSessionSnapshot* detection) {
    if (!m_poster)
        return;
    std::optional<QVariantMap> userInfo;
    if (detection && detection->sessionID)
        userInfo =
            OrvoKeyboard::KeyDetectionSessionMetadata{
                *detection->sessionID, OrvoKeyboard::KeyDetectionSessionMetadata::currentProtocolVersion}
                .userInfo();
    m_poster(name, object, userInfo);
}

// ---- middle button ----

void KeyboardInputCoordinator::configureMiddleMouse() {
    const ShortcutConfiguration& configuration = m_processor->configuration();
    m_inputSource->setMiddleMouseEnabled(configuration.middleMouseHandsFreeEnabled &&
                                         configuration.handsFreeEnabled &&
                                         detectionMode() == DetectionMode::off);
}

// The source's thread.
void KeyboardInputCoordinator::middleMouseDown() {
    const KeyDetectionSessionSnapshot snapshot = storedSnapshot();
    QMetaObject::invokeMethod(
        this, [this, snapshot] { runMiddleMouseToggle(snapshot); }, Qt::QueuedConnection);
}

void KeyboardInputCoordinator::runMiddleMouseToggle(const KeyDetectionSessionSnapshot& snapshot) {
    const ShortcutConfiguration& configuration = m_processor->configuration();
    if (storedSnapshot() != snapshot || snapshot.mode != DetectionMode::off ||
        !configuration.middleMouseHandsFreeEnabled || !configuration.handsFreeEnabled ||
        !hasAccessibilityPermission())
        return;
    if (m_onMiddleMouseToggle)
        m_onMiddleMouseToggle();
}

// ---- grabs ----

void KeyboardInputCoordinator::configureGrabs() {
    const ShortcutConfiguration& configuration = m_processor->configuration();
    const DetectionMode mode = detectionMode();
    QList<KeyboardShortcut> keys;
    auto addKeyed = [&keys](const QList<KeyboardShortcut>& shortcuts) {
        for (const KeyboardShortcut& shortcut : shortcuts) {
            if (shortcut.keyCode && !keys.contains(shortcut))
                keys.append(shortcut);
        }
    };
    addKeyed(configuration.activePrimaryShortcuts());
    addKeyed(configuration.activeHandsFreeShortcuts());
    addKeyed(configuration.activeTranslationShortcuts());
    QList<quint16> blocked(configuration.blockedKeyCodes.begin(), configuration.blockedKeyCodes.end());
    std::sort(blocked.begin(), blocked.end());
    for (const quint16 code : blocked)
        addKeyed({KeyboardShortcut{code, KeyModifiers::none()}});
    // The processor lets the cancel key through without a target and in detection; no grab then.
    if (m_cancelTargetExists && mode == DetectionMode::off)
        addKeyed(configuration.cancelKey());
    m_inputSource->setSwallowableKeys(keys);
    m_inputSource->setKeyboardGrabbed(mode == DetectionMode::full);
}

// ---- running ----

void KeyboardInputCoordinator::start() {
    m_inputSource->start();
}

void KeyboardInputCoordinator::startWithPolling() {
    m_inputSource->start();
    CommonKit::logInfo(QStringLiteral("Keyboard input coordinator started with polling"),
                       keyboardInputCoordinatorLog);
}

void KeyboardInputCoordinator::stop() {
    m_inputSource->stop();
    if (detectionMode() != DetectionMode::off)
        exitDetectionMode(m_detectionSessionState.snapshot().sessionID);
    m_processor->reset(false);
    CommonKit::logInfo(QStringLiteral("Keyboard input coordinator stopped"), keyboardInputCoordinatorLog);
}

// ---- configuration and state ----

void KeyboardInputCoordinator::updateConfiguration(const ShortcutConfiguration& configuration) {
    m_processor->setConfiguration(configuration);
    configureMiddleMouse();
    configureGrabs();
    CommonKit::logInfo(QStringLiteral("Shortcut configuration updated"), keyboardInputCoordinatorLog);
}

bool KeyboardInputCoordinator::isHeld(const KeyboardShortcut& shortcut) const {
    return usesFn(shortcut) ? isFnPressed() : isCtrlOptionPressed();
}

void KeyboardInputCoordinator::resetProcessingState() {
    m_processor->reset(true);
    CommonKit::logDebug(QStringLiteral("Keyboard input processor state reset"), keyboardInputCoordinatorLog);
}

bool KeyboardInputCoordinator::hasAccessibilityPermission() const {
    return m_inputSource->hasAccessibilityPermission();
}

void KeyboardInputCoordinator::setQueryIsHandsFreeRecording(std::function<bool()> query) {
    m_processor->setQueryIsHandsFreeRecording(std::move(query));
}

void KeyboardInputCoordinator::updateCancelAvailability(bool enabled, bool newTarget,
                                                        bool allowsHeldPrimaryModifiers) {
    m_processor->updateCancelAvailability(enabled, newTarget, allowsHeldPrimaryModifiers);
    m_cancelTargetExists = enabled;
    configureGrabs();
}

void KeyboardInputCoordinator::setPendingHandsFree(std::optional<KeyboardShortcut> shortcut) {
    m_processor->setPendingHandsFree(shortcut);
}

std::optional<KeyboardShortcut> KeyboardInputCoordinator::consumePendingHandsFree() {
    return m_processor->consumePendingHandsFree();
}

bool KeyboardInputCoordinator::hasPendingHandsFree() const {
    return m_processor->hasPendingHandsFree();
}

void KeyboardInputCoordinator::markFnHadOtherKeys() {
    m_processor->markFnHadOtherKeys();
}

void KeyboardInputCoordinator::resetEventTapState() {
    m_processor->resetSyncState(false);
}

void KeyboardInputCoordinator::staticSetPendingHandsFree(std::optional<KeyboardShortcut> shortcut) {
    if (const auto processor = registeredProcessor())
        processor->setPendingHandsFree(shortcut);
}

std::optional<KeyboardShortcut> KeyboardInputCoordinator::staticConsumePendingHandsFree() {
    const auto processor = registeredProcessor();
    return processor ? processor->consumePendingHandsFree() : std::nullopt;
}

bool KeyboardInputCoordinator::staticHasPendingHandsFree() {
    const auto processor = registeredProcessor();
    return processor && processor->hasPendingHandsFree();
}

void KeyboardInputCoordinator::staticMarkFnHadOtherKeys() {
    if (const auto processor = registeredProcessor())
        processor->markFnHadOtherKeys();
}

void KeyboardInputCoordinator::staticResetEventTapState() {
    if (const auto processor = registeredProcessor())
        processor->resetSyncState(false);
}

// ---- key detection ----

KeyDetectionSessionEnterResult
KeyboardInputCoordinator::enterDetectionMode(DetectionMode mode, const std::optional<QUuid>& sessionID) {
    if (mode == DetectionMode::off) {
        exitDetectionMode(sessionID);
        return KeyDetectionSessionEnterResult::rejected();
    }
    const KeyDetectionSessionEnterResult result = m_detectionSessionState.enter(mode, sessionID);
    if (result.kind() == KeyDetectionSessionEnterResult::Kind::rejected)
        return result;
    if (result.kind() == KeyDetectionSessionEnterResult::Kind::activated) {
        m_processor->reset(true);
        publishDetectionSnapshot();
        CommonKit::logInfo(
            QStringLiteral("Entered detection mode: ") +
                (mode == DetectionMode::full ? QStringLiteral("full") : QStringLiteral("modifierOnly")),
            keyboardInputCoordinatorLog);
    }
    renewDetectionLease(result.snapshot());
    return result;
}

bool KeyboardInputCoordinator::exitDetectionMode(const std::optional<QUuid>& sessionID) {
    if (!m_detectionSessionState.exit(sessionID))
        return false;
    cancelDetectionLease();
    publishDetectionSnapshot();
    m_processor->reset(true);
    CommonKit::logInfo(QStringLiteral("Exited detection mode"), keyboardInputCoordinatorLog);
    return true;
}

void KeyboardInputCoordinator::publishDetectionSnapshot() {
    {
        std::lock_guard guard(m_detectionSnapshotStore->lock);
        m_detectionSnapshotStore->snapshot = m_detectionSessionState.snapshot();
    }
    configureMiddleMouse();
    configureGrabs();
}

void KeyboardInputCoordinator::cancelDetectionLease() {
    m_detectionLeaseTask.cancel();
    m_detectionLeaseTask = {};
}

void KeyboardInputCoordinator::renewDetectionLease(const KeyDetectionSessionSnapshot& snapshot) {
    cancelDetectionLease();
    // A session without an identifier has no lease: it lasts until it is exited.
    if (!snapshot.sessionID)
        return;
    m_detectionLeaseTask =
        CommonKit::launch(this,
                          [self = QPointer(this), sleep = m_detectionSleep,
                           duration = m_detectionLeaseDuration, sessionID = *snapshot.sessionID,
                           epoch = snapshot.epoch](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              try {
                                  co_await sleep(duration, token);
                              } catch (...) {
                                  co_return;
                              }
                              if (token.isCancelled() || !self)
                                  co_return;
                              self->expireDetectionLease(sessionID, epoch);
                          });
}

void KeyboardInputCoordinator::expireDetectionLease(const QUuid& sessionID, quint64 epoch) {
    // A newer session or epoch is in force: nothing to end.
    if (!m_detectionSessionState.expire(sessionID, epoch))
        return;
    m_detectionLeaseTask = {};
    publishDetectionSnapshot();
    m_processor->reset(true);
    CommonKit::logWarning(QStringLiteral("Detection mode lease expired"), keyboardInputCoordinatorLog);
}

} // namespace OrvoKeyboardHelper
