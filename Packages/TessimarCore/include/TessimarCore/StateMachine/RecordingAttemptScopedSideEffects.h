#pragma once

#include <TessimarCore/StateMachine/AppStateMachineSideEffects.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

namespace TessimarCore {

// Side effects that name the recording attempt they belong to, so that the implementer can drop calls
// meant for an attempt it has moved past. The machine prefers these over the plain start, cancel and
// reset whenever its implementer also derives from this interface.
class RecordingAttemptScopedSideEffects : public AppStateMachineSideEffects {
public:
    using AppStateMachineSideEffects::cancelRecording;
    using AppStateMachineSideEffects::resetSession;
    using AppStateMachineSideEffects::startRecording;

    // A new attempt begins; `attemptID` is already the machine's current attempt.
    virtual void recordingAttemptDidBegin(const RecordingAttemptID& attemptID) { Q_UNUSED(attemptID); }
    // Starts capture for `attemptID`; the generation to report back is the machine's
    // activeRecordingPreparationGeneration(), and when there is none the start does nothing.
    virtual QCoro::Task<> startRecording(RecordingAttemptID attemptID) = 0;
    // Cancel and reset name the attempt the transition ended.
    virtual void cancelRecording(const RecordingAttemptID& attemptID) = 0;
    virtual void resetSession(const RecordingAttemptID& attemptID) = 0;
};

} // namespace TessimarCore
