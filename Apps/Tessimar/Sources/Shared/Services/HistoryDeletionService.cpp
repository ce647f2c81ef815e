#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <Shared/Services/HistoryDeletionService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

namespace OrvoKeyboard::HistoryDeletionService {
namespace {

const CommonKit::LogCategory historyDeletionServiceLog{QStringLiteral("HistoryDeletion")};

} // namespace

PreparedDeletion prepareDeletion(const Records& records, ModelContext& context) {
    return prepareDeletion(records, context, TessimarCore::RecordingHistoryManager::shared());
}

PreparedDeletion prepareDeletion(const Records& records, ModelContext& context,
                                 const TessimarCore::RecordingHistoryManager& recordings) {
    // Counts every record of the store, those about to be deleted included.
    HistoryAudioCleanupService::ReferenceCounts counts =
        HistoryAudioCleanupService::countsOf(HistoryAudioCleanupService::audioReferenceCounts(context));
    PreparedDeletion prepared;
    if (records.empty())
        return prepared;
    for (const auto& record : records) {
        if (const auto name = HistoryAudioCleanupService::fileNameOf(*record)) {
            const qint64 count = counts.value(*name, 1);
            if (count <= 1 && !recordings.deleteAudioFile(*name)) {
                ++prepared.failedRecords;
                continue;
            }
            counts.insert(*name, std::max<qint64>(count - 1, 0));
        }
        const bool artifactRemoved = HistoryDebugArtifactStore::remove(record->id);
        prepared.records.push_back(record);
        if (!artifactRemoved)
            CommonKit::logWarning(QStringLiteral("Failed to delete Alpha debug artifact for record ") +
                                      CommonKit::uuidText(record->id),
                                  historyDeletionServiceLog);
    }
    if (prepared.failedRecords > 0)
        CommonKit::logWarning(QStringLiteral("Skipped deleting %1 records due to audio file deletion failure")
                                  .arg(prepared.failedRecords),
                              historyDeletionServiceLog);
    return prepared;
}

DeletionSummary commitPreparedDeletion(const Records& records, qint64 failedRecords, ModelContext& context) {
    DeletionSummary summary;
    summary.failedRecords = failedRecords;
    if (records.empty())
        return summary;
    for (const auto& record : records) {
        summary.deletedStats.include(*record);
        context.remove(record);
    }
    summary.deletedRecords = qint64(records.size());
    context.save();
    return summary;
}

} // namespace OrvoKeyboard::HistoryDeletionService
