#include "SuiteRecords.h"

#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using CommonSettings::UserDefaults;

// One of the three signal slots, with the word its log lines use ("start", "stop", "cancel").
template <typename Signal>
class SignalSlot {
public:
    SignalSlot(UserDefaults& defaults, KeyboardSessionLock& lock, const char* key, const char* word)
        : m_defaults(defaults)
        , m_lock(lock)
        , m_key(key)
        , m_word(QLatin1String(word)) {}

    std::optional<Signal> loadUnlocked() const { return SuiteRecords::load<Signal>(m_defaults, m_key); }

    bool writeUnlocked(const Signal& signal) const {
        return SuiteRecords::verifiedWrite(
            m_defaults, m_key, signal,
            QStringLiteral("Capture %1 signal synchronize returned false; using exact local readback")
                .arg(m_word));
    }

    bool save(const Signal& signal) const {
        const bool saved =
            m_lock.run(CaptureControlLockAcquisition::blocking, [&] { return writeUnlocked(signal); })
                .value_or(false);
        if (saved)
            CommonKit::logInfo(QStringLiteral("Capture %1 signal saved: sessionId=%2")
                                   .arg(m_word, CommonKit::uuidText(signal.sessionId)),
                               SuiteRecords::category());
        return saved;
    }

    std::optional<Signal> load() const {
        return m_lock.run(CaptureControlLockAcquisition::blocking, [&] { return loadUnlocked(); })
            .value_or(std::nullopt);
    }

    void clear() const {
        m_lock.run(CaptureControlLockAcquisition::blocking, [&] {
            SuiteRecords::remove(m_defaults, m_key);
            return true;
        });
    }

    std::optional<bool> clearIfCurrent(const Signal& current,
                                       CaptureControlLockAcquisition acquisition) const {
        return m_lock.run(acquisition, [&] {
            if (loadUnlocked() != current)
                return false;
            m_defaults.removeObject(QLatin1String(m_key));
            if (!m_defaults.synchronize())
                CommonKit::logWarning(
                    QStringLiteral("Capture %1 clear synchronize returned false; using exact local readback")
                        .arg(m_word),
                    SuiteRecords::category());
            return !loadUnlocked().has_value();
        });
    }

private:
    UserDefaults& m_defaults;
    KeyboardSessionLock& m_lock;
    const char* m_key;
    QString m_word;
};

SignalSlot<CaptureStartSignal> startSlot(UserDefaults& defaults, KeyboardSessionLock& lock) {
    return {defaults, lock, Keys::captureStartSignal, "start"};
}

SignalSlot<CaptureStopSignal> stopSlot(UserDefaults& defaults, KeyboardSessionLock& lock) {
    return {defaults, lock, Keys::captureStopSignal, "stop"};
}

SignalSlot<CaptureCancelSignal> cancelSlot(UserDefaults& defaults, KeyboardSessionLock& lock) {
    return {defaults, lock, Keys::captureCancelSignal, "cancel"};
}

} // namespace

CaptureSignalSlots::CaptureSignalSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                       std::function<QDateTime()> clock,
                                       KeyboardSessionLock& captureControlLock,
                                       KeyboardRecordingSlots& recording, CaptureControlOutcomeStore& outcome,
                                       std::function<void()> betweenObservationReads)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_lock(captureControlLock)
    , m_recording(recording)
    , m_outcome(outcome)
    , m_betweenObservationReads(std::move(betweenObservationReads)) {}

bool CaptureSignalSlots::saveCaptureStartSignal(const CaptureStartSignal& signal) {
    return startSlot(*m_defaults, m_lock).save(signal);
}

bool CaptureSignalSlots::saveCaptureStopSignal(const CaptureStopSignal& signal) {
    return stopSlot(*m_defaults, m_lock).save(signal);
}

bool CaptureSignalSlots::saveCaptureCancelSignal(const CaptureCancelSignal& signal) {
    return cancelSlot(*m_defaults, m_lock).save(signal);
}

std::optional<CaptureStartSignal> CaptureSignalSlots::loadCaptureStartSignal() {
    return startSlot(*m_defaults, m_lock).load();
}

std::optional<CaptureStopSignal> CaptureSignalSlots::loadCaptureStopSignal() {
    return stopSlot(*m_defaults, m_lock).load();
}

std::optional<CaptureCancelSignal> CaptureSignalSlots::loadCaptureCancelSignal() {
    return cancelSlot(*m_defaults, m_lock).load();
}

void CaptureSignalSlots::clearCaptureStartSignal() {
    startSlot(*m_defaults, m_lock).clear();
}

void CaptureSignalSlots::clearCaptureStopSignal() {
    stopSlot(*m_defaults, m_lock).clear();
}

void CaptureSignalSlots::clearCaptureCancelSignal() {
    cancelSlot(*m_defaults, m_lock).clear();
}

bool CaptureSignalSlots::clearCaptureStartSignal(const CaptureStartSignal& ifCurrent) {
    return clearCaptureStartSignal(ifCurrent, CaptureControlLockAcquisition::blocking).value_or(false);
}

bool CaptureSignalSlots::clearCaptureStopSignal(const CaptureStopSignal& ifCurrent) {
    return clearCaptureStopSignal(ifCurrent, CaptureControlLockAcquisition::blocking).value_or(false);
}

bool CaptureSignalSlots::clearCaptureCancelSignal(const CaptureCancelSignal& ifCurrent) {
    return clearCaptureCancelSignal(ifCurrent, CaptureControlLockAcquisition::blocking).value_or(false);
}

