#pragma once

#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class AudioLevelChannel;
class CaptureControlOutcomeStore;
class CaptureSignalSlots;
class CaptureTerminalMailbox;
class KeyboardRecordingSlots;
class KeyboardSessionLock;
class OrphanedSharedStateSweep;
class OrvoEchoSessionSlots;
class StartupCancellationFence;

// The one store through which a keyboard front end's requesting process and its capturing process share
// their session records: JSON records under fixed keys of the application group's defaults suite, two
// cross-process locks (capture control; assistant state, taken first when both are needed), an audio-level
// channel, and the durable capture-control outcome document. Neither desktop program calls it.
//
// Linux mapping: the group container is "<XDG data home>/<group identifier>" (created 0700), the suite is
// CommonSettings::UserDefaults::suite(group identifier), and the startup-cancellation notification goes
// through a poster the front end hands in (its D-Bus channel), none by default.
//
// Every operation may be called from any thread of either process and never throws; each part below
// documents its operations. Construction stops the process when its suite cannot be opened.
class ContinuousDictationStore {
public:
    struct Configuration {
        Configuration(QString groupId, std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc)
            : groupId(std::move(groupId))
            , clock(std::move(clock)) {}

        QString groupId;
        std::function<QDateTime()> clock;
        // Tests: a fault injected into the outcome file's writes, and a step between the two reads of the
        // signal observation.
        CaptureControlOutcomeFile::WriteFault outcomeWriteFault;
        std::function<void()> betweenSignalObservationReads;
    };

    // The name of the name-only notification a won startup cancellation posts.
    static constexpr const char* startupCancellationNotification =
        "org.orvokeyboard.OrvoKeyboard.keyboard.startupCancellation";
    static constexpr const char* orvoEchoStateLockFile = "orvo_echo_state.lock";
    static constexpr const char* captureControlLockFile = "capture_control_v1.lock";
    static constexpr const char* captureControlOutcomeFile = "capture_control_outcome_v1.json";

    // The process's store for TessimarCoreConfig::appGroupId(), built on first use; stops the process when
    // no group is configured.
    static ContinuousDictationStore& shared();

    explicit ContinuousDictationStore(Configuration configuration);
    ~ContinuousDictationStore();
    ContinuousDictationStore(const ContinuousDictationStore&) = delete;
    ContinuousDictationStore& operator=(const ContinuousDictationStore&) = delete;

    // The group container, or nothing when it could not be created.
    std::optional<QString> container() const { return m_container; }
    CommonSettings::UserDefaults& defaults() { return *m_defaults; }

    // Receives the notification's name; none by default.
    void setStartupCancellationPoster(std::function<void(const QString& name)> post);

    // The fast level path: one aligned store or load in the shared 4-byte channel, nothing (or no value)
    // when it is not mapped.
    void writeAudioLevelFast(float level);
    std::optional<float> readAudioLevelFast() const;

    // Sweeps what a vanished capture process left behind (see OrphanedSharedStateSweep); false when nothing
    // was there or the assistant state lock was not obtained.
    bool clearOrphanedSharedState(const QString& reason, bool preserveFreshOrvoEchoHandoff);

    KeyboardRecordingSlots& recording() { return *m_recording; }
    CaptureSignalSlots& captureSignals() { return *m_signals; }
    StartupCancellationFence& startupFence() { return *m_fence; }
    CaptureTerminalMailbox& terminalMailbox() { return *m_mailbox; }
    CaptureControlOutcomeStore& outcome() { return *m_outcome; }
    OrvoEchoSessionSlots& orvoEcho() { return *m_orvoEcho; }
    KeyboardSessionLock& captureControlLock() { return *m_captureControlLock; }
    KeyboardSessionLock& orvoEchoStateLock() { return *m_orvoEchoStateLock; }

private:
    void postStartupCancellation();

    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::optional<QString> m_container;
    std::unique_ptr<KeyboardSessionLock> m_orvoEchoStateLock;
    std::unique_ptr<KeyboardSessionLock> m_captureControlLock;
    std::unique_ptr<AudioLevelChannel> m_audioLevel;
    std::unique_ptr<KeyboardRecordingSlots> m_recording;
    std::unique_ptr<CaptureControlOutcomeStore> m_outcome;
    std::unique_ptr<CaptureSignalSlots> m_signals;
    std::unique_ptr<StartupCancellationFence> m_fence;
    std::unique_ptr<CaptureTerminalMailbox> m_mailbox;
    std::unique_ptr<OrvoEchoSessionSlots> m_orvoEcho;
    std::unique_ptr<OrphanedSharedStateSweep> m_sweep;

    std::mutex m_posterLock;
    std::function<void(const QString&)> m_postStartupCancellation; // guarded by m_posterLock
};

} // namespace TessimarCore
