#pragma once

#include <Shared/Persistence/PersistentIdentifier.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <memory>

namespace OrvoKeyboard {

class ModelContainer;

// Finds the history records the retention clean-up may delete, on the thread pool in a model context of
// its own, and hands back their identifiers only: no record leaves that thread.
class RetentionScanActor {
public:
    explicit RetentionScanActor(std::shared_ptr<ModelContainer> container);

    // The records created strictly before `cutoff`, in fetch order; empty when the fetch fails (logged).
    QCoro::Task<QList<PersistentIdentifier>> expiredRecordIDs(QDateTime cutoff) const;
    // The same on the calling thread.
    QList<PersistentIdentifier> expiredRecordIDsNow(const QDateTime& cutoff) const;

private:
    std::shared_ptr<ModelContainer> m_container;
};

} // namespace OrvoKeyboard
