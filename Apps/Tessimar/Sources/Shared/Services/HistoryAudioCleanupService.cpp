#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QStringList>

#include <algorithm>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory historyAudioCleanupServiceLog{QStringLiteral("HistoryAudioCleanup")};

HistoryAudioCleanupService::Records successfulRecordsWithAudio(ModelContext& context) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate =
        Predicate::isNull(QStringLiteral("status")) && Predicate::isNotNull(QStringLiteral("audioFilename"));
    return context.fetch(descriptor);
}

QHash<QString, qint64> maximumAudioBytesByFilename(const HistoryAudioCleanupService::Records& records) {
    QHash<QString, qint64> largest;
    for (const auto& record : records) {
        if (const auto name = HistoryAudioCleanupService::fileNameOf(*record))
            largest[*name] = std::max(largest.value(*name, 0), record->audioFileSize.value_or(0));
    }
    return largest;
}

void clearAudioMetadata(TranscriptionRecord& record) {
    record.audioFilename.reset();
    record.audioFileSize.reset();
    record.audioFileType.reset();
}

} // namespace

std::optional<QString> HistoryAudioCleanupService::fileNameOf(const TranscriptionRecord& record) {
    if (!record.audioFilename)
        return std::nullopt;
    auto name = FieldEncryptor::decrypt(record.audioFilename);
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

HistoryAudioCleanupService::ReferenceMap
HistoryAudioCleanupService::audioReferenceCounts(ModelContext& context) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = Predicate::isNotNull(QStringLiteral("audioFilename"));
    ReferenceMap references;
    for (auto& record : context.fetch(descriptor)) {
        if (const auto name = fileNameOf(*record))
            references[*name].push_back(std::move(record));
    }
    return references;
}

HistoryAudioCleanupService::ReferenceCounts
HistoryAudioCleanupService::countsOf(const ReferenceMap& references) {
    ReferenceCounts counts;
    for (auto it = references.constBegin(); it != references.constEnd(); ++it)
        counts.insert(it.key(), qint64(it.value().size()));
    return counts;
}

HistoryAudioCleanupService::AudioStats
HistoryAudioCleanupService::successfulAudioStats(ModelContext& context) {
    const Records successful = successfulRecordsWithAudio(context);
    const ReferenceMap references = audioReferenceCounts(context);
    QHash<QString, qint64> bytesByName;
    for (const auto& record : successful) {
        const auto name = fileNameOf(*record);
        if (!name)
            continue;
        const Records& naming = references.value(*name);
        // A file that an unsuccessful record names is never deleted, so it frees nothing.
        if (std::any_of(naming.begin(), naming.end(),
                        [](const auto& other) { return other->status.has_value(); }))
            continue;
        bytesByName[*name] = std::max(bytesByName.value(*name, 0), record->audioFileSize.value_or(0));
    }
    AudioStats stats;
    stats.records = qint64(successful.size());
    for (const qint64 bytes : std::as_const(bytesByName))
        stats.bytes += bytes;
    return stats;
}

HistoryAudioCleanupService::CleanupSummary
HistoryAudioCleanupService::clearSuccessfulRecordings(ModelContext& context) {
    return clearSuccessfulRecordings(context, TessimarCore::RecordingHistoryManager::shared());
}

