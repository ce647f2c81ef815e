#pragma once

#include <Shared/Persistence/Entity.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// One queued correction: what the helper inserted and what the user changed it to, kept for a later
// batch step that extracts dictionary terms. Stored in plain text.
struct CorrectionQueueItem {
    QUuid id;
    QUuid sourceRecordID;
    QUuid sessionID;
    QString refinedText;
    QString finalInsertedSpan;
    std::optional<QString> rawASRText;
    QDateTime capturedAt;
    QString statusRawValue;
    qint64 attemptCount = 0;
    std::optional<QDateTime> lastAttemptedAt;
    std::optional<QDateTime> earliestRetryAt;
    std::optional<QString> failureReason;
    std::optional<QUuid> batchID;
    std::optional<QString> extractedTerm;
    std::optional<QString> extractedTermsJSON;
    std::optional<QDateTime> serverResponseAt;
    std::optional<QString> serverPromptVersion;

    static const Entity<CorrectionQueueItem>& entity();
};

} // namespace OrvoKeyboard
