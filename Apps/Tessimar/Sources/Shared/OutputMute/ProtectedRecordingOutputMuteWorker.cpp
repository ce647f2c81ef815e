#include "ProtectedRecordingOutputMuteWorker.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/RecordingOutputTimingOverride.h>
#include <Shared/OutputMute/ThreadHop.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <variant>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory protectedRecordingOutputMuteWorkerLog{QStringLiteral("RecordingOutput")};

using Code = RecordingOutputProtectionError::Code;
using Device = TessimarCore::RecordingOutputDevice;
using Entry = OutputMuteRecoveryJournal::Entry;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Phase = RecordingOutputMuteWorker::Phase;
using Result = RecordingOutputRecoveryAttemptResult;
using Instant = RecordingOutputClock::Instant;

// Ample: once the worker shuts down nothing it runs waits any more.
constexpr std::chrono::seconds shutdownDrainLimit{5};

} // namespace

ProtectedRecordingOutputMuteWorker::ProtectedRecordingOutputMuteWorker(Dependencies dependencies) {
    m_context.worker = this;
    m_context.system = std::move(dependencies.system);
    m_context.journal = std::move(dependencies.journal);
    m_context.timing = std::move(dependencies.timing);
    m_context.clock = dependencies.clock ? std::move(dependencies.clock) : RecordingOutputClock::continuous();
    m_context.hooks = std::move(dependencies.hooks);
    m_context.protectionLost = [this](QUuid operationID) { Q_EMIT protectionLost(operationID); };
    m_context.protectionSkipped = [this](QUuid operationID, QString outputUID) {
        Q_EMIT protectionSkipped(operationID, outputUID);
    };
    m_context.protectionUnrecordable = [this](QUuid operationID, CommonKit::StorageFault fault) {
        Q_EMIT protectionUnrecordable(operationID, fault);
    };
    m_context.recoveryStatusChanged = [this](RecordingOutputRecoveryStatus status) {
        Q_EMIT recoveryStatusChanged(status);
    };
    m_context.parts = {&m_start,      &m_acquisition, &m_reconciler,  &m_transfer,
                       &m_settlement, &m_restoration, &m_obligations, &m_recovery,
                       &m_probes,     &m_restorer,    &m_monitoring};
    m_context.inbox->open(this, &m_context);
}

// Work still under way (a settlement's pause, a route drain, a call) is woken and runs to its end first:
// every sleep ends at once and every loop stops once the worker shuts down. Left suspended, it would stay
// so for ever, and its memory with it.
ProtectedRecordingOutputMuteWorker::~ProtectedRecordingOutputMuteWorker() {
    m_context.inbox->close();
    m_context.shutdown.cancel();
    m_settlement.cancelSettlementTask();
    m_monitoring.cancelRecoveryMonitoring();
    if (m_context.activeWork > 0) {
        QEventLoop drained;
        m_context.onIdle = [&drained] { drained.quit(); };
        QTimer::singleShot(shutdownDrainLimit, &drained, &QEventLoop::quit);
        drained.exec();
        m_context.onIdle = nullptr;
    }
}

std::shared_ptr<ProtectedRecordingOutputMuteWorker> ProtectedRecordingOutputMuteWorker::makeDefault() {
    std::shared_ptr<OutputMuteRecoveryJournal> journal;
    try {
        journal = std::make_shared<OutputMuteRecoveryJournal>(OutputMuteRecoveryJournal::defaultDirectory());
    } catch (const std::exception&) {
        // Without a journal nothing is muted; the operations that need it say so.
    }
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("RecordingOutputMute"));
    auto* worker =
        new ProtectedRecordingOutputMuteWorker({std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                                                    TessimarCore::PulseAudioConnection::shared()),
                                                std::move(journal),
                                                RecordingOutputTimingOverride::applied({}),
                                                RecordingOutputClock::continuous(),
                                                {}});
    worker->moveToThread(thread);
    thread->start();
    // Deleted on its own thread, which then ends; the last owner is on another thread (the session's).
    return std::shared_ptr<ProtectedRecordingOutputMuteWorker>(
        worker, [thread](ProtectedRecordingOutputMuteWorker* w) {
            QMetaObject::invokeMethod(
                w, [w] { delete w; }, Qt::BlockingQueuedConnection);
            thread->quit();
            thread->wait();
            delete thread;
        });
}

