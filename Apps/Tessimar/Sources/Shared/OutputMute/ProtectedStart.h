#pragma once

#include <CommonKit/StorageFault.h>
#include <Shared/OutputMute/Models/RecordingBluetoothOutputContext.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionRequest.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>

#include <QUuid>

#include <exception>
#include <optional>

namespace OrvoKeyboardHelper {

// The start of a recording's output protection: a fresh operation, the take-over of a predecessor that is
// still winding down, or an unprotected record when protection is off, the output cannot be muted or the
// journal cannot be written;
// and the barrier that holds the start until the default output is confirmed muted and quiet. On the
// worker's thread.
class ProtectedStart {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Instant = RecordingOutputClock::Instant;
    using Phase = RecordingOutputMuteWorker::Phase;

    explicit ProtectedStart(RecordingOutputWorkerContext& context);

    // Throws RecordingOutputProtectionError.
    QCoro::Task<RecordingBluetoothOutputContext> prepare(RecordingOutputProtectionRequest request);
    // Acquires the default output until two acquisitions a poll apart agree with no route change
    // pending. Throws the last transient failure, or muteBarrierFailed, once `deadline` passes.
    QCoro::Task<> completeProtectionBarrier(QUuid operationID, Phase phase, Instant deadline);
    // The error line of a failed start; nothing for a superseded or cancelled one.
    void logInitialProtectionFailure(std::exception_ptr error, const QUuid& operationID);

private:
    QCoro::Task<RecordingBluetoothOutputContext>
    prepareFresh(const RecordingOutputProtectionRequest& request);
    QCoro::Task<RecordingBluetoothOutputContext>
    transferBarrier(const RecordingOutputProtectionRequest& request, Instant deadline);
    QCoro::Task<Device> waitForInitialDefaultOutput(Instant deadline);
    QCoro::Task<RecordingBluetoothOutputContext>
    prepareUnprotected(const RecordingOutputProtectionRequest& request,
                       std::optional<Device> unsupportedOutput);
    // The cause of a barrier that failed because the journal could not be written; nothing otherwise.
    static std::optional<CommonKit::StorageFault> journalFault(const std::exception_ptr& error);
    // After such a barrier was given up and its operation restored: the unprotected record a start with
    // protection off makes, and the session told why.
    QCoro::Task<RecordingBluetoothOutputContext>
    prepareWithoutJournal(const RecordingOutputProtectionRequest& request, CommonKit::StorageFault fault);
    // An owned output still present on its route reads muted (and, when asked, on its recorded device).
    bool ownedOutputHolds(const RecordingOutputOperation::OwnedOutput& output, bool compareSignature);
    bool mutesStillHold(bool compareSignature);
    void validateProtectionRetry(const QUuid& operationID, Phase phase) const;
    QCoro::Task<> sleepForProtectionRetry(std::optional<QUuid> operationID, Phase phase, Instant deadline);

    RecordingOutputWorkerContext& m_context;
};

} // namespace OrvoKeyboardHelper
