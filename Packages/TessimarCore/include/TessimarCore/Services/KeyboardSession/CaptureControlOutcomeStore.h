#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureControlColdLaunchRecoveryResult.h>
#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>

#include <QDateTime>

#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class KeyboardRecordingSlots;
class KeyboardSessionLock;

// The keyboard session store's way to the capture-control outcome file: the load and persist that every
// fence and mailbox operation runs under the capture-control lock (the load also undoes a clock rollback
// and stores the result), the read-only view of the lock-free observers, and the containing program's
// cold-launch recovery of a state file lost after initialisation. No file without a group container: loads
// then give nothing and persists false. Keeps no copy of the document between calls.
class CaptureControlOutcomeStore {
public:
    CaptureControlOutcomeStore(std::unique_ptr<CaptureControlOutcomeFile> file,
                               std::shared_ptr<CommonSettings::UserDefaults> defaults,
                               KeyboardSessionLock& captureControlLock, KeyboardRecordingSlots& recording);
    ~CaptureControlOutcomeStore();

    // Lock held by the caller. The first load in an empty container creates both files and removes the
    // legacy fence and mailbox keys; a rebased document is stored (nothing when that store fails).
    std::optional<CaptureControlOutcomeDocument> loadCaptureControlOutcomeUnlocked(const QDateTime& now);
    bool persistCaptureControlOutcomeUnlocked(const CaptureControlOutcomeDocument& document);
    // The common prologue of the fence and mailbox operations: the load, then the expiry pruning in memory.
    std::optional<CaptureControlOutcomeDocument> loadPrunedUnlocked(const QDateTime& now);
    // Without the lock, writing nothing: the read-only snapshot, rebased and pruned in memory.
    std::optional<CaptureControlOutcomeDocument> observe(const QDateTime& now) const;

    // Takes the lock itself. Writes an empty document only when the marker survives the state file, no
    // external launch is pending and nothing in the defaults shows a capture in progress.
    CaptureControlColdLaunchRecoveryResult
    recoverCaptureControlAfterContainingAppColdLaunch(bool hasPendingExternalLaunch);
    // Lock held: any data value under a signal, session-state or request key, or a recording state with a
    // capture session.
    bool hasLiveCaptureControlEvidenceUnlocked();

private:
    const std::unique_ptr<CaptureControlOutcomeFile> m_file;
    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    KeyboardSessionLock& m_lock;
    KeyboardRecordingSlots& m_recording;
};

} // namespace TessimarCore
