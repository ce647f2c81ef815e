#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class KeyboardRecordingSlots;
class KeyboardSessionLock;
class OrvoEchoSessionSlots;

// Clears what a capture process that went away left in the defaults suite, so the next capture starts from
// an empty slate: the recording state, both requests, the three capture signals, the capture session state,
// and the assistant's conversation and command. Its caller decides the state is orphaned; the sweep clears
// whatever it finds, except, on request, a fresh conversation handed from one process to the other (waiting
// for its prompt, or failed with a reply to retry) with a pending retry of it. The fence ledger, the
// mailbox, the presence record and every file stay. Runs inside the assistant state lock and takes the
// capture-control lock inside it, once per signal: never the other order.
class OrphanedSharedStateSweep {
public:
    OrphanedSharedStateSweep(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                             std::function<QDateTime()> clock, KeyboardSessionLock& orvoEchoStateLock,
                             KeyboardSessionLock& captureControlLock, KeyboardRecordingSlots& recording,
                             OrvoEchoSessionSlots& orvoEcho);

    // True when one of the nine keys held data and the sweep ran; false when all were empty or the
    // assistant state lock was not obtained. `reason` only goes into the log lines.
    bool clearOrphanedSharedState(const QString& reason, bool preserveFreshOrvoEchoHandoff);
    // The same with the assistant state lock already held.
    bool clearOrphanedSharedStateUnlocked(const QString& reason, bool preserveFreshOrvoEchoHandoff);

private:
    void logSweep(const QString& reason);

    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::function<QDateTime()> m_clock;
    KeyboardSessionLock& m_orvoEchoStateLock;
    KeyboardSessionLock& m_captureControlLock;
    KeyboardRecordingSlots& m_recording;
    OrvoEchoSessionSlots& m_orvoEcho;
};

} // namespace TessimarCore
