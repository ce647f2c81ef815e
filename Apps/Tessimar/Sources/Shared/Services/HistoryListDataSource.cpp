#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Services/HistoryListDataSource.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory historyListDataSourceLog{QStringLiteral("HistoryList")};

} // namespace

HistoryListDataSource::HistoryListDataSource(qint64 pageSize, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_pageSize(std::max<qint64>(pageSize, 1))
    , m_dependencies([&] {
        if (!dependencies.sleep)
            dependencies.sleep = [](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
                return CommonKit::sleepFor(duration, std::move(token));
            };
        if (!dependencies.historyChanged)
            dependencies.historyChanged = [](const QObject* context, std::function<void()> handler) {
                return LocalNotificationCenter::shared().observe(
                    AppConfig::historyChangedNotification(), context,
                    [handler = std::move(handler)](const LocalNotificationCenter::Notification&) {
                        handler();
                    });
            };
        if (!dependencies.pageQuery)
            dependencies.pageQuery = [](std::shared_ptr<ModelContainer> container, QString query,
                                        qint64 offset, qint64 limit) {
                return HistoryListQueryActor(std::move(container)).page(std::move(query), offset, limit);
            };
        return std::move(dependencies);
    }()) {}

HistoryListDataSource::~HistoryListDataSource() = default;

void HistoryListDataSource::configure(const ModelContext& modelContext) {
    if (m_container)
        return;
    m_container = modelContext.container();
    observeHistoryChanges();
}

void HistoryListDataSource::observeHistoryChanges() {
    if (!m_isObservationActive || m_observationTasks.modelSave || m_observationTasks.externalChange)
        return;
    // Saves on other threads arrive queued, on a later turn of this thread.
    m_observationTasks.modelSave = connect(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave, this,
                                           [this](const ModelSaveNotice& notice) {
                                               if (!m_container || !notice.isFrom(m_container.get()) ||
                                                   !affectsTranscriptionRecords(notice))
                                                   return;
                                               scheduleObservedChangeRefresh();
                                           });
    if (m_dependencies.historyChanged)
        m_observationTasks.externalChange = m_dependencies.historyChanged(this, [self = QPointer(this)] {
            if (self)
                self->scheduleObservedChangeRefresh();
        });
}

bool HistoryListDataSource::affectsTranscriptionRecords(const ModelSaveNotice& notice) {
    return notice.touches(TranscriptionRecord::entity().name());
}

void HistoryListDataSource::setObservationActive(bool active) {
    if (active == m_isObservationActive)
        return;
    m_isObservationActive = active;
    if (active) {
        observeHistoryChanges();
    } else {
        m_hasPendingObservedChange = false;
        m_observationTasks.cancel();
    }
}

void HistoryListDataSource::scheduleObservedChangeRefresh() {
    if (!m_isObservationActive)
        return;
    m_hasPendingObservedChange = true;
    if (m_observationTasks.coalescedRefresh)
        m_observationTasks.coalescedRefresh->cancel();
    // Starting on a later turn lets every notice of this turn join the one refresh.
    m_observationTasks.coalescedRefresh =
        CommonKit::launch(this, [self = QPointer(this)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (token.isCancelled() || !self || self->m_isRefreshing || self->m_isLoadingMore)
                co_return;
            self->m_hasPendingObservedChange = false;
            self->refresh();
        });
}

void HistoryListDataSource::cancelTask(std::optional<CommonKit::TaskHandle>& task) {
    if (task)
        task->cancel();
    task.reset();
}

qint64 HistoryListDataSource::preservingWindowTargetCount(std::optional<qint64> minimumCount) const {
    return std::max({minimumCount.value_or(0), qint64(m_records.size()), m_nextOffset, m_pageSize});
}

quint64 HistoryListDataSource::beginRefresh(bool preserveRecords) {
    ++m_generation;
    if (!preserveRecords) {
        m_records.clear();
        m_loadedRecordIDs.clear();
        m_hasLoadedOnce = false;
    }
    m_nextOffset = 0;
    m_hasMore = true;
    m_isInitialLoading = m_records.empty();
    m_isRefreshing = true;
    m_isLoadingMore = false;
    Q_EMIT changed();
    return m_generation;
}

void HistoryListDataSource::startReload(bool preserveRecords, std::optional<qint64> limit) {
    cancelTask(m_pageTask);
    cancelTask(m_searchTask);
    // A search still waiting for its debounce is applied at once.
    m_query = m_requestedQuery;
    const quint64 generation = beginRefresh(preserveRecords);
    m_pageTask = CommonKit::launch(
        this,
        [self = QPointer(this), generation, limit](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->loadPage(generation, true, limit, token);
        });
}

void HistoryListDataSource::reload() {
    startReload(false, std::nullopt);
}

void HistoryListDataSource::refresh() {
    if (m_hasLoadedOnce)
        startReload(true, preservingWindowTargetCount(std::nullopt));
    else
        startReload(false, m_pageSize);
}

void HistoryListDataSource::reloadPreservingLoadedWindow(std::optional<qint64> minimumCount) {
    startReload(true, preservingWindowTargetCount(minimumCount));
}

QCoro::Task<bool> HistoryListDataSource::loadPage(quint64 generation, bool reset, std::optional<qint64> limit,
                                                  CommonKit::CancellationToken token) {
    if (!m_container) {
        finishLoading(reset);
        co_return false;
    }
    const std::shared_ptr<ModelContainer> container = m_container;
    const qint64 offset = reset ? 0 : m_nextOffset;
    const qint64 pageLimit = std::max<qint64>(limit.value_or(m_pageSize), 1);
    const QString query = m_query;
    Q_EMIT pageRequested(query, offset, pageLimit);
    QPointer self(this);
    const HistoryListQueryActor::Page page =
        co_await m_dependencies.pageQuery(container, query, offset, pageLimit);
    if (!self || m_generation != generation || token.isCancelled())
        co_return false;

    m_hasAnyRecords = page.hasAnyRecords;
    m_hasSuccessfulRecordingsWithAudio = page.hasSuccessfulRecordingsWithAudio;
    m_hasMore = page.hasMore;
    m_nextOffset = offset + page.identifiers.size();
    if (reset) {
        m_presentationContext = std::make_unique<ModelContext>(container);
        m_records = rehydrate(page.identifiers, *m_presentationContext);
        m_loadedRecordIDs.clear();
        for (const auto& record : m_records)
            m_loadedRecordIDs.insert(record->id);
    } else {
        if (!m_presentationContext) {
            finishLoading(false);
            co_return false;
        }
        for (auto& record : rehydrate(page.identifiers, *m_presentationContext)) {
            if (m_loadedRecordIDs.contains(record->id))
                continue;
            m_loadedRecordIDs.insert(record->id);
            m_records.push_back(std::move(record));
        }
    }
    finishLoading(reset);
    co_return true;
}

std::vector<std::shared_ptr<TranscriptionRecord>>
HistoryListDataSource::rehydrate(const QList<PersistentIdentifier>& identifiers, ModelContext& context) {
    if (identifiers.isEmpty())
        return {};
    std::vector<std::shared_ptr<TranscriptionRecord>> fetched;
    try {
        fetched = context.fetch<TranscriptionRecord>(identifiers);
    } catch (const std::exception&) {
        CommonKit::logError(QStringLiteral("Failed to rehydrate history page"), historyListDataSourceLog);
        return {};
    }
    QHash<PersistentIdentifier, std::shared_ptr<TranscriptionRecord>> byIdentifier;
    for (auto& record : fetched) {
        if (const auto identifier = context.identifierOf(record))
            byIdentifier.insert(*identifier, std::move(record));
    }
    std::vector<std::shared_ptr<TranscriptionRecord>> records;
    records.reserve(size_t(identifiers.size()));
    for (const PersistentIdentifier& identifier : identifiers) {
        if (auto record = byIdentifier.value(identifier))
            records.push_back(std::move(record));
    }
    return records;
}

void HistoryListDataSource::finishLoading(bool reset) {
    if (reset) {
        m_isInitialLoading = false;
        m_hasLoadedOnce = true;
        m_isRefreshing = false;
    }
    m_isLoadingMore = false;
    Q_EMIT changed();
    Q_EMIT loadFinished(reset);
    if (m_hasPendingObservedChange)
        scheduleObservedChangeRefresh();
}

void HistoryListDataSource::loadMore() {
    if (!m_hasMore || m_isInitialLoading || m_isRefreshing || m_isLoadingMore)
        return;
    const quint64 generation = m_generation;
    m_isLoadingMore = true;
    Q_EMIT changed();
    m_pageTask = CommonKit::launch(
        this, [self = QPointer(this), generation](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->loadPage(generation, false, std::nullopt, token);
        });
}

void HistoryListDataSource::loadMoreIfNeeded(const QUuid& currentRecordID) {
    if (!m_hasMore || m_isInitialLoading || m_isRefreshing || m_isLoadingMore)
        return;
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [&](const auto& record) { return record->id == currentRecordID; });
    if (it == m_records.end())
        return;
    if (std::distance(it, m_records.end()) - 1 <= nearEndRowCount)
        loadMore();
}

