#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsHistoryDeletion.h>

namespace OrvoKeyboard::StatsHistoryDeletion {

Prepared prepare(const FetchDescriptor<TranscriptionRecord>& descriptor,
                 const std::shared_ptr<ModelContainer>& container,
                 const TessimarCore::RecordingHistoryManager& recordings) {
    ModelContext context(container);
    const auto records = context.fetch<TranscriptionRecord>(descriptor);
    Prepared prepared;
    if (records.empty())
        return prepared;
    const HistoryDeletionService::PreparedDeletion deletion =
        HistoryDeletionService::prepareDeletion(records, context, recordings);
    for (const auto& record : deletion.records)
        prepared.recordIDs.append(record->id);
    prepared.failedRecords = deletion.failedRecords;
    return prepared;
}

HistoryDeletionService::DeletionSummary commit(const Prepared& prepared,
                                               const std::shared_ptr<ModelContainer>& container,
                                               CommonSettings::UserDefaults& defaults,
                                               const std::optional<QString>& lockURL) {
    return SharedStatsMutationCoordinator::performThrowing(defaults, lockURL, [&] {
        ModelContext context(container);
        QVariantList ids;
        for (const QUuid& id : prepared.recordIDs)
            ids.append(QVariant::fromValue(id));
        const auto records =
            context.fetch<TranscriptionRecord>({.predicate = Predicate::in(QStringLiteral("id"), ids)});
        const HistoryDeletionService::DeletionSummary summary =
            HistoryDeletionService::commitPreparedDeletion(records, prepared.failedRecords, context);
        // Read and written inside the lock, so a count the helper committed a moment ago is not lost.
        if (summary.deletedRecords > 0)
            SharedStatsCounters::read(defaults).subtracting(summary.deletedStats).write(defaults);
        return summary;
    });
}

} // namespace OrvoKeyboard::StatsHistoryDeletion
