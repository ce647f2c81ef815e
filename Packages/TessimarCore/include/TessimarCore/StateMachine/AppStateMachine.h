#pragma once

#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/AppStateMachineSideEffects.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>
#include <TessimarCore/StateMachine/RecordingAttemptScopedSideEffects.h>
#include <TessimarCore/StateMachine/StateMachineConfig.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace TessimarCore {

// The one owner of the dictation cycle's state, on the main thread. Every input arrives as an AppEvent
// through send(), which picks the next state with the pure reduce(), corrects it with what only timing
// can tell (tap, double tap, the stop duration), publishes it and then starts, on a later turn of the
// event loop, one task that performs the transition's side effects. Tasks start in dispatch order, so a
// task may find that newer transitions have already happened; it checks attempt, preparation generation
// and current state before it acts. Late results of a superseded attempt are dropped the same way.
class AppStateMachine : public QObject {
    Q_OBJECT

public:
    using DateProvider = std::function<QDateTime()>;
    // Starts a one-shot timer the machine has prepared (interval, object name, callback). The default
    // starts it on the event loop; tests substitute one that records it and fires it on demand.
    using TimerStarter = std::function<void(QTimer&)>;
    using StateTransitionObserver = std::function<void(const AppState& oldState, const AppState& newState)>;

    explicit AppStateMachine(StateMachineConfig config = {}, QObject* parent = nullptr);
    ~AppStateMachine() override;

    const AppState& state() const { return m_state; }

    // Dispatches one event: every state change is complete when it returns; side effects follow later.
    void send(const AppEvent& event);

    // The transition table: the next state for a state and an event, with no side effect. A `stopping`
    // result always carries duration 0; send() fills in the measured one.
    static AppState reduce(const AppState& state, const AppEvent& event);

    // How long the current recording has run; only while capture runs and a start time is known.
    std::optional<qint64> recordingDurationMS() const;
    // Stopping after a press of under 600 ms.
    bool isShortPressStop() const;
    // Stopping after under 1000 ms: too brief to transcribe.
    bool isTooBriefForTranscriptionStop() const;
    bool isErrorRetryable() const;
    std::optional<RecoverableError> currentRecoverableError() const;

    // The outcomes of a recorder preparation. Each is delivered only while the machine is initializing
    // with `preparationGeneration` as the active preparation; otherwise it is logged and dropped, and the
    // result is false.
    bool sendRecordingStarted(quint64 preparationGeneration);
    bool sendRecordingFailed(const AppFatalError& error, quint64 preparationGeneration);
    bool sendInitializationTimeout(quint64 preparationGeneration);

    // Forces the machine back to idle: stops every timer, forgets the attempt and the pending text, and
    // calls no side effect.
    void reset();

    // The preparation in progress; present only while initializing.
    std::optional<quint64> activeRecordingPreparationGeneration() const {
        return m_activeRecordingPreparationGeneration;
    }
    // The attempt the scoped side effects belong to; always absent with a plain implementer.
    std::optional<RecordingAttemptID> currentRecordingAttemptID() const {
        return m_currentRecordingAttemptID;
    }
    std::optional<QString> pendingRefinedText() const { return m_pendingRefinedText; }

    // Set by the session before refinement; they choose the refinement time limit.
    std::optional<OutputMode> outputMode() const { return m_outputMode; }
    void setOutputMode(std::optional<OutputMode> mode) { m_outputMode = mode; }
    bool isEditingSelection() const { return m_isEditingSelection; }
    void setEditingSelection(bool editing) { m_isEditingSelection = editing; }

    // Called with the old and the new state right after each state is published, reset() included.
    void setOnStateTransition(StateTransitionObserver observer) { m_onStateTransition = std::move(observer); }

    // Attaches the implementer of the side effects, held weakly. When it also derives from
    // RecordingAttemptScopedSideEffects, transitions use the attempt-scoped operations.
    template <typename Implementer>
        requires std::is_base_of_v<QObject, Implementer> &&
                 std::is_base_of_v<AppStateMachineSideEffects, Implementer>
    void setSideEffects(Implementer* implementer) {
        m_sideEffects = implementer;
    }
    void setSideEffects(std::nullptr_t) { m_sideEffects.clear(); }
    AppStateMachineSideEffects* sideEffects() const;

    // The only clock the machine reads.
    void setDateProvider(DateProvider provider) { m_dateProvider = std::move(provider); }
    void setTimerStarter(TimerStarter starter) { m_timerStarter = std::move(starter); }

Q_SIGNALS:
    // Before each assignment of the state.
    void stateWillChange();
    // After each assignment of the state, also when it did not change (reset() in idle).
    void statePublished(const TessimarCore::AppState& state);

private:
    // The attempt identities of one transition, carried from send() into its side-effect task.
    struct RecordingAttemptSideEffectContext {
        bool usesScopedSideEffects = false;
        std::optional<RecordingAttemptID> oldAttemptID;
        std::optional<RecordingAttemptID> newAttemptID;
    };
    // Whom the preparation watchdog belongs to: an attempt, or (with a plain implementer) no attempt.
    struct InitializationTimeoutTimerOwner {
        std::optional<RecordingAttemptID> attemptID;
        bool operator==(const InitializationTimeoutTimerOwner&) const = default;
    };