template <typename T>
QCoro::Task<T> ProtectedRecordingOutputMuteWorker::onWorker(std::function<QCoro::Task<T>()> body) {
    QObject caller;
    m_called.store(true);
    co_await resumeOn(this);
    std::optional<RecordingOutputWorkerContext::ActiveWork> active;
    active.emplace(m_context);
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::variant<std::monostate, Value, std::exception_ptr> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            outcome.template emplace<1>();
        } else {
            outcome.template emplace<1>(co_await body());
        }
    } catch (...) {
        outcome.template emplace<2>(std::current_exception());
    }
    active.reset();
    co_await resumeOn(&caller);
    if (auto* error = std::get_if<2>(&outcome))
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>)
        co_return std::get<1>(std::move(outcome));
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::prepare(RecordingOutputProtectionRequest request) {
    return onWorker<RecordingBluetoothOutputContext>([this, request] { return m_start.prepare(request); });
}

// MARK: capture

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completePostStartBarrier(QUuid operationID) {
    return onWorker<void>([this, operationID] { return completePostStartBarrierOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completePostStartBarrierOnWorker(QUuid operationID) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.isCurrent(operationID) || c.operation->phase != Phase::prepared)
        throw RecordingOutputProtectionError(Code::captureStillActive);
    const Instant deadline = c.now() + c.timing.postStartProtectionDeadline;
    if (c.operation->protectsOutput) {
        if (c.operation->manualOverrideObserved) {
            co_await m_restoration.restoreCurrentOperation(
                QStringLiteral("manual_override_before_post_start"));
            co_return;
        }
        std::exception_ptr failure;
        try {
            co_await m_start.completeProtectionBarrier(operationID, Phase::prepared, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The user taking the output back meanwhile is not a failure: the recording goes on unprotected.
            if (co_await m_reconciler.waitForPostStartManualOverride(
                    operationID, std::min(c.now() + c.timing.muteCallbackDeadline, deadline)))
                co_return;
            std::rethrow_exception(failure);
        }
        if (c.postStartManualOverrideOperationIDs.remove(operationID))
            co_return;
        if (!c.isCurrent(operationID) || c.operation->phase != Phase::prepared ||
            c.operation->manualOverrideObserved)
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        for (const Operation::OwnedOutput& output : c.operation->owned) {
            const std::optional<Device> found = RecordingOutputObligations::matching(
                c.system->lookupOutput(output.routeKey.outputUID), output.routeKey);
            if (found && found->id != 0 && c.system->readMute(*found) != std::optional<bool>(true))
                throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        }
        if (c.stopRequestedOperationIDs.contains(operationID))
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        co_return;
    }

    const auto unsupportedStillCurrent = [this](const std::optional<Device>& unsupported) {
        if (unsupported && !m_obligations.isUnprotectableOutputCurrent(*unsupported))
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    };
    unsupportedStillCurrent(c.operation->unsupportedProtectionOutput);
    if (!c.isCurrent(operationID) || c.operation->phase != Phase::prepared ||
        c.stopRequestedOperationIDs.contains(operationID))
        throw RecordingOutputProtectionError(Code::captureStillActive);
    const std::optional<Device> unsupported = c.operation->unsupportedProtectionOutput;
    if (!unsupported) {
        // Protection is off: the recording depends on nothing the journal holds. What an earlier
        // recording left muted is recovered beside it, and what cannot be settled now is retried later.
        recoverBesideUnprotectedRecording();
        co_return;
    }
    if (const std::optional<Device> device = c.system->defaultOutput()) {
        if (RecordingOutputRouteKey::classify(*device)) {
            const RecoveryAttempt attempt = co_await m_recovery.recoverJournalEntries(std::nullopt, false);
            if (attempt.result != Result::evidenceBlocked && c.journal)
                for (const Entry& entry : c.journal->load().entries)
                    if (m_obligations.journalEntryRequiresImmediateRecovery(entry, *device))
                        throw RecordingOutputProtectionError(Code::recoveryBlocked);
        } else if (c.journal) {
            for (const Entry& entry : c.journal->load().entries)
                if (entry.outputUID == device->uid && entry.routeProfile &&
                    entry.phase != JournalPhase::prepared)
                    throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
    }
    unsupportedStillCurrent(unsupported);
}

void ProtectedRecordingOutputMuteWorker::recoverBesideUnprotectedRecording() {
    m_context.launch([this](CommonKit::CancellationToken) -> QCoro::Task<> {
        // Leaves a recording's own entries alone, and does nothing once a protected one owns the output.
        co_await m_recovery.retryRecoveryObligations();
        if (m_context.unresolvedRecovery)
            CommonKit::logWarning(QStringLiteral("Output recovery could not finish beside an unprotected "
                                                 "recording; it is retried while obligations stay open"),
                                  protectedRecordingOutputMuteWorkerLog);
    });
}

void ProtectedRecordingOutputMuteWorker::captureDidStart(const QUuid& operationID) {
    const auto start = [this, operationID] {
        if (m_context.isCurrent(operationID) && m_context.operation->phase == Phase::prepared)
            m_context.operation->phase = Phase::capturing;
    };
    if (thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
}

bool ProtectedRecordingOutputMuteWorker::captureStopIsUnknown(const QUuid& operationID) const {
    const auto unknown = [this, operationID] {
        return m_context.isCurrent(operationID) && (m_context.operation->phase == Phase::prepared ||
                                                    m_context.operation->phase == Phase::capturing);
    };
    if (thread() == QThread::currentThread())
        return unknown();
    bool answer = false;
    QMetaObject::invokeMethod(
        const_cast<ProtectedRecordingOutputMuteWorker*>(this), [&answer, unknown] { answer = unknown(); },
        Qt::BlockingQueuedConnection);
    return answer;
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::captureDidStop(QUuid operationID) {
    return onWorker<void>([this, operationID] { return captureDidStopOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::captureDidStopOnWorker(QUuid operationID) {
    RecordingOutputWorkerContext& c = m_context;
    const auto drainComplete = [&c, operationID] {
        if (c.hooks.onCaptureStopDrainComplete)
            c.hooks.onCaptureStopDrainComplete(operationID);
    };
    if (c.postStartManualOverrideOperationIDs.remove(operationID)) {
        drainComplete();
        co_return;
    }
    if (!c.isCurrent(operationID))
        co_return;
    if (c.operation->phase == Phase::preparing) {
        c.stopRequestedOperationIDs.insert(operationID);
        co_return;
    }
    if (c.operation->phase == Phase::settling || c.operation->phase == Phase::restoring)
        co_return;
    if (!c.operation->protectsOutput) {
        c.operation.reset();
        drainComplete();
        c.publishRecoveryStatus();
        co_return;
    }
    const Instant stoppedAt = c.now();
    const Instant hardDeadline = stoppedAt + c.timing.settlementDeadline;
    c.operation->phase = Phase::settling;
    c.operation->captureStoppedAt = stoppedAt;
    const auto stillSettling = [&c, operationID] {
        return c.isCurrent(operationID) && c.operation->phase == Phase::settling;
    };
    // Re-acquisitions under way finish first; late callbacks of the recording get one more poll.
    while (m_reconciler.reconcileInFlight() > 0 && c.now() < hardDeadline) {
        co_await c.sleepForPoll(hardDeadline, c.timing.barrierPoll);
        if (!stillSettling())
            co_return;
    }
    co_await c.sleepForPoll(hardDeadline, c.timing.barrierPoll);
    if (!stillSettling())
        co_return;
    const std::optional<Device> device = c.system->defaultOutput();
    if (!device || device->uid != c.operation->preCaptureOutputUID ||
        device->signature != c.operation->preCaptureSignature)
        c.operation->routeTransitionObserved = true;
    drainComplete();
    if (!c.operation || c.operation->captureStoppedAt != std::optional(stoppedAt))
        co_return;
    using TessimarCore::AudioInputTransportClass;
    const AudioInputTransportClass input = c.operation->inputTransport;
    const bool conservative = input == AudioInputTransportClass::bluetoothClassic ||
                              input == AudioInputTransportClass::bluetoothLE ||
                              input == AudioInputTransportClass::unknown ||
                              c.operation->routeTransitionObserved;
    m_settlement.start(operationID, stoppedAt, hardDeadline, conservative);
}

// MARK: termination and recovery actions

QCoro::Task<> ProtectedRecordingOutputMuteWorker::finishForTermination(QUuid operationID) {
    return onWorker<void>([this, operationID] { return finishForTerminationOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::finishForTerminationOnWorker(QUuid operationID) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.isCurrent(operationID))
        co_return;
    if (c.operation->phase == Phase::preparing) {
        c.stopRequestedOperationIDs.insert(operationID);
        const Instant deadline = c.now() + c.timing.initialProtectionDeadline;
        while (c.isCurrent(operationID) && c.operation->phase == Phase::preparing && c.now() < deadline &&
               !c.shutdown.isCancelled())
            co_await c.sleepForPoll(deadline, c.timing.barrierPoll);
        if (!c.isCurrent(operationID)) {
            co_await recoverAndApply(false);
            co_return;
        }
        if (c.operation->phase == Phase::preparing)
            co_return;
    }
    co_await captureDidStopOnWorker(operationID);
    m_settlement.cancelSettlementTask();
    co_await m_restoration.restoreCurrentOperation(QStringLiteral("graceful_termination"));
    co_await recoverAndApply(false);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::recoverAndApply(bool forceVisibleRecovery) {
    m_recovery.applyRecoveryAttemptResult(
        (co_await m_recovery.recoverJournalEntries(std::nullopt, forceVisibleRecovery)).result);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::restoreConfirmedCaptureImmediately() {
    return onWorker<void>([this]() -> QCoro::Task<> {
        const std::optional<Operation>& operation = m_context.operation;
        if (operation && operation->phase != Phase::settling && operation->phase != Phase::restoring)
            co_return;
        m_settlement.cancelSettlementTask();
        co_await m_restoration.restoreCurrentOperation(QStringLiteral("explicit_recovery"));
        co_await recoverAndApply(true);
    });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::discardBlockedRecoveryEvidence() {
    return onWorker<void>([this]() -> QCoro::Task<> {
        if (!m_context.recoveryEvidenceBlocked || !m_context.journal)
            co_return;
        try {
            const OutputMuteRecoveryJournal::Snapshot snapshot = m_context.journal->load();
            const bool legacy = std::any_of(snapshot.entries.begin(), snapshot.entries.end(),
                                            [](const Entry& entry) { return !entry.routeProfile; });
            if (legacy)
                m_context.journal->discardLegacyUIDEvidence();
            else
                m_context.journal->discardQuarantinedEvidence();
        } catch (const std::exception&) {
            CommonKit::logError(QStringLiteral("Unable to discard blocked output recovery evidence"),
                                protectedRecordingOutputMuteWorkerLog);
            co_return;
        }
        co_await recoverAndApply(false);
    });
}

QCoro::Task<RecordingOutputRecoveryStatus> ProtectedRecordingOutputMuteWorker::recoverForStartUp() {
    // The pass would find nothing to read and answer resolved, which changes nothing on a worker in its
    // first state, whose status is then none: the caller need not wait for the worker's thread. Nothing
    // runs there yet, so the journal is read here without another reader.
    if (!m_called.load() && m_context.journal && m_context.journal->holdsNothing())
        co_return RecordingOutputRecoveryStatus::none;
    co_return co_await onWorker<RecordingOutputRecoveryStatus>(
        [this]() -> QCoro::Task<RecordingOutputRecoveryStatus> {
            co_return m_recovery.applyRecoveryAttemptResult(
                (co_await m_recovery.recoverJournalEntries(std::nullopt, false)).result);
        });
}

QCoro::Task<RecordingOutputRecoveryStatus> ProtectedRecordingOutputMuteWorker::recoveryStatus() {
    return onWorker<RecordingOutputRecoveryStatus>([this]() -> QCoro::Task<RecordingOutputRecoveryStatus> {
        co_return m_obligations.currentRecoveryStatus();
    });
}

QCoro::Task<RecordingOutputRecoveryAttemptResult>
ProtectedRecordingOutputMuteWorker::recoverJournalEntries(std::optional<QUuid> excludingOperationID,
                                                          bool forceVisibleRecovery) {
    return onWorker<RecordingOutputRecoveryAttemptResult>(
        [this, excludingOperationID,
         forceVisibleRecovery]() -> QCoro::Task<RecordingOutputRecoveryAttemptResult> {
            co_return (co_await m_recovery.recoverJournalEntries(excludingOperationID, forceVisibleRecovery))
                .result;
        });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::applyRecoveryAttemptResult(Result result) {
    return onWorker<void>([this, result]() -> QCoro::Task<> {
        m_recovery.applyRecoveryAttemptResult(result);
        co_return;
    });
}

} // namespace OrvoKeyboardHelper
