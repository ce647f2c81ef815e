#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryListQueryActor.h>

#include <QThreadPool>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory historyListQueryActorLog{QStringLiteral("HistoryList")};

FetchDescriptor<TranscriptionRecord> pageDescriptor(const QString& query) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.sortBy = {{QStringLiteral("createdAt"), false}, {QStringLiteral("id"), false}};
    if (!query.isEmpty())
        descriptor.predicate = TranscriptionRecord::historySearchPredicate(query.toLower());
    return descriptor;
}

bool exists(ModelContext& context, std::optional<Predicate> predicate) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = std::move(predicate);
    descriptor.fetchLimit = 1;
    try {
        return !context.fetchIdentifiers(descriptor).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

HistoryListQueryActor::HistoryListQueryActor(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container)) {}

QCoro::Task<HistoryListQueryActor::Page> HistoryListQueryActor::page(QString query, qint64 offset,
                                                                     qint64 limit) const {
    const HistoryListQueryActor actor = *this;
    co_return co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(),
        [actor, query, offset, limit] { return actor.pageNow(query, offset, limit); });
}

HistoryListQueryActor::Page HistoryListQueryActor::pageNow(const QString& query, qint64 offset,
                                                           qint64 limit) const {
    ModelContext context(m_container);
    Page page;
    FetchDescriptor<TranscriptionRecord> descriptor = pageDescriptor(query);
    descriptor.fetchOffset = offset;
    descriptor.fetchLimit = limit + 1;
    try {
        QList<PersistentIdentifier> identifiers = context.fetchIdentifiers(descriptor);
        page.hasMore = identifiers.size() > limit;
        if (page.hasMore)
            identifiers.resize(limit);
        page.identifiers = std::move(identifiers);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to fetch history page identifiers"),
                            historyListQueryActorLog);
        page = {};
    }
    page.hasAnyRecords = exists(context, std::nullopt);
    page.hasSuccessfulRecordingsWithAudio =
        exists(context, Predicate::isNull(QStringLiteral("status")) &&
                            Predicate::isNotNull(QStringLiteral("audioFilename")));
    return page;
}

} // namespace OrvoKeyboard