    QDateTime now() const { return m_dateProvider(); }
    RecordingAttemptScopedSideEffects* scopedSideEffects() const;
    void publish(AppState state);

    // Dispatch.
    void extractEventData(const AppEvent& event, const AppState& oldState, const AppState& newState);
    qint64 computeStoppingDuration(const AppState& oldState) const;
    void handleSameStateEvent(const AppEvent& event);
    RecordingAttemptSideEffectContext prepareRecordingAttemptContext(const AppState& oldState,
                                                                     const AppState& newState);

    // Transition side effects.
    QCoro::Task<> performSideEffects(AppState from, AppState to, AppEvent event,
                                     RecordingAttemptSideEffectContext context,
                                     std::optional<quint64> oldPreparationGeneration,
                                     std::optional<quint64> newPreparationGeneration);
    bool isCurrentInitialization(const RecordingAttemptSideEffectContext& context,
                                 std::optional<quint64> oldPreparationGeneration) const;
    void leaveState(const AppState& from, const RecordingAttemptSideEffectContext& context,
                    std::optional<quint64> oldPreparationGeneration);
    void enterRecordingActive(const AppState::RecordingActive& active, const AppState& from,
                              const AppEvent& event);
    QCoro::Task<> enterStopping(AppState::Stopping stopping, AppEvent event);
    void enterIdle(const AppState& from, const AppEvent& event,
                   const RecordingAttemptSideEffectContext& context,
                   std::optional<quint64> oldPreparationGeneration);
    QCoro::Task<> enterInitializing(AppState from, AppState to, RecordingAttemptSideEffectContext context,
                                    std::optional<quint64> newPreparationGeneration);
    void enterAwaitingLongPressOrTap(const AppEvent& event);
    void enterWaitingDoubleClick();
    QCoro::Task<> enterResetting(AppState from, AppEvent event, RecordingAttemptSideEffectContext context);
    void runResetSequence(const RecordingAttemptSideEffectContext& context);
    void idleCleanUp();
    void playSoundFeedback(const AppEvent& event);
    QCoro::Task<> startRecording(std::optional<RecordingAttemptID> attemptID, bool usesScopedSideEffects,
                                 quint64 preparationGeneration);
    void cancelRecording(const std::optional<RecordingAttemptID>& attemptID, bool usesScopedSideEffects);
    void resetSession(const std::optional<RecordingAttemptID>& attemptID, bool usesScopedSideEffects);

    // Timers.
    void scheduleTimer(std::unique_ptr<QTimer>& slot, const char* name, std::chrono::milliseconds interval,
                       std::function<void(AppStateMachine&)> onFire);
    void startEventTimer(std::unique_ptr<QTimer>& slot, const char* name, std::chrono::milliseconds interval,
                         const AppEvent& event);
    void startLongPressTimer(std::chrono::milliseconds interval);
    void startDoubleClickTimer(std::chrono::milliseconds interval);
    void startRecordingTimeoutTimer();
    void startRefineTimeoutTimer();
    void startInitializationTimeoutTimer(const std::optional<RecordingAttemptID>& attemptID,
                                         bool usesScopedSideEffects, quint64 preparationGeneration);
    void cancelInitializationTimeoutTimer();
    void cancelInitializationTimeoutTimer(const std::optional<RecordingAttemptID>& attemptID,
                                          bool usesScopedSideEffects);
    void initializationTimeoutTimerFired(const InitializationTimeoutTimerOwner& owner,
                                         quint64 preparationGeneration);
    void cancelAllTimers();
    bool sendIfPreparationIsActive(const AppEvent& event, quint64 preparationGeneration,
                                   const char* staleMessage);

    AppState m_state;
    StateTransitionObserver m_onStateTransition;
    std::optional<quint64> m_activeRecordingPreparationGeneration;
    quint64 m_nextRecordingPreparationGeneration = 0;
    std::optional<QString> m_pendingRefinedText;
    std::optional<OutputMode> m_outputMode;
    bool m_isEditingSelection = false;
    bool m_pendingPrimaryKeyUpDuringInitialization = false;
    std::optional<QDateTime> m_pendingKeyUpTime;
    std::optional<QDateTime> m_recordingStartTime;
    qint64 m_keyHoldDurationMS = 0;
    std::unique_ptr<QTimer> m_longPressTimer;
    std::unique_ptr<QTimer> m_doubleClickTimer;
    std::unique_ptr<QTimer> m_refineTimeoutTimer;
    std::unique_ptr<QTimer> m_recordingTimeoutTimer;
    std::unique_ptr<QTimer> m_initializationTimeoutTimer;
    std::optional<InitializationTimeoutTimerOwner> m_initializationTimeoutTimerOwner;
    QPointer<QObject> m_sideEffects;
    std::optional<RecordingAttemptID> m_currentRecordingAttemptID;
    const StateMachineConfig m_config;
    DateProvider m_dateProvider;
    TimerStarter m_timerStarter;
};

} // namespace TessimarCore
