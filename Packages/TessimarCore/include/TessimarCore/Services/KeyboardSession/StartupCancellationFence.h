#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/KeyboardLaunchCaptureSessionFenceRecord.h>
#include <TessimarCore/Models/KeyboardSession/StartupCancellationArmResult.h>
#include <TessimarCore/Models/KeyboardSession/StartupCancellationCommitResult.h>
#include <TessimarCore/Models/KeyboardSession/StartupCancellationObservationResult.h>
#include <TessimarCore/Models/KeyboardSession/UnacceptedCaptureStartAbandonmentResult.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlLockAcquisition.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class CaptureControlOutcomeStore;
class CaptureSignalSlots;
class KeyboardSessionLock;

// Settles the race between a capture start the keyboard asked for and its cancellation during start-up, in
// one durable fence record per session inside the capture-control outcome document: exactly one of the
// capturing side's acceptance (then a final state or a close) and the requesting side's cancellation wins.
// Every locked operation loads, prunes, decides and persists under the capture-control lock; the two
// observers take no lock and write nothing. A won cancellation is announced with the startup-cancellation
// notification, posted after the lock is released.
class StartupCancellationFence {
public:
    StartupCancellationFence(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                             std::function<QDateTime()> clock, KeyboardSessionLock& captureControlLock,
                             CaptureControlOutcomeStore& outcome, CaptureSignalSlots& signalSlots,
                             std::function<void()> postCancellation);

    // Requesting side, before it asks for the capture (with the launch it expects, none for a resident
    // start).
    StartupCancellationArmResult armStartupCancellation(const QUuid& sessionID,
                                                        const std::optional<QString>& expectedLaunchID,
                                                        const QDateTime& now);
    std::optional<KeyboardLaunchCaptureSessionFenceRecord>
    loadStartupCancellationFence(const QUuid& sessionID, const QDateTime& now);
    // Armed (accepted or not) for exactly this launch identifier.
    bool isStartupCancellationArmed(const QUuid& sessionID, const std::optional<QString>& expectedLaunchID,
                                    const QDateTime& now);
    // Cancelled; without a launch identifier any cancelled record of the session counts.
    bool isStartupCancellationCommitted(const QUuid& sessionID,
                                        const std::optional<QString>& expectedLaunchID, const QDateTime& now);
    StartupCancellationObservationResult
    observeStartupCancellation(const QUuid& sessionID, const std::optional<QString>& expectedLaunchID,
                               const QDateTime& now);

    // Capturing side. Nothing when the lock was not obtained; false when the document was not loaded.
    std::optional<bool> markStartupCaptureAccepted(const QUuid& sessionID, const QDateTime& now,
                                                   CaptureControlLockAcquisition acquisition);
    bool markStartupCaptureAccepted(const QUuid& sessionID, const QDateTime& now);
    // An accepted capture that ends without a final state becomes a tombstone; false for an unaccepted one.
    bool closeAcceptedCaptureWithoutTerminal(const QUuid& sessionID, const QDateTime& now);

    // Requesting side.
    StartupCancellationCommitResult
    commitStartupCancellation(const QUuid& sessionID, const std::optional<QString>& expectedLaunchID,
                              KeyboardLaunchCaptureSessionFenceRecord::Reason reason, const QDateTime& now);
    // Gives up a resident start that was never accepted, while its signals are still the caller's. Takes the
    // lock without waiting.
    UnacceptedCaptureStartAbandonmentResult
    abandonUnacceptedResidentCaptureStart(const QUuid& sessionID,
                                          const std::optional<CaptureCancelSignal>& expectedCancellation,
                                          const QDateTime& now);
    // The user's cancel of the pending start, found without the lock.
    std::optional<CaptureCancelSignal> observeUnacceptedResidentCaptureCancellation();

private:
    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::function<QDateTime()> m_clock;
    KeyboardSessionLock& m_lock;
    CaptureControlOutcomeStore& m_outcome;
    CaptureSignalSlots& m_signals;
    const std::function<void()> m_postCancellation;
};

} // namespace TessimarCore
