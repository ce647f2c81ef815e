#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStartSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStopSignal.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlLockAcquisition.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlSignalSnapshot.h>

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class CaptureControlOutcomeStore;
class KeyboardRecordingSlots;
class KeyboardSessionLock;

// The keyboard session store's capture signal slots (start, stop, cancel: one record each), the capture
// session state slot and the recording state's capture-session fields. Saves are verified writes (set,
// synchronize, read the exact bytes back: only the readback decides); removals "if current" remove only a
// record equal to the caller's. Operations named blocking run under the capture-control lock and give their
// not-obtained result when it cannot be taken; `Unlocked` forms run only where that lock is held. Every
// operation reads the suite afresh. Callable from any thread; nothing throws.
class CaptureSignalSlots {
public:
    CaptureSignalSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                       std::function<QDateTime()> clock, KeyboardSessionLock& captureControlLock,
                       KeyboardRecordingSlots& recording, CaptureControlOutcomeStore& outcome,
                       std::function<void()> betweenObservationReads = {});

    // Blocking. True when the slot now holds exactly this record.
    bool saveCaptureStartSignal(const CaptureStartSignal& signal);
    bool saveCaptureStopSignal(const CaptureStopSignal& signal);
    bool saveCaptureCancelSignal(const CaptureCancelSignal& signal);
    std::optional<CaptureStartSignal> loadCaptureStartSignal();
    std::optional<CaptureStopSignal> loadCaptureStopSignal();
    std::optional<CaptureCancelSignal> loadCaptureCancelSignal();
    void clearCaptureStartSignal();
    void clearCaptureStopSignal();
    void clearCaptureCancelSignal();
    // True when the slot held this very record and is now empty.
    bool clearCaptureStartSignal(const CaptureStartSignal& ifCurrent);
    bool clearCaptureStopSignal(const CaptureStopSignal& ifCurrent);
    bool clearCaptureCancelSignal(const CaptureCancelSignal& ifCurrent);
    // Nothing when the lock was not obtained.
    std::optional<bool> clearCaptureStartSignal(const CaptureStartSignal& ifCurrent,
                                                CaptureControlLockAcquisition acquisition);
    std::optional<bool> clearCaptureStopSignal(const CaptureStopSignal& ifCurrent,
                                               CaptureControlLockAcquisition acquisition);
    std::optional<bool> clearCaptureCancelSignal(const CaptureCancelSignal& ifCurrent,
                                                 CaptureControlLockAcquisition acquisition);
    std::optional<CaptureStartSignal> loadCaptureStartSignalUnlocked();
    std::optional<CaptureStopSignal> loadCaptureStopSignalUnlocked();
    std::optional<CaptureCancelSignal> loadCaptureCancelSignalUnlocked();

    // Blocking. Writes only into an empty (or undecodable) slot; true when the slot now holds a start of
    // the same session, the new one or one already queued (left unchanged).
    bool enqueueCaptureStartSignalIfAbsent(const CaptureStartSignal& signal);
    bool saveCaptureStartSignalUnlocked(const CaptureStartSignal& signal);

    // No lock.
    void updateCaptureSessionState(const CaptureSessionState& state);
    std::optional<CaptureSessionState> loadCaptureSessionState();
    void clearCaptureSessionState();
    std::optional<CaptureSessionState> loadCaptureSessionStateUnlocked();
    // Lock held by the caller; the verified write.
    bool persistLegacyCaptureSessionStateUnlocked(const CaptureSessionState& state);

    // Moves the recording state's capture fields to `sessionId` (progress restarts when the id changes). No
    // lock of its own; nothing without a recording state.
    void updateCaptureSessionInfo(const std::optional<QUuid>& sessionId,
                                  const std::optional<QDateTime>& startedAt);
    // Blocking. Empties the capture fields only while they belong to `sessionID`; true when read back
    // exactly.
    bool clearCaptureSessionInfo(const QUuid& sessionID);

    // Without the lock: the three slots read twice (unavailable when they differ), with the fence record of
    // a start that demands the startup fence (unavailable when the outcome file cannot be read).
    CaptureControlSignalObservation observeCaptureControlSignals(const QDateTime& now);

private:
    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::function<QDateTime()> m_clock;
    KeyboardSessionLock& m_lock;
    KeyboardRecordingSlots& m_recording;
    CaptureControlOutcomeStore& m_outcome;
    const std::function<void()> m_betweenObservationReads;
};

} // namespace TessimarCore