std::optional<bool> CaptureSignalSlots::clearCaptureStartSignal(const CaptureStartSignal& ifCurrent,
                                                                CaptureControlLockAcquisition acquisition) {
    return startSlot(*m_defaults, m_lock).clearIfCurrent(ifCurrent, acquisition);
}

std::optional<bool> CaptureSignalSlots::clearCaptureStopSignal(const CaptureStopSignal& ifCurrent,
                                                               CaptureControlLockAcquisition acquisition) {
    return stopSlot(*m_defaults, m_lock).clearIfCurrent(ifCurrent, acquisition);
}

std::optional<bool> CaptureSignalSlots::clearCaptureCancelSignal(const CaptureCancelSignal& ifCurrent,
                                                                 CaptureControlLockAcquisition acquisition) {
    return cancelSlot(*m_defaults, m_lock).clearIfCurrent(ifCurrent, acquisition);
}

std::optional<CaptureStartSignal> CaptureSignalSlots::loadCaptureStartSignalUnlocked() {
    return startSlot(*m_defaults, m_lock).loadUnlocked();
}

std::optional<CaptureStopSignal> CaptureSignalSlots::loadCaptureStopSignalUnlocked() {
    return stopSlot(*m_defaults, m_lock).loadUnlocked();
}

std::optional<CaptureCancelSignal> CaptureSignalSlots::loadCaptureCancelSignalUnlocked() {
    return cancelSlot(*m_defaults, m_lock).loadUnlocked();
}

bool CaptureSignalSlots::enqueueCaptureStartSignalIfAbsent(const CaptureStartSignal& signal) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 m_defaults->synchronize();
                 if (const std::optional<CaptureStartSignal> pending = loadCaptureStartSignalUnlocked())
                     return pending->sessionId == signal.sessionId;
                 return saveCaptureStartSignalUnlocked(signal);
             })
        .value_or(false);
}

bool CaptureSignalSlots::saveCaptureStartSignalUnlocked(const CaptureStartSignal& signal) {
    return startSlot(*m_defaults, m_lock).writeUnlocked(signal);
}

void CaptureSignalSlots::updateCaptureSessionState(const CaptureSessionState& state) {
    SuiteRecords::save(*m_defaults, Keys::captureSessionState, state);
}

std::optional<CaptureSessionState> CaptureSignalSlots::loadCaptureSessionState() {
    return loadCaptureSessionStateUnlocked();
}

void CaptureSignalSlots::clearCaptureSessionState() {
    SuiteRecords::remove(*m_defaults, Keys::captureSessionState);
}

std::optional<CaptureSessionState> CaptureSignalSlots::loadCaptureSessionStateUnlocked() {
    return SuiteRecords::load<CaptureSessionState>(*m_defaults, Keys::captureSessionState);
}

bool CaptureSignalSlots::persistLegacyCaptureSessionStateUnlocked(const CaptureSessionState& state) {
    return SuiteRecords::verifiedWrite(
        *m_defaults, Keys::captureSessionState, state,
        QStringLiteral("Legacy capture terminal synchronize returned false; using exact local readback"));
}

void CaptureSignalSlots::updateCaptureSessionInfo(const std::optional<QUuid>& sessionId,
                                                  const std::optional<QDateTime>& startedAt) {
    std::optional<BackgroundRecordingState> state = m_recording.loadRecordingState();
    if (!state)
        return;
    if (!sessionId || state->activeCaptureSessionId != sessionId) {
        state->capturedDurationMS = sessionId ? std::optional<qint64>(0) : std::nullopt;
        state->captureRemainingSeconds.reset();
    }
    state->activeCaptureSessionId = sessionId;
    state->captureStartedAt = startedAt;
    state->heartbeat = m_clock();
    m_recording.saveRecordingState(*state);
}

bool CaptureSignalSlots::clearCaptureSessionInfo(const QUuid& sessionID) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 std::optional<BackgroundRecordingState> state =
                     SuiteRecords::load<BackgroundRecordingState>(*m_defaults, Keys::recordingState);
                 if (!state || state->activeCaptureSessionId != sessionID)
                     return false;
                 state->activeCaptureSessionId.reset();
                 state->captureStartedAt.reset();
                 state->capturedDurationMS.reset();
                 state->captureRemainingSeconds.reset();
                 state->heartbeat = m_clock();
                 return SuiteRecords::verifiedWrite(
                     *m_defaults, Keys::recordingState, *state,
                     QStringLiteral(
                         "Capture-session evidence clear synchronize returned false; using exact local "
                         "readback"));
             })
        .value_or(false);
}

CaptureControlSignalObservation CaptureSignalSlots::observeCaptureControlSignals(const QDateTime& now) {
    m_defaults->synchronize();
    CaptureControlSignalSnapshot first{loadCaptureStartSignalUnlocked(), loadCaptureStopSignalUnlocked(),
                                       loadCaptureCancelSignalUnlocked(), std::nullopt};
    if (m_betweenObservationReads)
        m_betweenObservationReads();
    CaptureControlSignalSnapshot second{loadCaptureStartSignalUnlocked(), loadCaptureStopSignalUnlocked(),
                                        loadCaptureCancelSignalUnlocked(), std::nullopt};
    if (first != second)
        return std::nullopt;
    if (second.start && second.start->requiresStartupFence == true) {
        const std::optional<CaptureControlOutcomeDocument> document = m_outcome.observe(now);
        if (!document)
            return std::nullopt;
        if (const KeyboardLaunchCaptureSessionFenceRecord* record =
                document->fenceRecord(second.start->sessionId))
            second.startFence = *record;
    }
    return second;
}

} // namespace TessimarCore
