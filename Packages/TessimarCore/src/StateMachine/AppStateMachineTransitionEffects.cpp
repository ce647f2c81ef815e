#include "StateMachineLog.h"
#include "StateMachineTiming.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <algorithm>

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logWarning;
using S = AppState;
using E = AppEvent;
using namespace std::chrono;

QCoro::Task<> AppStateMachine::performSideEffects(AppState from, AppState to, AppEvent event,
                                                  RecordingAttemptSideEffectContext context,
                                                  std::optional<quint64> oldPreparationGeneration,
                                                  std::optional<quint64> newPreparationGeneration) {
    leaveState(from, context, oldPreparationGeneration);

    if (const auto* active = to.get<S::RecordingActive>()) {
        enterRecordingActive(*active, from, event);
    } else if (const auto* stopping = to.get<S::Stopping>()) {
        co_await enterStopping(*stopping, event);
    } else if (const auto* error = to.get<S::Error>()) {
        playSoundFeedback(event);
        if (error->kind == RecoverableError::processingCancelled && from.is<S::Finishing>()) {
            if (auto* effects = sideEffects())
                effects->cancelRefining();
        }
    } else if (to.is<S::Failure>()) {
        playSoundFeedback(event);
        if (from.isRecording())
            cancelRecording(context.oldAttemptID, context.usesScopedSideEffects);
    } else if (to.is<S::Idle>()) {
        enterIdle(from, event, context, oldPreparationGeneration);
    } else if (to.isInitializing()) {
        co_await enterInitializing(from, to, context, newPreparationGeneration);
    } else if (to.is<S::AwaitingLongPressOrTap>()) {
        enterAwaitingLongPressOrTap(event);
    } else if (to.is<S::WaitingDoubleClick>()) {
        enterWaitingDoubleClick();
    } else if (to.is<S::Finishing>()) {
        startRefineTimeoutTimer();
    } else if (to.is<S::Retrying>()) {
        startRefineTimeoutTimer();
        if (auto* effects = sideEffects())
            co_await effects->retryFromCachedAudio();
    } else if (to.is<S::Resetting>()) {
        co_await enterResetting(from, event, context);
    }
}

bool AppStateMachine::isCurrentInitialization(const RecordingAttemptSideEffectContext& context,
                                              std::optional<quint64> oldPreparationGeneration) const {
    // Without attempts, a newer preparation handed out since means this one was superseded.
    return context.usesScopedSideEffects || oldPreparationGeneration == m_nextRecordingPreparationGeneration;
}

void AppStateMachine::leaveState(const AppState& from, const RecordingAttemptSideEffectContext& context,
                                 std::optional<quint64> oldPreparationGeneration) {
    if (from.is<S::RecordingActive>()) {
        m_recordingTimeoutTimer.reset();
    } else if (from.isInitializing()) {
        if (isCurrentInitialization(context, oldPreparationGeneration))
            cancelInitializationTimeoutTimer(context.oldAttemptID, context.usesScopedSideEffects);
    } else if (from.is<S::AwaitingLongPressOrTap>()) {
        m_longPressTimer.reset();
    } else if (from.is<S::WaitingDoubleClick>()) {
        m_doubleClickTimer.reset();
    } else if (from.is<S::Finishing, S::Retrying>()) {
        m_refineTimeoutTimer.reset();
    }
}

void AppStateMachine::enterRecordingActive(const AppState::RecordingActive& active, const AppState& from,
                                           const AppEvent& event) {
    startRecordingTimeoutTimer();
    m_keyHoldDurationMS = 0;
    bool playsSound = true;
    bool showsOverlay = true;
    if (from.is<S::Idle>()) {
        if (event.is<E::CaptureStarted>()) {
            m_recordingStartTime = now();
            logDebug(QStringLiteral("Background recording: set recordingStartTime for capture session"),
                     stateMachineLog());
        }
    } else if (from.is<S::RecordingActive>()) {
        playsSound = false;
    } else if (from.is<S::AwaitingLongPressOrTap, S::WaitingDoubleClick>()) {
        // The long press into push-to-talk changes nothing the user sees or hears.
        playsSound = false;
        showsOverlay = active.mode != RecordingMode::pushToTalk;
    }
    if (playsSound)
        playSoundFeedback(event);
    if (showsOverlay) {
        if (auto* effects = sideEffects())
            effects->showRecordingOverlay();
    }
}

QCoro::Task<> AppStateMachine::enterStopping(AppState::Stopping stopping, AppEvent event) {
    m_keyHoldDurationMS = 0;
    logDebug(QStringLiteral("Entering stopping state with duration: %1ms").arg(stopping.durationMS),
             stateMachineLog());
    // No second press followed a tap: what the capture heard meanwhile is not transcribed.
    if (event.is<E::DoubleClickTimerFired>())
        CommonKit::logInfo(QStringLiteral("Trigger key tapped for %1 ms, shorter than the %2 ms hold that "
                                          "records: the recording ends without a transcription")
                               .arg(stopping.durationMS)
                               .arg(longPressThresholdMS),
                           stateMachineLog());
    // A stop too brief to transcribe is silent.
    if (stopping.durationMS >= tooBriefForTranscriptionMS)
        playSoundFeedback(event);
    if (auto* effects = sideEffects())
        co_await effects->stopRecording();
}

