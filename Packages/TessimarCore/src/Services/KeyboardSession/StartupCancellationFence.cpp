#include "SuiteRecords.h"

#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using Record = KeyboardLaunchCaptureSessionFenceRecord;
using ArmResult = StartupCancellationArmResult;
using CommitResult = StartupCancellationCommitResult;
using AbandonResult = UnacceptedCaptureStartAbandonmentResult;

// Both absent, or both present and equal.
bool launchMatchesExactly(const Record& record, const std::optional<QString>& launch) {
    return record.expectedLaunchId == launch;
}

// No launch named by the caller, or the record holds the one named.
bool launchMatchesLeniently(const Record& record, const std::optional<QString>& launch) {
    return !launch || record.expectedLaunchId == launch;
}

// The pending start is still the caller's resident dictation start under the fence.
bool isOwnedResidentStart(const std::optional<CaptureStartSignal>& start, const QUuid& sessionID) {
    return start && start->sessionId == sessionID &&
           start->resolvedPurpose() == KeyboardCapturePurpose::dictation && !start->isRetry &&
           !start->retryTargetRecordID && start->selectedText.value_or(QString()).isEmpty() &&
           start->requiresStartupFence == true;
}

bool cancelIsAccountedFor(const std::optional<CaptureCancelSignal>& stored,
                          const std::optional<CaptureCancelSignal>& expected, const QUuid& sessionID) {
    if (expected)
        return expected->sessionId == sessionID && expected->userInitiated == true && stored == expected;
    return !stored || stored->sessionId != sessionID;
}

} // namespace

StartupCancellationFence::StartupCancellationFence(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                                   std::function<QDateTime()> clock,
                                                   KeyboardSessionLock& captureControlLock,
                                                   CaptureControlOutcomeStore& outcome,
                                                   CaptureSignalSlots& signalSlots,
                                                   std::function<void()> postCancellation)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_lock(captureControlLock)
    , m_outcome(outcome)
    , m_signals(signalSlots)
    , m_postCancellation(std::move(postCancellation)) {}

ArmResult StartupCancellationFence::armStartupCancellation(const QUuid& sessionID,
                                                           const std::optional<QString>& expectedLaunchID,
                                                           const QDateTime& now) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
                 if (!document)
                     return ArmResult::storageUnavailable;
                 if (document->terminalEntry(sessionID))
                     return ArmResult::terminalAlreadyCommitted;
                 if (const Record* record = document->fenceRecord(sessionID)) {
                     if (!launchMatchesExactly(*record, expectedLaunchID) || record->isCancelled())
                         return ArmResult::conflict;
                     return record->isArmed() ? ArmResult::armed : ArmResult::terminalAlreadyCommitted;
                 }
                 if (document->fenceRecords.size() >= CaptureControlOutcomeDocument::maximumRecordCount)
                     return ArmResult::storageUnavailable;
                 document->fenceRecords.push_back(
                     {expectedLaunchID, sessionID, now, std::nullopt, Record::Armed{}});
                 return m_outcome.persistCaptureControlOutcomeUnlocked(*document)
                            ? ArmResult::armed
                            : ArmResult::storageUnavailable;
             })
        .value_or(ArmResult::storageUnavailable);
}

std::optional<Record> StartupCancellationFence::loadStartupCancellationFence(const QUuid& sessionID,
                                                                             const QDateTime& now) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&]() -> std::optional<Record> {
                 const std::optional<CaptureControlOutcomeDocument> document =
                     m_outcome.loadPrunedUnlocked(now);
                 const Record* record = document ? document->fenceRecord(sessionID) : nullptr;
                 return record ? std::optional(*record) : std::nullopt;
             })
        .value_or(std::nullopt);
}

bool StartupCancellationFence::isStartupCancellationArmed(const QUuid& sessionID,
                                                          const std::optional<QString>& expectedLaunchID,
                                                          const QDateTime& now) {
    const std::optional<Record> record = loadStartupCancellationFence(sessionID, now);
    return record && launchMatchesExactly(*record, expectedLaunchID) && record->isArmed();
}

bool StartupCancellationFence::isStartupCancellationCommitted(const QUuid& sessionID,
                                                              const std::optional<QString>& expectedLaunchID,
                                                              const QDateTime& now) {
    const std::optional<Record> record = loadStartupCancellationFence(sessionID, now);
    return record && launchMatchesLeniently(*record, expectedLaunchID) && record->isCancelled();
}

StartupCancellationObservationResult StartupCancellationFence::observeStartupCancellation(
    const QUuid& sessionID, const std::optional<QString>& expectedLaunchID, const QDateTime& now) {
    const std::optional<CaptureControlOutcomeDocument> document = m_outcome.observe(now);
    if (!document)
        return StartupCancellationObservationResult::unavailable;
    const Record* record = document->fenceRecord(sessionID);
    return record && launchMatchesLeniently(*record, expectedLaunchID) && record->isCancelled()
               ? StartupCancellationObservationResult::committed
               : StartupCancellationObservationResult::notCommitted;
}

std::optional<bool>
StartupCancellationFence::markStartupCaptureAccepted(const QUuid& sessionID, const QDateTime& now,
                                                     CaptureControlLockAcquisition acquisition) {
    return m_lock.run(acquisition, [&] {
        std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
        Record* record = document ? document->fenceRecord(sessionID) : nullptr;
        if (!record || !record->isArmed())
            return false;
        if (record->captureAcceptedAt)
            return true; // accepting twice is harmless
        record->captureAcceptedAt = now;
        return m_outcome.persistCaptureControlOutcomeUnlocked(*document);
    });
}

