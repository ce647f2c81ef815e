#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>

#include <algorithm>

namespace TessimarCore {
namespace {

using MailboxResult = CaptureTerminalCommitResult;
using FenceRecord = KeyboardLaunchCaptureSessionFenceRecord;
using ErrorCode = CaptureSessionState::ErrorCode;

bool absentOrEqual(const std::optional<QUuid>& target, const QUuid& recordID) {
    return !target || *target == recordID;
}

// A failed state of this error whose retry target is free or already this record.
bool acceptsRetryTarget(const CaptureSessionState& state, const QUuid& recordID,
                        ErrorCode expectedErrorCode) {
    return state.status == CaptureSessionState::Status::failed && state.errorCode == expectedErrorCode &&
           absentOrEqual(state.retryTargetRecordID, recordID);
}

void removeEntry(CaptureControlOutcomeDocument& document, const QUuid& sessionID, const QDateTime& now) {
    std::erase_if(document.terminalEntries, [&](const CaptureControlTerminalEntry& entry) {
        return entry.state.sessionId == sessionID;
    });
    CaptureTerminalMailbox::refreshTerminalFenceTombstone(sessionID, now, document);
}

} // namespace

CaptureTerminalMailbox::CaptureTerminalMailbox(std::function<QDateTime()> clock,
                                               KeyboardSessionLock& captureControlLock,
                                               CaptureControlOutcomeStore& outcome,
                                               CaptureSignalSlots& signalSlots)
    : m_clock(std::move(clock))
    , m_lock(captureControlLock)
    , m_outcome(outcome)
    , m_signals(signalSlots) {}

std::optional<MailboxResult>
CaptureTerminalMailbox::commitCaptureTerminal(const CaptureSessionState& state, const QDateTime& now,
                                              CaptureControlLockAcquisition acquisition) {
    if (!state.isTerminal())
        return MailboxResult::retryableStorageFailure;
    return m_lock.run(acquisition, [&] {
        std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
        if (!document)
            return MailboxResult::retryableStorageFailure;
        FenceRecord* record = document->fenceRecord(state.sessionId);
        if (!record) // no fence: the single session-state slot
            return m_signals.persistLegacyCaptureSessionStateUnlocked(state)
                       ? MailboxResult::committed
                       : MailboxResult::retryableStorageFailure;
        if (record->isCancelled())
            return MailboxResult::cancelled; // the startup cancellation was committed first
        if (record->isTerminalCommitted()) {
            const CaptureControlTerminalEntry* entry = document->terminalEntry(state.sessionId);
            // A repeat of the same commit before its acknowledgement is the same commit.
            return entry && entry->state == state && !entry->producerAcknowledged
                       ? MailboxResult::committed
                       : MailboxResult::alreadyCommitted;
        }
        if (document->terminalEntries.size() >= CaptureControlOutcomeDocument::maximumRecordCount)
            return MailboxResult::retryableStorageFailure;
        document->terminalEntries.push_back({state, now, false, false, std::nullopt});
        *record = {record->expectedLaunchId, state.sessionId, now, std::nullopt,
                   FenceRecord::TerminalCommitted{}};
        if (!m_outcome.persistCaptureControlOutcomeUnlocked(*document))
            return MailboxResult::retryableStorageFailure;
        const std::optional<CaptureSessionState> slot = m_signals.loadCaptureSessionStateUnlocked();
        if (!slot || slot->sessionId == state.sessionId)
            m_signals.persistLegacyCaptureSessionStateUnlocked(state); // best effort
        return MailboxResult::committed;
    });
}

MailboxResult CaptureTerminalMailbox::commitCaptureTerminal(const CaptureSessionState& state,
                                                            const QDateTime& now) {
    return commitCaptureTerminal(state, now, CaptureControlLockAcquisition::blocking)
        .value_or(MailboxResult::retryableStorageFailure);
}

std::optional<CaptureSessionState> CaptureTerminalMailbox::loadCaptureTerminal(const QUuid& sessionID,
                                                                               const QDateTime& now) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&]() -> std::optional<CaptureSessionState> {
                 // Pruning has removed every entry 12 hours old.
                 const std::optional<CaptureControlOutcomeDocument> document =
                     m_outcome.loadPrunedUnlocked(now);
                 const CaptureControlTerminalEntry* entry =
                     document ? document->terminalEntry(sessionID) : nullptr;
                 if (!entry || entry->consumerHandled)
                     return std::nullopt;
                 CaptureSessionState state = entry->state;
                 if (entry->retryTargetRecordID)
                     state.retryTargetRecordID = entry->retryTargetRecordID;
                 return state;
             })
        .value_or(std::nullopt);
}