void AppStateMachine::enterIdle(const AppState& from, const AppEvent& event,
                                const RecordingAttemptSideEffectContext& context,
                                std::optional<quint64> oldPreparationGeneration) {
    // These effects run a turn after the transition: a press handled meanwhile has started the next
    // recording, whose start time and key timing must survive.
    const auto cleanUp = [this] {
        if (m_state.is<S::Idle>())
            idleCleanUp();
    };
    if (from.is<S::Error, S::Failure>()) {
        if (auto* effects = sideEffects())
            effects->hideOverlay();
        resetSession(context.oldAttemptID, context.usesScopedSideEffects);
        cleanUp();
    } else if (from.isRecording()) {
        cancelRecording(context.oldAttemptID, context.usesScopedSideEffects);
        resetSession(context.oldAttemptID, context.usesScopedSideEffects);
        cleanUp();
    } else if (from.is<S::Stopping>()) {
        if (event.is<E::RecordingStopComplete>()) {
            if (auto* effects = sideEffects())
                effects->showInfoOverlay();
        }
        resetSession(context.oldAttemptID, context.usesScopedSideEffects);
        cleanUp();
    } else if (from.isInitializing()) {
        if (!isCurrentInitialization(context, oldPreparationGeneration)) {
            logDebug(QStringLiteral("Skipping stale recording initialization cancellation side effects"),
                     stateMachineLog());
            return;
        }
        if (event.is<E::InitializationTimeout>()) {
            logWarning(QStringLiteral("Initialization timed out (15s), cancelling recording"),
                       stateMachineLog());
            if (auto* effects = sideEffects())
                effects->showAlert(QStringLiteral("Recording initialization timed out"));
        }
        cancelRecording(context.oldAttemptID, context.usesScopedSideEffects);
        resetSession(context.oldAttemptID, context.usesScopedSideEffects);
        m_pendingRefinedText.reset();
        cleanUp();
    } else if (from.is<S::Finishing, S::Retrying, S::Resetting>()) {
        cleanUp();
    }
}

QCoro::Task<> AppStateMachine::enterInitializing(AppState from, AppState to,
                                                 RecordingAttemptSideEffectContext context,
                                                 std::optional<quint64> newPreparationGeneration) {
    // The failed attempt is released before a new one starts.
    if (from.is<S::Error, S::Failure>())
        resetSession(context.oldAttemptID, context.usesScopedSideEffects);

    const QString stale = QStringLiteral("Skipping stale recording initialization side effects");
    if (context.usesScopedSideEffects) {
        if (!context.newAttemptID) {
            logDebug(stale + QStringLiteral(" for attempt none"), stateMachineLog());
            co_return;
        }
        if (context.newAttemptID != m_currentRecordingAttemptID || !m_state.isInitializing()) {
            logDebug(stale + QStringLiteral(" for attempt ") + context.newAttemptID->description(),
                     stateMachineLog());
            co_return;
        }
    }
    if (!newPreparationGeneration || m_activeRecordingPreparationGeneration != newPreparationGeneration) {
        logDebug(stale, stateMachineLog());
        co_return;
    }

    startInitializationTimeoutTimer(context.newAttemptID, context.usesScopedSideEffects,
                                    *newPreparationGeneration);
    // The key pattern changed while the recorder was starting; that start goes on untouched.
    if (from.isInitializing()) {
        logDebug(QStringLiteral("Mode switch during initialization: ") + from.privacySafeLogDescription() +
                     QStringLiteral(" \u2192 ") + to.privacySafeLogDescription() +
                     QStringLiteral(", skipping side effects"),
                 stateMachineLog());
        co_return;
    }
    if (auto* effects = sideEffects())
        effects->showStartingOverlay();
    co_await startRecording(context.newAttemptID, context.usesScopedSideEffects, *newPreparationGeneration);
}

void AppStateMachine::enterAwaitingLongPressOrTap(const AppEvent& event) {
    if (!m_state.is<S::AwaitingLongPressOrTap>()) {
        logDebug(QStringLiteral("Skipping stale awaitingLongPressOrTap side effects; current state is ") +
                     m_state.privacySafeLogDescription(),
                 stateMachineLog());
        return;
    }
    // The threshold counts from the key press, so the recorder's preparation time is already spent.
    const qint64 elapsed = m_recordingStartTime ? m_recordingStartTime->msecsTo(now()) : 0;
    const qint64 remaining = std::max<qint64>(0, longPressThresholdMS - elapsed);
    startLongPressTimer(milliseconds(remaining));
    logDebug(QStringLiteral("Long press timer: elapsed %1ms, remaining %2ms").arg(elapsed).arg(remaining),
             stateMachineLog());
    playSoundFeedback(event);
    if (auto* effects = sideEffects())
        effects->showRecordingOverlay();
}

