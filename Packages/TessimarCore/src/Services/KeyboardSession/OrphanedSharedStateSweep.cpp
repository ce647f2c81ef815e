#include "SuiteRecords.h"

#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/OrphanedSharedStateSweep.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoSessionSlots.h>

#include <algorithm>
#include <iterator>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using EchoStatus = OrvoEchoSessionState::Status;
using Command = OrvoEchoControlSignal::Command;

// The nine keys the sweep clears, in the order it probes them.
constexpr const char* sweptKeys[] = {
    Keys::recordingState,      Keys::captureRequest,       Keys::stopRequest,
    Keys::captureStartSignal,  Keys::captureStopSignal,    Keys::captureCancelSignal,
    Keys::captureSessionState, Keys::orvoEchoSessionState, Keys::orvoEchoControlSignal,
};

bool isHandoff(const OrvoEchoSessionState& state) {
    if (!state.activeTurnId)
        return false;
    return state.status == EchoStatus::awaitingPrompt ||
           (state.status == EchoStatus::failed && state.canRetryReply == true &&
            !state.promptText.value_or(QString()).isEmpty());
}

bool closes(const std::optional<OrvoEchoControlSignal>& command, const OrvoEchoSessionState& state) {
    return command && command->command == Command::close && command->echoSessionId == state.echoSessionId &&
           command->writerGeneration == state.writerGeneration;
}

bool retriesTheActiveTurn(const std::optional<OrvoEchoControlSignal>& command,
                          const OrvoEchoSessionState& state) {
    return command && command->command == Command::retryReply &&
           command->echoSessionId == state.echoSessionId && command->echoTurnId == state.activeTurnId &&
           command->writerGeneration == state.writerGeneration;
}

} // namespace

OrphanedSharedStateSweep::OrphanedSharedStateSweep(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                                   std::function<QDateTime()> clock,
                                                   KeyboardSessionLock& orvoEchoStateLock,
                                                   KeyboardSessionLock& captureControlLock,
                                                   KeyboardRecordingSlots& recording,
                                                   OrvoEchoSessionSlots& orvoEcho)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_orvoEchoStateLock(orvoEchoStateLock)
    , m_captureControlLock(captureControlLock)
    , m_recording(recording)
    , m_orvoEcho(orvoEcho) {}

bool OrphanedSharedStateSweep::clearOrphanedSharedState(const QString& reason,
                                                        bool preserveFreshOrvoEchoHandoff) {
    return m_orvoEchoStateLock
        .run(CaptureControlLockAcquisition::blocking,
             [&] { return clearOrphanedSharedStateUnlocked(reason, preserveFreshOrvoEchoHandoff); })
        .value_or(false);
}

void OrphanedSharedStateSweep::logSweep(const QString& reason) {
    const std::optional<BackgroundRecordingState> state = m_recording.loadRecordingState();
    if (!state) {
        CommonKit::logWarning(QStringLiteral("Clearing orphaned shared state (%1)").arg(reason),
                              SuiteRecords::category());
        return;
    }
    const QString session = state->activeCaptureSessionId
                                ? CommonKit::uuidText(*state->activeCaptureSessionId)
                                : QStringLiteral("nil");
    CommonKit::logWarning(QStringLiteral("Clearing orphaned shared state (%1): status=%2, heartbeatAgeMs=%3, "
                                         "captureSession=%4")
                              .arg(reason, BackgroundRecordingState::rawValue(state->status))
                              .arg(state->heartbeat.msecsTo(m_clock()))
                              .arg(session),
                          SuiteRecords::category());
}

bool OrphanedSharedStateSweep::clearOrphanedSharedStateUnlocked(const QString& reason,
                                                                bool preserveFreshOrvoEchoHandoff) {
    const bool anythingHeld = std::any_of(std::begin(sweptKeys), std::end(sweptKeys), [&](const char* key) {
        return SuiteRecords::bytes(*m_defaults, key).has_value();
    });
    if (!anythingHeld)
        return false;
    logSweep(reason);

    // Judged before anything is removed; the read drops an expired conversation.
    std::optional<OrvoEchoSessionState> conversation;
    std::optional<OrvoEchoControlSignal> command;
    if (preserveFreshOrvoEchoHandoff) {
        conversation = m_orvoEcho.loadOrvoEchoSessionStateUnlocked();
        const std::optional<OrvoEchoControlSignal> stored = m_orvoEcho.loadOrvoEchoControlSignalUnlocked();
        if (conversation && (!isHandoff(*conversation) || closes(stored, *conversation)))
            conversation.reset();
        if (conversation && retriesTheActiveTurn(stored, *conversation))
            command = stored;
    }

    m_recording.stopRecording();
    for (const char* key : {Keys::captureStartSignal, Keys::captureStopSignal, Keys::captureCancelSignal}) {
        m_captureControlLock.run(CaptureControlLockAcquisition::blocking, [&] {
            SuiteRecords::remove(*m_defaults, key);
            return true;
        });
    }
    SuiteRecords::remove(*m_defaults, Keys::captureSessionState);
    if (conversation) {
        m_orvoEcho.updateOrvoEchoSessionStateUnlocked(*conversation);
        CommonKit::logInfo(
            QStringLiteral(
                "Preserved fresh Orvo Echo awaiting-prompt state while clearing orphaned shared state (%1)")
                .arg(reason),
            SuiteRecords::category());
    } else {
        SuiteRecords::remove(*m_defaults, Keys::orvoEchoSessionState);
    }
    if (command)
        m_orvoEcho.saveOrvoEchoControlSignalUnlocked(*command);
    else
        SuiteRecords::remove(*m_defaults, Keys::orvoEchoControlSignal);
    return true;
}

} // namespace TessimarCore
