#include "BackgroundRefinementHistory.h"

#include <CommonKit/UuidText.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

#include <Models/RefineRetryError.h>

namespace OrvoKeyboardHelper {

namespace {

using OrvoKeyboard::ModelContext;
using OrvoKeyboard::SharedStatsMutationCoordinator;
using OrvoKeyboard::TranscriptionRecord;

std::shared_ptr<TranscriptionRecord> fetch(const QUuid& id, ModelContext& context) {
    OrvoKeyboard::FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = OrvoKeyboard::Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id));
    descriptor.fetchLimit = 1;
    const auto records = context.fetch(descriptor);
    return records.empty() ? nullptr : records.front();
}

bool historyTextIsEmpty(const std::optional<QString>& value) {
    return !value || value->isEmpty();
}

// The rules a late refinement must pass on the stored record, in order.
bool acceptsLateRefinement(const TranscriptionRecord& stored,
                           const BackgroundRefinementHistory::Receipt& receipt) {
    return stored.metaUserId == receipt.accountID &&
           stored.backgroundRefinementAttemptID == receipt.attemptID &&
           stored.backgroundRefinementResultID == receipt.resultID && stored.updatedAt == receipt.updatedAt &&
           !stored.status && stored.mode == QLatin1String("Direct") &&
           stored.recordingMode == QLatin1String("dictation") && !stored.targetTranslationLanguage &&
           !stored.hasEditOrCorrectionMetadata();
}

// The claim on the stored copy, under the statistics lock the caller holds: the check, then the pending
// marker cleared and saved. False, before any write, when the marker is there to clear and `maySave` is
// false.
bool claimAssumingLock(const QUuid& id, const std::shared_ptr<OrvoKeyboard::ModelContainer>& container,
                       HistoryRetryMode mode, bool maySave) {
    ModelContext fresh(container);
    return OrvoKeyboard::ConflictRetry::write(
        fresh, QStringLiteral("Retry claim of history record ") + CommonKit::uuidText(id), [&] {
            const std::shared_ptr<TranscriptionRecord> stored = fetch(id, fresh);
            const bool eligible =
                stored &&
                (mode == HistoryRetryMode::fromAudio ? stored->canRetryFromRecording() : stored->canRetry());
            if (!eligible)
                throw RefineRetryError(RefineRetryError::Code::retryUnavailable);
            if (!maySave && (stored->backgroundRefinementAttemptID || stored->backgroundRefinementResultID))
                return false;
            stored->backgroundRefinementAttemptID = std::nullopt;
            stored->backgroundRefinementResultID = std::nullopt;
            fresh.save();
            return true;
        });
}

} // namespace

std::optional<BackgroundRefinementHistory::Receipt>
BackgroundRefinementHistory::receipt(const TranscriptionRecord& record) {
    if (historyTextIsEmpty(record.metaUserId) || !record.backgroundRefinementAttemptID ||
        historyTextIsEmpty(record.backgroundRefinementResultID))
        return std::nullopt;
    return Receipt{record.id, *record.metaUserId, *record.backgroundRefinementAttemptID,
                   *record.backgroundRefinementResultID, record.updatedAt};
}

QCoro::Task<bool> BackgroundRefinementHistory::apply(QString text, Receipt receipt,
                                                     std::optional<QString> currentAccountID,
                                                     std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                                     std::optional<QString> lockURL) {
    if (!currentAccountID || *currentAccountID != receipt.accountID || text.trimmed().isEmpty())
        co_return false;
    co_return co_await CommonKit::onWorkerThread([text = std::move(text), receipt = std::move(receipt),
                                                  container = std::move(container),
                                                  lockURL = std::move(lockURL)] {
        return SharedStatsMutationCoordinator::performFileLocked(lockURL, [&] {
            ModelContext context(container);
            return applyAssumingLock(text, receipt, context);
        });
    });
}

bool BackgroundRefinementHistory::applyAssumingLock(const QString& text, const Receipt& receipt,
                                                    ModelContext& context) {
    // The recording's backfill may save the new record at the same moment, from another context.
    return OrvoKeyboard::ConflictRetry::write(
        context, QStringLiteral("Late refinement of history record ") + CommonKit::uuidText(receipt.recordID),
        [&] {
            const std::shared_ptr<TranscriptionRecord> stored = fetch(receipt.recordID, context);
            if (!stored || !acceptsLateRefinement(*stored, receipt))
                return false;
            stored->refinedText = text;
            stored->backgroundRefinementAttemptID = std::nullopt;
            stored->backgroundRefinementResultID = std::nullopt;
            context.save();
            return true;
        });
}

QCoro::Task<> BackgroundRefinementHistory::claimRetry(std::shared_ptr<TranscriptionRecord> record,
                                                      std::shared_ptr<ModelContext> context,
                                                      HistoryRetryMode mode, std::optional<QString> lockURL) {
    const QUuid id = record->id;
    const std::shared_ptr<OrvoKeyboard::ModelContainer> container = context->container();
    // A free lock and nothing to save make the claim a read, done here. A lock the other program holds,
    // and a save that may wait for the store, are waited for on a worker, never on this thread.
    const bool claimed = SharedStatsMutationCoordinator::tryPerformFileLocked(lockURL, [&] {
                             return claimAssumingLock(id, container, mode, false);
                         }).value_or(false);
    if (!claimed)
        co_await CommonKit::onWorkerThread([id, container, mode, lockURL = std::move(lockURL)] {
            return SharedStatsMutationCoordinator::performFileLocked(
                lockURL, [&] { return claimAssumingLock(id, container, mode, true); });
        });
    // The caller's object takes the row as stored now: the claim's save and whatever another context saved
    // since the claim read it, off this thread (the copy the claim read is older than that). Its next save
    // is then no conflict.
    context->refresh(record);
}

} // namespace OrvoKeyboardHelper