bool StartupCancellationFence::markStartupCaptureAccepted(const QUuid& sessionID, const QDateTime& now) {
    return markStartupCaptureAccepted(sessionID, now, CaptureControlLockAcquisition::blocking)
        .value_or(false);
}

bool StartupCancellationFence::closeAcceptedCaptureWithoutTerminal(const QUuid& sessionID,
                                                                   const QDateTime& now) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
                 if (!document)
                     return false;
                 Record* record = document->fenceRecord(sessionID);
                 if (!record || !record->isArmed())
                     return true; // nothing to close, or already cancelled or closed
                 if (!record->captureAcceptedAt)
                     return false; // still cancellable: it must be cancelled or abandoned instead
                 *record = {record->expectedLaunchId, sessionID, now, std::nullopt,
                            Record::TerminalCommitted{}};
                 return m_outcome.persistCaptureControlOutcomeUnlocked(*document);
             })
        .value_or(false);
}

CommitResult
StartupCancellationFence::commitStartupCancellation(const QUuid& sessionID,
                                                    const std::optional<QString>& expectedLaunchID,
                                                    Record::Reason reason, const QDateTime& now) {
    const CommitResult result =
        m_lock
            .run(CaptureControlLockAcquisition::blocking,
                 [&] {
                     std::optional<CaptureControlOutcomeDocument> document =
                         m_outcome.loadPrunedUnlocked(now);
                     if (!document)
                         return CommitResult::storageUnavailable;
                     Record* record = document->fenceRecord(sessionID);
                     if (!record)
                         return CommitResult::notArmed;
                     if (!launchMatchesExactly(*record, expectedLaunchID))
                         return CommitResult::conflict;
                     if (document->terminalEntry(sessionID) || record->isTerminalCommitted())
                         return CommitResult::terminalAlreadyCommitted;
                     if (record->isCancelled())
                         return CommitResult::alreadyCancelled;
                     *record = {record->expectedLaunchId, sessionID, now, std::nullopt,
                                Record::Cancelled{reason}};
                     return m_outcome.persistCaptureControlOutcomeUnlocked(*document)
                                ? CommitResult::written
                                : CommitResult::storageUnavailable;
                 })
            .value_or(CommitResult::storageUnavailable);
    if (result == CommitResult::written || result == CommitResult::alreadyCancelled)
        m_postCancellation();
    return result;
}

AbandonResult StartupCancellationFence::abandonUnacceptedResidentCaptureStart(
    const QUuid& sessionID, const std::optional<CaptureCancelSignal>& expectedCancellation,
    const QDateTime& now) {
    const AbandonResult result =
        m_lock
            .run(CaptureControlLockAcquisition::nonBlocking,
                 [&] {
                     std::optional<CaptureControlOutcomeDocument> document =
                         m_outcome.loadPrunedUnlocked(now);
                     if (!document)
                         return AbandonResult::unavailable;
                     Record* record = document->fenceRecord(sessionID);
                     if (!record)
                         return AbandonResult::staleOwnership;
                     if (document->terminalEntry(sessionID) || record->isTerminalCommitted())
                         return AbandonResult::terminalAlreadyCommitted;
                     if (record->isCancelled())
                         return AbandonResult::staleOwnership;
                     if (record->captureAcceptedAt)
                         return AbandonResult::alreadyAccepted;
                     if (record->expectedLaunchId ||
                         !isOwnedResidentStart(m_signals.loadCaptureStartSignalUnlocked(), sessionID) ||
                         !cancelIsAccountedFor(m_signals.loadCaptureCancelSignalUnlocked(),
                                               expectedCancellation, sessionID))
                         return AbandonResult::staleOwnership;

                     *record = {std::nullopt, sessionID, now, std::nullopt,
                                Record::Cancelled{expectedCancellation ? Record::Reason::startupDismissed
                                                                       : Record::Reason::startupTimedOut}};
                     if (!m_outcome.persistCaptureControlOutcomeUnlocked(*document))
                         return AbandonResult::unavailable;

                     QVariantMap withdrawn{{QLatin1String(Keys::captureStartSignal), QVariant()}};
                     if (expectedCancellation)
                         withdrawn.insert(QLatin1String(Keys::captureCancelSignal), QVariant());
                     m_defaults->set(withdrawn);
                     const bool synchronized = m_defaults->synchronize();
                     if (!synchronized || m_signals.loadCaptureStartSignalUnlocked())
                         CommonKit::logWarning(
                             QStringLiteral(
                                 "Unaccepted Start clear did not confirm after cancellation tombstone"),
                             SuiteRecords::category());
                     if (expectedCancellation && m_signals.loadCaptureCancelSignalUnlocked())
                         CommonKit::logWarning(
                             QStringLiteral(
                                 "Unaccepted Cancel clear did not confirm after cancellation tombstone"),
                             SuiteRecords::category());
                     return AbandonResult::abandoned;
                 })
            .value_or(AbandonResult::unavailable);
    if (result == AbandonResult::abandoned)
        m_postCancellation();
    return result;
}

std::optional<CaptureCancelSignal> StartupCancellationFence::observeUnacceptedResidentCaptureCancellation() {
    const CaptureControlSignalObservation observation = m_signals.observeCaptureControlSignals(m_clock());
    if (!observation || !observation->start || !observation->cancel ||
        observation->cancel->sessionId != observation->start->sessionId ||
        observation->cancel->userInitiated != true)
        return std::nullopt;
    return observation->cancel;
}

} // namespace TessimarCore
