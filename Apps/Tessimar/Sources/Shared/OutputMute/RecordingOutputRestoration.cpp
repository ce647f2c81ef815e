#include "RecordingOutputRestoration.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory recordingOutputRestorationLog{QStringLiteral("RecordingOutput")};

using Entry = OutputMuteRecoveryJournal::Entry;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Operation = RecordingOutputOperation;
using Phase = RecordingOutputMuteWorker::Phase;
using Result = RecordingOutputRecoveryAttemptResult;

} // namespace

RecordingOutputRestoration::RecordingOutputRestoration(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<> RecordingOutputRestoration::restoreCurrentOperation(QString reason) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.operation)
        co_return;
    if (m_inFlight) {
        const QUuid id = c.operation->id;
        if (c.hooks.onRestorationWait)
            c.hooks.onRestorationWait(id);
        co_await m_waiters.wait();
        if (c.isCurrent(id))
            co_await restoreCurrentOperation(reason);
        co_return;
    }
    m_inFlight = true;
    const QUuid restored = c.operation->id;
    co_await restoreOnce(reason);
    if (m_writeStartedOperationID == std::optional(restored))
        m_writeStartedOperationID.reset();
    m_inFlight = false;
    m_waiters.resumeAll();
}

void RecordingOutputRestoration::markRestorationWriteStarted(const QUuid& operationID) {
    if (m_context.isCurrent(operationID) && m_context.operation->phase == Phase::restoring)
        m_writeStartedOperationID = operationID;
}

QCoro::Task<> RecordingOutputRestoration::restoreOnce(const QString& reason) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    if (!c.operation)
        co_return;
    c.stopRequestedOperationIDs.remove(c.operation->id);
    c.operation->phase = Phase::restoring;
    const QUuid id = c.operation->id;

    QList<Operation::OwnedOutput> unresolved;
    const auto removeEntry = [&c](const RecordingOutputRouteKey& key) {
        try {
            if (!c.journal)
                return false;
            c.journal->remove(key.outputUID, key.profile);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    const auto upsertIgnoringFailure = [&c](const Entry& entry) {
        if (!c.journal)
            return;
        try {
            c.journal->upsert(entry);
        } catch (const std::exception&) {
        }
    };
    const QList<Operation::OwnedOutput> owned = c.operation->owned;
    for (const Operation::OwnedOutput& output : owned) {
        const RecordingOutputRouteKey& key = output.routeKey;
        const auto release = [&output] {
            if (output.muteListener)
                output.muteListener->cancel();
            if (output.topologyListener)
                output.topologyListener->cancel();
        };
        if (output.originalMuted) {
            release();
            continue;
        }
        Entry entry{id, key.outputUID, key.profile, false, JournalPhase::recoveryRequired, output.acquiredAt,
                    0};
        if (RecordingOutputObligations::isBluetooth(key)) {
            // Bluetooth outputs are given back by the recovery side once their route has settled.
            try {
                if (!c.journal)
                    throw RecordingOutputProtectionError(
                        RecordingOutputProtectionError::Code::recoveryBlocked);
                if (c.journal->load().blocksProtectedCapture())
                    throw OutputMuteRecoveryJournalError(
                        OutputMuteRecoveryJournalError::Code::protectedCaptureBlocked);
                c.journal->upsert(entry);
            } catch (const std::exception&) {
                unresolved.append(output);
            }
            release();
            continue;
        }
        const std::optional<TessimarCore::RecordingOutputDevice> device =
            RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
        if (!device) {
            unresolved.append(output);
            release();
            continue;
        }
        bool unmuted = c.system->readMute(*device) == std::optional<bool>(false);
        if (!unmuted) {
            upsertIgnoringFailure(entry);
            auto evidence = std::make_shared<CallbackEvidence>();
            const Operation::Listener listener =
                c.system->listenForMuteChange(*device, [evidence] { evidence->markObserved(); });
            markRestorationWriteStarted(id);
            c.system->writeMute(false, *device);
            unmuted = co_await obligations.awaitMuteState(false, *device, evidence,
                                                          c.now() + c.timing.muteCallbackDeadline);
            if (listener)
                listener->cancel();
            if (!unmuted) {
                entry.retryCount = 1;
                upsertIgnoringFailure(entry);
                unresolved.append(output);
                release();
                continue;
            }
        }
        if (!removeEntry(key)) {
            c.unresolvedRecovery = true;
            unresolved.append(output);
        }
        release();
    }
    if (c.isCurrent(id) && c.operation->defaultListener) {
        c.operation->defaultListener->cancel();
        c.operation->defaultListener.reset();
    }

    const RecoveryAttempt attempt = co_await c.parts.recovery->recoverJournalEntries(std::nullopt, false);
    if (!c.isCurrent(id)) {
        CommonKit::logInfo(QStringLiteral("Output mute recovery superseded reason=") + reason,
                           recordingOutputRestorationLog);
        co_return;
    }
    QList<Operation::OwnedOutput> remaining;
    if (attempt.result == Result::evidenceBlocked)
        remaining = unresolved;
    else if (attempt.result == Result::unresolved)
        for (const Operation::OwnedOutput& output : std::as_const(unresolved))
            if (attempt.unresolvedKeys.contains(output.routeKey))
                remaining.append(output);
    if (attempt.result != Result::resolved || !remaining.isEmpty()) {
        c.unresolvedRecovery = true;
        c.recoveryEvidenceBlocked = attempt.result == Result::evidenceBlocked;
        if (remaining.isEmpty()) {
            c.operation.reset();
        } else {
            c.operation->owned = remaining;
            c.operation->defaultListener.reset();
        }
        c.parts.monitoring->maintainRecoveryMonitoring();
    } else {
        c.operation.reset();
        c.unresolvedRecovery = false;
        c.recoveryEvidenceBlocked = false;
        c.parts.monitoring->cancelRecoveryMonitoring();
    }
    c.publishRecoveryStatus();
    CommonKit::logInfo(QStringLiteral("Output mute recovery completed reason=%1 unresolved=%2 status=%3")
                           .arg(reason)
                           .arg(remaining.size())
                           .arg(logName(obligations.currentRecoveryStatus())),
                       recordingOutputRestorationLog);
}

} // namespace OrvoKeyboardHelper
