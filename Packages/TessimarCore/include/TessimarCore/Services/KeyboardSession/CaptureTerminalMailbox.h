#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureTerminalCommitResult.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlLockAcquisition.h>

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <optional>

namespace TessimarCore {

class CaptureControlOutcomeStore;
class CaptureSignalSlots;
class KeyboardSessionLock;

// Hands a capture session's final state from the side that ran it (producing) to the side that asked for
// it (consuming) across process deaths: the state is committed into the outcome document together with the
// session's fence turning terminalCommitted, in one locked step, and stays until the consumer has handled it
// and the producer has acknowledged it, or for 12 hours. A session without a fence record uses the single
// session-state slot instead; a mailbox commit is mirrored there while that slot is free or holds the
// session.
class CaptureTerminalMailbox {
public:
    CaptureTerminalMailbox(std::function<QDateTime()> clock, KeyboardSessionLock& captureControlLock,
                           CaptureControlOutcomeStore& outcome, CaptureSignalSlots& signalSlots);

    // Producing side. A state that is not final gives retryableStorageFailure at once, storing nothing.
    // Nothing when the lock was not obtained.
    std::optional<CaptureTerminalCommitResult>
    commitCaptureTerminal(const CaptureSessionState& state, const QDateTime& now,
                          CaptureControlLockAcquisition acquisition);
    CaptureTerminalCommitResult commitCaptureTerminal(const CaptureSessionState& state, const QDateTime& now);
    // Names, for a failed session of `expectedErrorCode`, the history record a retry replaces.
    bool attachCaptureTerminalRetryTarget(const QUuid& sessionID, const QUuid& recordID,
                                          CaptureSessionState::ErrorCode expectedErrorCode);
    // With the state it committed; removes the entry when the consumer already handled it.
    std::optional<bool> acknowledgeCaptureTerminalProducer(const CaptureSessionState& state,
                                                           CaptureControlLockAcquisition acquisition);
    bool acknowledgeCaptureTerminalProducer(const CaptureSessionState& state);

    // Consuming side: the unhandled final state (with an attached retry target), and its handling, which
    // removes the entry when the producer already acknowledged it.
    std::optional<CaptureSessionState> loadCaptureTerminal(const QUuid& sessionID, const QDateTime& now);
    bool clearCaptureTerminal(const QUuid& sessionID);

    // In memory: the session's tombstone takes `now` as its createdAt, so arming and cancelling stay refused
    // for another 90 s after its entry is gone.
    static void refreshTerminalFenceTombstone(const QUuid& sessionID, const QDateTime& now,
                                              CaptureControlOutcomeDocument& outcome);

private:
    // Mirrors a failed state's retry target into the session-state slot when the slot holds that session
    // with the same error and no other target.
    bool attachToLegacySlotUnlocked(const QUuid& sessionID, const QUuid& recordID,
                                    CaptureSessionState::ErrorCode expectedErrorCode);

    const std::function<QDateTime()> m_clock;
    KeyboardSessionLock& m_lock;
    CaptureControlOutcomeStore& m_outcome;
    CaptureSignalSlots& m_signals;
};

} // namespace TessimarCore
