#include <Shared/Models/CorrectionQueueItem.h>

namespace OrvoKeyboard {

const Entity<CorrectionQueueItem>& CorrectionQueueItem::entity() {
    static const Entity<CorrectionQueueItem> entity(
        QStringLiteral("CorrectionQueueItem"),
        {
            attribute("id", &CorrectionQueueItem::id, AttributeFlag::unique),
            attribute("sourceRecordID", &CorrectionQueueItem::sourceRecordID),
            attribute("sessionID", &CorrectionQueueItem::sessionID),
            attribute("refinedText", &CorrectionQueueItem::refinedText),
            attribute("finalInsertedSpan", &CorrectionQueueItem::finalInsertedSpan),
            attribute("rawASRText", &CorrectionQueueItem::rawASRText),
            attribute("capturedAt", &CorrectionQueueItem::capturedAt),
            attribute("statusRawValue", &CorrectionQueueItem::statusRawValue),
            attribute("attemptCount", &CorrectionQueueItem::attemptCount),
            attribute("lastAttemptedAt", &CorrectionQueueItem::lastAttemptedAt),
            attribute("earliestRetryAt", &CorrectionQueueItem::earliestRetryAt),
            attribute("failureReason", &CorrectionQueueItem::failureReason),
            attribute("batchID", &CorrectionQueueItem::batchID),
            attribute("extractedTerm", &CorrectionQueueItem::extractedTerm),
            attribute("extractedTermsJSON", &CorrectionQueueItem::extractedTermsJSON),
            attribute("serverResponseAt", &CorrectionQueueItem::serverResponseAt),
            attribute("serverPromptVersion", &CorrectionQueueItem::serverPromptVersion),
        });
    return entity;
}

} // namespace OrvoKeyboard
