#pragma once

#include <Shared/Persistence/FetchDescriptor.h>
#include <Shared/Services/HistoryDeletionService.h>

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {
class RecordingHistoryManager;
}

namespace OrvoKeyboard {

class ModelContainer;

// The two phases of a history deletion as the statistics service runs them, each on a worker thread with
// a context of its own on the container.
namespace StatsHistoryDeletion {

struct Prepared {
    // The records cleared for deletion.
    QList<QUuid> recordIDs;
    // Records held back because their recording could not be removed.
    qint64 failedRecords = 0;
};

// Fetches the records the descriptor selects and removes their files (outside the statistics lock).
// Throws ModelStoreError before anything is removed.
Prepared prepare(const FetchDescriptor<TranscriptionRecord>& descriptor,
                 const std::shared_ptr<ModelContainer>& container,
                 const TessimarCore::RecordingHistoryManager& recordings);

// In one statistics transaction: fetches the prepared records again (those deleted elsewhere meanwhile
// are not found), deletes them, saves, and lowers the counters in `defaults` by what they contributed.
// Throws the lock's and the store's errors; the records and counters then stay as they were.
HistoryDeletionService::DeletionSummary commit(const Prepared& prepared,
                                               const std::shared_ptr<ModelContainer>& container,
                                               CommonSettings::UserDefaults& defaults,
                                               const std::optional<QString>& lockURL);

} // namespace StatsHistoryDeletion
} // namespace OrvoKeyboard
