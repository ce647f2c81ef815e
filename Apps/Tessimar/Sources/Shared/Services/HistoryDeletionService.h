#pragma once

#include <Shared/Statistics/StatsAggregates.h>

#include <memory>
#include <vector>

namespace TessimarCore {
class RecordingHistoryManager;
}

namespace OrvoKeyboard {

class ModelContext;
struct TranscriptionRecord;

// Deletes history records in two phases. Phase 1 removes their files (a recording only when no other
// record names it, and the debug artifact) and holds back every record whose recording could not be
// removed; it changes nothing in the store. Phase 2 deletes the records, sums what they contributed to
// the usage counters and saves. The statistics service runs phase 1 outside any lock and phase 2 under
// the statistics file lock. Both run on the caller's thread with the caller's context.
namespace HistoryDeletionService {

using Records = std::vector<std::shared_ptr<TranscriptionRecord>>;

struct PreparedDeletion {
    // The records whose deletion may be committed, in input order.
    Records records;
    // Records held back because their recording file was not deleted.
    qint64 failedRecords = 0;
};

struct DeletionSummary {
    qint64 deletedRecords = 0;
    qint64 failedRecords = 0;
    StatsAggregates deletedStats;
};

// Throws only when the reference counts cannot be read, before any file is touched.
PreparedDeletion prepareDeletion(const Records& records, ModelContext& context);
PreparedDeletion prepareDeletion(const Records& records, ModelContext& context,
                                 const TessimarCore::RecordingHistoryManager& recordings);
// Throws the save's error; nothing is returned then.
DeletionSummary commitPreparedDeletion(const Records& records, qint64 failedRecords, ModelContext& context);

} // namespace HistoryDeletionService

} // namespace OrvoKeyboard