void HistoryListDataSource::updateSearchText(const QString& text) {
    const QString trimmed = text.trimmed();
    m_requestedQuery = trimmed;
    cancelTask(m_searchTask);
    if (trimmed == m_query && m_hasLoadedOnce)
        return;
    m_searchTask = CommonKit::launch(this,
                                     [self = QPointer(this), trimmed, sleep = m_dependencies.sleep](
                                         CommonKit::CancellationToken token) -> QCoro::Task<> {
                                         try {
                                             co_await sleep(searchDebounce, token);
                                         } catch (const CommonKit::CancelledError&) {
                                             // An interrupted sleep ends the wait like a finished one; the
                                             // check below decides.
                                         }
                                         if (token.isCancelled() || !self)
                                             co_return;
                                         co_await self->setQueryAndReload(trimmed, false, token);
                                     });
}

QCoro::Task<bool> HistoryListDataSource::setQueryAndReload(QString text, bool cancelPendingSearch,
                                                           CommonKit::CancellationToken token) {
    const QString trimmed = text.trimmed();
    m_requestedQuery = trimmed;
    if (cancelPendingSearch)
        cancelTask(m_searchTask);
    if (trimmed == m_query && m_hasLoadedOnce)
        co_return true;
    m_query = trimmed;
    cancelTask(m_pageTask);
    const quint64 generation = beginRefresh(false);
    co_return co_await loadPage(generation, true, std::nullopt, std::move(token));
}

void HistoryListDataSource::removeVisibleRecord(const QUuid& id) {
    const auto removed = std::remove_if(m_records.begin(), m_records.end(),
                                        [&](const auto& record) { return record->id == id; });
    if (removed == m_records.end())
        return;
    m_records.erase(removed, m_records.end());
    m_loadedRecordIDs.remove(id);
    Q_EMIT changed();
}

} // namespace OrvoKeyboard
