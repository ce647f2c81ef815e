#include "StateMachineLog.h"
#include "StateMachineTiming.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logInfo;
using S = AppState;
using E = AppEvent;

AppStateMachine::AppStateMachine(StateMachineConfig config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_dateProvider([] { return QDateTime::currentDateTimeUtc(); })
    , m_timerStarter([](QTimer& timer) { timer.start(); }) {}

AppStateMachine::~AppStateMachine() = default;

AppStateMachineSideEffects* AppStateMachine::sideEffects() const {
    return dynamic_cast<AppStateMachineSideEffects*>(m_sideEffects.data());
}

RecordingAttemptScopedSideEffects* AppStateMachine::scopedSideEffects() const {
    return dynamic_cast<RecordingAttemptScopedSideEffects*>(m_sideEffects.data());
}

void AppStateMachine::publish(AppState state) {
    Q_EMIT stateWillChange();
    m_state = std::move(state);
    Q_EMIT statePublished(m_state);
}

void AppStateMachine::send(const AppEvent& event) {
    const AppState oldState = m_state;
    const std::optional<quint64> oldGeneration = m_activeRecordingPreparationGeneration;
    AppState newState = reduce(oldState, event);
    extractEventData(event, oldState, newState);

    // Tap versus double tap, which the transition table cannot tell without the time of the release.
    bool replacedByDoubleClickRule = false;
    if (oldState.is<S::InitializingForTapOrHold>() && event.is<E::PrimaryKeyDown>() &&
        m_pendingPrimaryKeyUpDuringInitialization && m_pendingKeyUpTime) {
        const qint64 elapsed = m_pendingKeyUpTime->msecsTo(now());
        if (elapsed >= 0 && elapsed <= doubleClickWindowMS) {
            newState = S::InitializingForHandsFree{};
            replacedByDoubleClickRule = true;
        }
    } else if (oldState.is<S::WaitingDoubleClick>() && event.is<E::PrimaryKeyDown>()) {
        const std::optional<qint64> elapsed =
            m_pendingKeyUpTime ? std::optional(m_pendingKeyUpTime->msecsTo(now())) : std::nullopt;
        if (!elapsed || *elapsed < 0 || *elapsed > doubleClickWindowMS) {
            newState = S::WaitingDoubleClick{};
            replacedByDoubleClickRule = true;
        }
    }
    // A stop is measured when it begins. An event that leaves a stop under way where it is keeps the
    // measured length: measured again, it would look like a new stop and restart it.
    if (!replacedByDoubleClickRule && newState.is<S::Stopping>() && !oldState.is<S::Stopping>())
        newState = S::Stopping{.durationMS = computeStoppingDuration(oldState)};

    // A key released while the recorder was starting was a tap.
    if (m_pendingPrimaryKeyUpDuringInitialization && newState.is<S::AwaitingLongPressOrTap>())
        newState = S::WaitingDoubleClick{};
    if (newState != oldState) {
        m_pendingPrimaryKeyUpDuringInitialization = false;
        if (!newState.is<S::WaitingDoubleClick>())
            m_pendingKeyUpTime.reset();
    }
    if (oldState.is<S::WaitingDoubleClick>() && !newState.is<S::WaitingDoubleClick>())
        m_pendingKeyUpTime.reset();

    if (newState == oldState) {
        handleSameStateEvent(event);
        logDebug(QStringLiteral("Event ") + event.privacySafeLogDescription() +
                     QStringLiteral(" handled in state ") + m_state.privacySafeLogDescription() +
                     QStringLiteral(" (no transition)"),
                 stateMachineLog());
        return;
    }

    const RecordingAttemptSideEffectContext context = prepareRecordingAttemptContext(oldState, newState);
    logInfo(QStringLiteral("State: ") + oldState.privacySafeLogDescription() + QStringLiteral(" \u2192 ") +
                newState.privacySafeLogDescription() + QStringLiteral(" [event: ") +
                event.privacySafeLogDescription() + QLatin1Char(']'),
            stateMachineLog());

    if (oldState.isInitializing() && !newState.isInitializing()) {
        m_activeRecordingPreparationGeneration.reset();
    } else if (!oldState.isInitializing() && newState.isInitializing()) {
        ++m_nextRecordingPreparationGeneration;
        m_activeRecordingPreparationGeneration = m_nextRecordingPreparationGeneration;
        m_recordingStartTime = now();
    }
    const std::optional<quint64> newGeneration = m_activeRecordingPreparationGeneration;

    publish(newState);
    if (m_onStateTransition)
        m_onStateTransition(oldState, newState);
    if (oldState.isRecording() && !newState.isRecording()) {
        if (auto* effects = sideEffects())
            effects->recordingDidLeaveActiveState(m_nextRecordingPreparationGeneration);
    }

    CommonKit::launch(this, [this, oldState, newState, event, context, oldGeneration,
                             newGeneration](CommonKit::CancellationToken) {
        return performSideEffects(oldState, newState, event, context, oldGeneration, newGeneration);
    });
}

void AppStateMachine::extractEventData(const AppEvent& event, const AppState& oldState,
                                       const AppState& newState) {
    if (event.is<E::PrimaryKeyUp>()) {
        if (oldState.is<S::InitializingForTapOrHold>()) {
            // A second release before the recorder starts changes nothing.
            if (!m_pendingPrimaryKeyUpDuringInitialization) {
                m_pendingPrimaryKeyUpDuringInitialization = true;
                m_pendingKeyUpTime = now();
            }
        } else if (oldState.is<S::AwaitingLongPressOrTap>()) {
            m_pendingKeyUpTime = now();
        }
    } else if (const auto* refined = event.get<E::RefineCompleted>()) {
        if (oldState.is<S::Finishing, S::Retrying>() && newState.is<S::Resetting>())
            m_pendingRefinedText = refined->text;
    }
}

qint64 AppStateMachine::computeStoppingDuration(const AppState& oldState) const {
    // After a tap the recording's length is the key hold measured when the double-click wait began.
    if (oldState.is<S::WaitingDoubleClick>() && m_keyHoldDurationMS > 0)
        return m_keyHoldDurationMS;
    if (!m_recordingStartTime)
        return 0;
    return m_recordingStartTime->msecsTo(now());
}

void AppStateMachine::handleSameStateEvent(const AppEvent& event) {
    if (event.isKeyDown() && m_state.is<S::Finishing>()) {
        if (auto* effects = sideEffects())
            effects->showFinishingHint();
    } else if (event.is<E::CopyButtonClicked>() && m_pendingRefinedText) {
        if (auto* effects = sideEffects())
            effects->copyToClipboard(*m_pendingRefinedText);
    }
}

AppStateMachine::RecordingAttemptSideEffectContext
AppStateMachine::prepareRecordingAttemptContext(const AppState& oldState, const AppState& newState) {
    RecordingAttemptScopedSideEffects* scoped = scopedSideEffects();
    RecordingAttemptSideEffectContext context;
    context.oldAttemptID = m_currentRecordingAttemptID;
    if (scoped) {
        if (newState.isInitializing() && !oldState.isInitializing()) {
            m_currentRecordingAttemptID = RecordingAttemptID();
            scoped->recordingAttemptDidBegin(*m_currentRecordingAttemptID);
        } else if (newState.is<S::Idle, S::Resetting>()) {
            m_currentRecordingAttemptID.reset();
        }
    }
    context.newAttemptID = m_currentRecordingAttemptID;
    context.usesScopedSideEffects = scoped != nullptr;
    return context;
}

std::optional<qint64> AppStateMachine::recordingDurationMS() const {
    if (!m_recordingStartTime || !m_state.isRecording())
        return std::nullopt;
    return m_recordingStartTime->msecsTo(now());
}

bool AppStateMachine::isShortPressStop() const {
    const auto* stopping = m_state.get<S::Stopping>();
    return stopping && stopping->durationMS < shortPressStopMS;
}

bool AppStateMachine::isTooBriefForTranscriptionStop() const {
    const auto* stopping = m_state.get<S::Stopping>();
    return stopping && stopping->durationMS < tooBriefForTranscriptionMS;
}

bool AppStateMachine::isErrorRetryable() const {
    if (m_state.is<S::Error>())
        return true;
    const auto* failure = m_state.get<S::Failure>();
    return failure && failure->kind.is<AppFatalError::TranscriptionFailed>();
}

std::optional<RecoverableError> AppStateMachine::currentRecoverableError() const {
    if (const auto* error = m_state.get<S::Error>())
        return error->kind;
    return std::nullopt;
}

} // namespace TessimarCore