void AppStateMachine::enterWaitingDoubleClick() {
    if (m_recordingStartTime && m_pendingKeyUpTime)
        m_keyHoldDurationMS = m_recordingStartTime->msecsTo(*m_pendingKeyUpTime);
    else if (m_recordingStartTime)
        m_keyHoldDurationMS = m_recordingStartTime->msecsTo(now());
    else
        m_keyHoldDurationMS = 0;
    logDebug(QStringLiteral("Key hold duration (before double-click wait): %1ms").arg(m_keyHoldDurationMS),
             stateMachineLog());
    // The window counts from the key release.
    qint64 interval = doubleClickWindowMS;
    if (m_pendingKeyUpTime)
        interval = std::max<qint64>(0, doubleClickWindowMS -
                                           std::max<qint64>(0, m_pendingKeyUpTime->msecsTo(now())));
    startDoubleClickTimer(milliseconds(interval));
}

QCoro::Task<> AppStateMachine::enterResetting(AppState from, AppEvent event,
                                              RecordingAttemptSideEffectContext context) {
    const bool cancelledByUser = event.is<E::EscapeKeyDown, E::CancelButtonClicked>();
    if (from.isRecording() || (from.is<S::Stopping, S::Finishing, S::Retrying>() && cancelledByUser))
        cancelRecording(context.oldAttemptID, context.usesScopedSideEffects);

    const std::optional<QString> text = m_pendingRefinedText;
    if (!text) {
        if (auto* effects = sideEffects()) {
            effects->hideOverlay();
            if (cancelledByUser)
                effects->cancelRefining();
        }
        runResetSequence(context);
        co_return;
    }
    if (auto* effects = sideEffects())
        effects->processingDidComplete(!text->isEmpty());
    if (text->isEmpty()) {
        if (auto* effects = sideEffects())
            effects->hideOverlay();
        runResetSequence(context);
        co_return;
    }
    if (auto* effects = sideEffects()) {
        const QPointer<AppStateMachine> machine(this);
        // The session is reset only once the insertion is done with the text. An insertion that fails
        // anyway must not leave the machine resetting, where it would ignore every key.
        try {
            co_await effects->insertText(*text);
        } catch (const std::exception&) {
            logWarning(QStringLiteral("Text insertion failed; finishing the reset"), stateMachineLog());
        }
        if (!machine)
            co_return;
    }
    runResetSequence(context);
}

void AppStateMachine::runResetSequence(const RecordingAttemptSideEffectContext& context) {
    m_pendingRefinedText.reset();
    resetSession(context.oldAttemptID, context.usesScopedSideEffects);
    idleCleanUp();
    send(AppEvent::ResetComplete{});
}

void AppStateMachine::idleCleanUp() {
    m_pendingKeyUpTime.reset();
    m_recordingStartTime.reset();
    m_keyHoldDurationMS = 0;
}

void AppStateMachine::playSoundFeedback(const AppEvent& event) {
    if (auto* effects = sideEffects())
        effects->playSoundFeedback(event);
}

QCoro::Task<> AppStateMachine::startRecording(std::optional<RecordingAttemptID> attemptID,
                                              bool usesScopedSideEffects, quint64 preparationGeneration) {
    if (usesScopedSideEffects) {
        // A scoped start without its attempt is dropped: there is no plain fallback for a start.
        RecordingAttemptScopedSideEffects* scoped = scopedSideEffects();
        if (!attemptID || !scoped) {
            logWarning(QStringLiteral(
                           "Scoped recording start skipped because its attempt or delegate is unavailable"),
                       stateMachineLog());
            co_return;
        }
        co_await scoped->startRecording(*attemptID);
    } else if (auto* effects = sideEffects()) {
        co_await effects->startRecording(preparationGeneration);
    }
}

void AppStateMachine::cancelRecording(const std::optional<RecordingAttemptID>& attemptID,
                                      bool usesScopedSideEffects) {
    if (usesScopedSideEffects && attemptID) {
        if (RecordingAttemptScopedSideEffects* scoped = scopedSideEffects())
            scoped->cancelRecording(*attemptID);
        else
            logWarning(
                QStringLiteral("Scoped recording cancellation skipped because its delegate is unavailable"),
                stateMachineLog());
    } else if (auto* effects = sideEffects()) {
        effects->cancelRecording();
    }
}

void AppStateMachine::resetSession(const std::optional<RecordingAttemptID>& attemptID,
                                   bool usesScopedSideEffects) {
    if (usesScopedSideEffects && attemptID) {
        if (RecordingAttemptScopedSideEffects* scoped = scopedSideEffects())
            scoped->resetSession(*attemptID);
        else
            logWarning(QStringLiteral("Scoped session reset skipped because its delegate is unavailable"),
                       stateMachineLog());
    } else if (auto* effects = sideEffects()) {
        effects->resetSession();
    }
}

} // namespace TessimarCore