bool CaptureTerminalMailbox::attachToLegacySlotUnlocked(const QUuid& sessionID, const QUuid& recordID,
                                                        ErrorCode expectedErrorCode) {
    std::optional<CaptureSessionState> slot = m_signals.loadCaptureSessionStateUnlocked();
    if (!slot || slot->sessionId != sessionID || !acceptsRetryTarget(*slot, recordID, expectedErrorCode))
        return false;
    slot->retryTargetRecordID = recordID;
    return m_signals.persistLegacyCaptureSessionStateUnlocked(*slot);
}

bool CaptureTerminalMailbox::attachCaptureTerminalRetryTarget(const QUuid& sessionID, const QUuid& recordID,
                                                              ErrorCode expectedErrorCode) {
    const QDateTime now = m_clock();
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
                 if (!document)
                     return false;
                 CaptureControlTerminalEntry* entry = document->terminalEntry(sessionID);
                 if (!entry) // a session the mailbox never held, or whose entry is gone
                     return !document->fenceRecord(sessionID) &&
                            attachToLegacySlotUnlocked(sessionID, recordID, expectedErrorCode);
                 if (entry->consumerHandled ||
                     !acceptsRetryTarget(entry->state, recordID, expectedErrorCode) ||
                     !absentOrEqual(entry->retryTargetRecordID, recordID))
                     return false;
                 if (!entry->retryTargetRecordID) {
                     entry->retryTargetRecordID = recordID;
                     if (!m_outcome.persistCaptureControlOutcomeUnlocked(*document))
                         return false;
                 }
                 attachToLegacySlotUnlocked(sessionID, recordID, expectedErrorCode); // best effort
                 return true;
             })
        .value_or(false);
}

bool CaptureTerminalMailbox::clearCaptureTerminal(const QUuid& sessionID) {
    return m_lock
        .run(CaptureControlLockAcquisition::blocking,
             [&] {
                 const QDateTime now = m_clock();
                 std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
                 CaptureControlTerminalEntry* entry = document ? document->terminalEntry(sessionID) : nullptr;
                 if (!entry)
                     return false;
                 if (entry->producerAcknowledged)
                     removeEntry(*document, sessionID, now);
                 else
                     entry->consumerHandled = true;
                 return m_outcome.persistCaptureControlOutcomeUnlocked(*document);
             })
        .value_or(false);
}

std::optional<bool>
CaptureTerminalMailbox::acknowledgeCaptureTerminalProducer(const CaptureSessionState& state,
                                                           CaptureControlLockAcquisition acquisition) {
    return m_lock.run(acquisition, [&] {
        const QDateTime now = m_clock();
        std::optional<CaptureControlOutcomeDocument> document = m_outcome.loadPrunedUnlocked(now);
        if (!document)
            return false;
        CaptureControlTerminalEntry* entry = document->terminalEntry(state.sessionId);
        if (!entry || entry->state != state) // nothing of the session left to acknowledge, or another state
            return !document->fenceRecord(state.sessionId);
        if (entry->consumerHandled)
            removeEntry(*document, state.sessionId, now);
        else
            entry->producerAcknowledged = true;
        return m_outcome.persistCaptureControlOutcomeUnlocked(*document);
    });
}

bool CaptureTerminalMailbox::acknowledgeCaptureTerminalProducer(const CaptureSessionState& state) {
    return acknowledgeCaptureTerminalProducer(state, CaptureControlLockAcquisition::blocking).value_or(false);
}

void CaptureTerminalMailbox::refreshTerminalFenceTombstone(const QUuid& sessionID, const QDateTime& now,
                                                           CaptureControlOutcomeDocument& outcome) {
    const auto tombstone = std::find_if(
        outcome.fenceRecords.begin(), outcome.fenceRecords.end(), [&](const FenceRecord& record) {
            return record.sessionId == sessionID && record.isTerminalCommitted();
        });
    if (tombstone != outcome.fenceRecords.end())
        *tombstone = {tombstone->expectedLaunchId, sessionID, now, std::nullopt,
                      FenceRecord::TerminalCommitted{}};
}

} // namespace TessimarCore
