#include "OutputMuteRecovery.h"

#include <Shared/OutputMute/OutputMuteRecoveryPass.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>

namespace OrvoKeyboardHelper {

using Phase = RecordingOutputMuteWorker::Phase;
using Result = RecordingOutputRecoveryAttemptResult;

OutputMuteRecovery::OutputMuteRecovery(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<RecoveryAttempt>
OutputMuteRecovery::recoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                          bool forceVisibleRecovery) {
    if (m_passInFlight) {
        // Not the running pass's result: the caller runs a pass of its own once none runs.
        co_await m_passWaiters.wait();
        co_return co_await recoverJournalEntries(excludingOperationID, forceVisibleRecovery);
    }
    m_passInFlight = true;
    struct InFlight {
        OutputMuteRecovery* recovery;
        ~InFlight() {
            recovery->m_passInFlight = false;
            recovery->m_passWaiters.resumeAll();
        }
    } inFlight{this};
    co_return co_await performRecoverJournalEntries(excludingOperationID, forceVisibleRecovery);
}

QCoro::Task<RecoveryAttempt>
OutputMuteRecovery::performRecoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                                 bool forceVisibleRecovery) {
    if (m_context.hooks.onRecoveryPassStarted)
        m_context.hooks.onRecoveryPassStarted(excludingOperationID, forceVisibleRecovery);
    OutputMuteRecoveryPass pass(m_context, excludingOperationID, forceVisibleRecovery);
    co_return co_await pass.run();
}

RecordingOutputRecoveryStatus OutputMuteRecovery::applyRecoveryAttemptResult(Result result) {
    RecordingOutputWorkerContext& c = m_context;
    c.unresolvedRecovery = result != Result::resolved;
    c.recoveryEvidenceBlocked = result == Result::evidenceBlocked;
    if (result == Result::resolved)
        c.parts.monitoring->cancelRecoveryMonitoring();
    else
        c.parts.monitoring->maintainRecoveryMonitoring();
    return c.publishRecoveryStatus();
}

QCoro::Task<> OutputMuteRecovery::retryRecoveryObligations() {
    const std::optional<RecordingOutputOperation>& operation = m_context.operation;
    if (operation && operation->phase == Phase::restoring) {
        co_await m_context.parts.restoration->restoreCurrentOperation(QStringLiteral("automatic_retry"));
        co_return;
    }
    if (operation && operation->protectsOutput)
        co_return; // a protected recording owns the output
    const std::optional<QUuid> excluded = operation ? std::optional(operation->id) : std::nullopt;
    applyRecoveryAttemptResult((co_await recoverJournalEntries(excluded, false)).result);
}

} // namespace OrvoKeyboardHelper
