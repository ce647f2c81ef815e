#include "StateMachineLog.h"
#include "StateMachineTiming.h"

#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <algorithm>

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logInfo;
using CommonKit::logWarning;
using namespace std::chrono;

void AppStateMachine::scheduleTimer(std::unique_ptr<QTimer>& slot, const char* name, milliseconds interval,
                                    std::function<void(AppStateMachine&)> onFire) {
    auto timer = std::make_unique<QTimer>();
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    // The timer never keeps the machine alive: it queues its work, which reaches the machine only if the
    // machine still exists by then, after the work already queued on the main thread.
    connect(timer.get(), &QTimer::timeout, this, [machine = QPointer(this), onFire = std::move(onFire)] {
        CommonKit::postToCurrentEventLoop([machine, onFire] {
            if (machine)
                onFire(*machine);
        });
    });
    slot = std::move(timer);
    m_timerStarter(*slot);
}

void AppStateMachine::startEventTimer(std::unique_ptr<QTimer>& slot, const char* name, milliseconds interval,
                                      const AppEvent& event) {
    scheduleTimer(slot, name, interval, [event](AppStateMachine& machine) { machine.send(event); });
}

void AppStateMachine::startLongPressTimer(milliseconds interval) {
    m_longPressTimer.reset();
    // The key has been down long enough already (counted from the press, preparation included).
    if (interval <= 0ms) {
        send(AppEvent::LongPressTimerFired{});
        return;
    }
    startEventTimer(m_longPressTimer, "longPressTimer", interval, AppEvent::LongPressTimerFired{});
}

void AppStateMachine::startDoubleClickTimer(milliseconds interval) {
    m_doubleClickTimer.reset();
    if (interval <= 0ms) {
        send(AppEvent::DoubleClickTimerFired{});
        return;
    }
    startEventTimer(m_doubleClickTimer, "doubleClickTimer", interval, AppEvent::DoubleClickTimerFired{});
}

void AppStateMachine::startRecordingTimeoutTimer() {
    startEventTimer(m_recordingTimeoutTimer, "recordingTimeoutTimer", milliseconds(maximumRecordingMS),
                    AppEvent::RecordingTimeout{});
}

void AppStateMachine::startRefineTimeoutTimer() {
    const bool isCommand =
        m_outputMode == OutputMode::chat || m_outputMode == OutputMode::bash || m_isEditingSelection;
    const double seconds =
        std::max(0.0, isCommand ? m_config.commandRefineTimeout : m_config.transcriptRefineTimeout);
    startEventTimer(m_refineTimeoutTimer, "refineTimeoutTimer", ceil<milliseconds>(duration<double>(seconds)),
                    AppEvent::RefineTimeout{});
}

void AppStateMachine::startInitializationTimeoutTimer(const std::optional<RecordingAttemptID>& attemptID,
                                                      bool usesScopedSideEffects,
                                                      quint64 preparationGeneration) {
    if (usesScopedSideEffects && !attemptID) {
        logWarning(QStringLiteral("Scoped initialization timer skipped because its attempt is unavailable"),
                   stateMachineLog());
        return;
    }
    const InitializationTimeoutTimerOwner owner{usesScopedSideEffects ? attemptID : std::nullopt};
    cancelInitializationTimeoutTimer();
    m_initializationTimeoutTimerOwner = owner;
    scheduleTimer(m_initializationTimeoutTimer, "initializationTimeoutTimer",
                  milliseconds(initializationTimeoutMS),
                  [owner, preparationGeneration](AppStateMachine& machine) {
                      machine.initializationTimeoutTimerFired(owner, preparationGeneration);
                  });
}

void AppStateMachine::initializationTimeoutTimerFired(const InitializationTimeoutTimerOwner& owner,
                                                      quint64 preparationGeneration) {
    // A newer watchdog replaced this one.
    if (m_initializationTimeoutTimerOwner != owner)
        return;
    if (owner.attemptID && (m_currentRecordingAttemptID != owner.attemptID || !m_state.isInitializing())) {
        logDebug(QStringLiteral("Ignoring stale initialization watchdog for attempt ") +
                     owner.attemptID->description(),
                 stateMachineLog());
        return;
    }
    m_initializationTimeoutTimer.reset();
    m_initializationTimeoutTimerOwner.reset();
    sendInitializationTimeout(preparationGeneration);
}

void AppStateMachine::cancelInitializationTimeoutTimer() {
    m_initializationTimeoutTimer.reset();
    m_initializationTimeoutTimerOwner.reset();
}

void AppStateMachine::cancelInitializationTimeoutTimer(const std::optional<RecordingAttemptID>& attemptID,
                                                       bool usesScopedSideEffects) {
    // One attempt never cancels another attempt's watchdog.
    if (usesScopedSideEffects &&
        (!attemptID || m_initializationTimeoutTimerOwner != InitializationTimeoutTimerOwner{attemptID}))
        return;
    cancelInitializationTimeoutTimer();
}

void AppStateMachine::cancelAllTimers() {
    cancelInitializationTimeoutTimer();
    m_longPressTimer.reset();
    m_doubleClickTimer.reset();
    m_refineTimeoutTimer.reset();
    m_recordingTimeoutTimer.reset();
}

bool AppStateMachine::sendIfPreparationIsActive(const AppEvent& event, quint64 preparationGeneration,
                                                const char* staleMessage) {
    if (!m_state.isInitializing() || m_activeRecordingPreparationGeneration != preparationGeneration) {
        logDebug(QLatin1String(staleMessage) + QString::number(preparationGeneration), stateMachineLog());
        return false;
    }
    send(event);
    return true;
}

bool AppStateMachine::sendRecordingStarted(quint64 preparationGeneration) {
    return sendIfPreparationIsActive(AppEvent::RecordingStarted{}, preparationGeneration,
                                     "Ignoring stale recording-start completion for generation ");
}

bool AppStateMachine::sendRecordingFailed(const AppFatalError& error, quint64 preparationGeneration) {
    return sendIfPreparationIsActive(AppEvent::RecordingFailed{error}, preparationGeneration,
                                     "Ignoring stale recording-start failure for generation ");
}

bool AppStateMachine::sendInitializationTimeout(quint64 preparationGeneration) {
    return sendIfPreparationIsActive(AppEvent::InitializationTimeout{}, preparationGeneration,
                                     "Ignoring stale initialization timeout for generation ");
}

void AppStateMachine::reset() {
    cancelAllTimers();
    const AppState oldState = m_state;
    publish(AppState::Idle{});
    m_currentRecordingAttemptID.reset();
    if (m_onStateTransition)
        m_onStateTransition(oldState, m_state);
    m_pendingRefinedText.reset();
    m_pendingKeyUpTime.reset();
    m_recordingStartTime.reset();
    m_pendingPrimaryKeyUpDuringInitialization = false;
    m_keyHoldDurationMS = 0;
    logInfo(QStringLiteral("State machine reset to idle"), stateMachineLog());
}

} // namespace TessimarCore