HistoryAudioCleanupService::CleanupSummary HistoryAudioCleanupService::clearSuccessfulRecordings(
    ModelContext& context, const TessimarCore::RecordingHistoryManager& recordings) {
    const Records successful = successfulRecordsWithAudio(context);
    ReferenceCounts remaining = countsOf(audioReferenceCounts(context));
    const QHash<QString, qint64> largest = maximumAudioBytesByFilename(successful);
    CleanupSummary summary;
    if (successful.empty())
        return summary;
    for (const auto& record : successful) {
        const qint64 size = record->audioFileSize.value_or(0);
        const auto name = fileNameOf(*record);
        const bool isLastReference = name && remaining.value(*name, 0) < 2;
        if (clearAudioAttachment(*record, remaining, recordings)) {
            ++summary.clearedRecords;
            if (isLastReference)
                summary.freedBytes += largest.value(*name, size);
        } else {
            ++summary.failedRecords;
        }
    }
    if (summary.clearedRecords > 0)
        context.save();
    if (summary.failedRecords >= 1)
        CommonKit::logWarning(QStringLiteral("Failed to clear audio for %1 successful history records")
                                  .arg(summary.failedRecords),
                              historyAudioCleanupServiceLog);
    return summary;
}

bool HistoryAudioCleanupService::clearAudioAttachment(TranscriptionRecord& record,
                                                      ReferenceCounts& remainingReferenceCounts) {
    return clearAudioAttachment(record, remainingReferenceCounts,
                                TessimarCore::RecordingHistoryManager::shared());
}

bool HistoryAudioCleanupService::clearAudioAttachment(
    TranscriptionRecord& record, ReferenceCounts& remainingReferenceCounts,
    const TessimarCore::RecordingHistoryManager& recordings) {
    const auto name = fileNameOf(record);
    if (!name) {
        clearAudioMetadata(record);
        return true;
    }
    const qint64 count = remainingReferenceCounts.value(*name, 1);
    if (count > 1) {
        clearAudioMetadata(record);
        remainingReferenceCounts.insert(*name, count - 1);
        return true;
    }
    if (!recordings.deleteAudioFile(*name)) {
        CommonKit::logWarning(
            QStringLiteral("Keeping audio metadata because file deletion failed for record ") +
                CommonKit::uuidText(record.id),
            historyAudioCleanupServiceLog);
        return false;
    }
    clearAudioMetadata(record);
    remainingReferenceCounts.insert(*name, 0);
    return true;
}

bool HistoryAudioCleanupService::attachAudio(const TessimarCore::TranscriptionAudioAttachment& attachment,
                                             const QUuid& recordID, ModelContext& context) {
    // A late refinement may save the new record at the same moment, from a context of its own.
    return ConflictRetry::write(
        context, QStringLiteral("Audio backfill of history record ") + CommonKit::uuidText(recordID), [&] {
            FetchDescriptor<TranscriptionRecord> byID;
            byID.predicate = Predicate::equal(QStringLiteral("id"), recordID);
            const auto records = context.fetch(byID);
            if (records.empty()) {
                CommonKit::logWarning(QStringLiteral("Skipped audio backfill because history record ") +
                                          CommonKit::uuidText(recordID) + QStringLiteral(" no longer exists"),
                                      historyAudioCleanupServiceLog);
                return false;
            }
            TranscriptionRecord& record = *records.front();
            if (record.audioFilename)
                return false;
            // Encrypt both before touching the record, so a failure leaves it as it was.
            const auto filename = FieldEncryptor::encrypt(attachment.file.filename);
            const auto fileType = FieldEncryptor::encrypt(normalizedAudioFileType(attachment.fileType));
            const auto previousFileSize = record.audioFileSize;
            const auto previousFileType = record.audioFileType;
            record.audioFilename = filename;
            record.audioFileSize = attachment.file.fileSize;
            record.audioFileType = fileType;
            try {
                context.save();
            } catch (...) {
                // The session's context saves again later: a failed attachment must not ride along with
                // it.
                record.audioFilename.reset();
                record.audioFileSize = previousFileSize;
                record.audioFileType = previousFileType;
                throw;
            }
            return true;
        });
}

QString HistoryAudioCleanupService::normalizedAudioFileType(const std::optional<QString>& type) {
    if (!type || type->isEmpty())
        return TessimarCore::RecordingHistoryManager::defaultAudioExtension;
    const QStringList pieces = type->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? *type : pieces.last();
}

} // namespace OrvoKeyboard
