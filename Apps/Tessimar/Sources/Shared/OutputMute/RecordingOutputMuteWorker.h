#pragma once

#include <CommonKit/StorageFault.h>
#include <Shared/OutputMute/Models/RecordingBluetoothOutputContext.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionRequest.h>
#include <Shared/OutputMute/Models/RecordingOutputRecoveryStatus.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// Keeps other output quiet while the microphone records and puts it back afterwards, recovering outputs
// that an earlier run left muted. One recording at a time is its current operation. Lives on the main
// thread; every call that may wait on the audio server is a coroutine.
class RecordingOutputMuteWorker : public QObject {
    Q_OBJECT

public:
    enum class Phase { preparing, prepared, capturing, settling, restoring };

    using QObject::QObject;

    // Makes `request`'s operation the current one, muting other output when asked, and answers the
    // Bluetooth situation of the current output. Throws RecordingOutputProtectionError.
    virtual QCoro::Task<RecordingBluetoothOutputContext>
    prepare(RecordingOutputProtectionRequest request) = 0;
    // Settles the protection once capture has begun; throws RecordingOutputProtectionError unless the
    // current operation is `operationID` and is prepared. An operation that asked for no protection fails
    // for nothing else: recovery of what earlier recordings left muted goes on beside it.
    virtual QCoro::Task<> completePostStartBarrier(QUuid operationID) = 0;
    virtual void captureDidStart(const QUuid& operationID) = 0;
    // Capture of the operation stopped: settle and restore what was muted for it. Never fails.
    virtual QCoro::Task<> captureDidStop(QUuid operationID) = 0;
    // Whether the current operation is `operationID` and has not yet been told its capture stopped.
    virtual bool captureStopIsUnknown(const QUuid& operationID) const = 0;
    // Ends the operation's protection before the process quits.
    virtual QCoro::Task<> finishForTermination(QUuid operationID) = 0;
    // With no operation, or one already settling: restore at once and run a visible recovery pass.
    virtual QCoro::Task<> restoreConfirmedCaptureImmediately() = 0;

    // At start-up: gives back what an earlier run left muted, switches monitoring on for what remains and
    // answers the status to offer.
    virtual QCoro::Task<RecordingOutputRecoveryStatus> recoverForStartUp() = 0;
    virtual QCoro::Task<RecordingOutputRecoveryStatus> recoveryStatus() = 0;
    virtual QCoro::Task<> discardBlockedRecoveryEvidence() = 0;

Q_SIGNALS:
    // The output of the operation can no longer be kept quiet (its device went away, the server reset it).
    void protectionLost(QUuid operationID);
    // The operation asked for other audio to be kept quiet, but nothing can mute the default output it
    // records beside (`outputUID`): it records without. Sent before its prepare() returns.
    void protectionSkipped(QUuid operationID, QString outputUID);
    // The same because the journal that lets a later run give a muted output back cannot be written: the
    // disk is full or read-only (`fault`). Nothing was muted. Sent before its prepare() returns.
    void protectionUnrecordable(QUuid operationID, CommonKit::StorageFault fault);
    void recoveryStatusChanged(OrvoKeyboardHelper::RecordingOutputRecoveryStatus status);
};

} // namespace OrvoKeyboardHelper
