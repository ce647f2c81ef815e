#pragma once

#include <Shared/Persistence/PersistentIdentifier.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace OrvoKeyboard {

class ModelContainer;

// Runs the history list's queries on the thread pool, each in a model context of its own on the
// container, and hands back identifiers and flags only: the records themselves never leave that thread.
class HistoryListQueryActor {
public:
    struct Page {
        QList<PersistentIdentifier> identifiers;
        // At least one record follows the page.
        bool hasMore = false;
        // Some history record exists, whatever the search.
        bool hasAnyRecords = false;
        // Some successful record keeps a recording.
        bool hasSuccessfulRecordingsWithAudio = false;
    };

    explicit HistoryListQueryActor(std::shared_ptr<ModelContainer> container);

    // Newest first (ties by id, descending), `limit` identifiers from `offset`, matching `query` when it is
    // not empty. A failed fetch is logged and gives an empty page with no more; the two flags come from
    // their own checks, a failed check counting as false.
    QCoro::Task<Page> page(QString query, qint64 offset, qint64 limit) const;
    // The same, on the calling thread.
    Page pageNow(const QString& query, qint64 offset, qint64 limit) const;

private:
    std::shared_ptr<ModelContainer> m_container;
};

} // namespace OrvoKeyboard
