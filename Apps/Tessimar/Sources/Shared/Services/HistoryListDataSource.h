#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Persistence/PersistentIdentifier.h>
#include <Shared/Services/HistoryListObservationTasks.h>
#include <Shared/Services/HistoryListQueryActor.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

class ModelContainer;
class ModelContext;
struct ModelSaveNotice;
struct TranscriptionRecord;

// The history page's list: the loaded window of records, newest first, paged and searched, kept current
// while other code changes the store. Pages are queried on the thread pool (HistoryListQueryActor) as
// identifiers and fetched again here, in a presentation context of the main thread that is never saved.
// Every reload raises a generation; a page is applied only while its generation is current and its task
// was not cancelled, so a superseded load never overwrites newer state. Store saves that touch history
// records and the history-changed notice lead, per burst, to one refresh that keeps the loaded window.
// Main thread only.
class HistoryListDataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInitialLoading READ isInitialLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY changed)
    Q_PROPERTY(bool hasAnyRecords READ hasAnyRecords NOTIFY changed)
    Q_PROPERTY(bool hasSuccessfulRecordingsWithAudio READ hasSuccessfulRecordingsWithAudio NOTIFY changed)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    // Calls the handler for every in-process history-changed notice until `context` is destroyed or the
    // returned connection is disconnected.
    using HistoryChangedObserver =
        std::function<QMetaObject::Connection(const QObject* context, std::function<void()> handler)>;

    static constexpr std::chrono::milliseconds searchDebounce{220};
    // The near-end trigger fires when this many rows or fewer follow the shown one.
    static constexpr qsizetype nearEndRowCount = 16;

    // Runs one page query over the container.
    using PageQuery = std::function<QCoro::Task<HistoryListQueryActor::Page>(
        std::shared_ptr<ModelContainer> container, QString query, qint64 offset, qint64 limit)>;

    struct Dependencies {
        Sleep sleep;                           // default: CommonKit::sleepFor
        HistoryChangedObserver historyChanged; // default: LocalNotificationCenter's ".historyChanged"
        PageQuery pageQuery;                   // default: HistoryListQueryActor on the thread pool
    };

    explicit HistoryListDataSource(qint64 pageSize, Dependencies dependencies = {},
                                   QObject* parent = nullptr);
    ~HistoryListDataSource() override;

    // Attaches the page's store; later calls change nothing. Starts observing changes.
    void configure(const ModelContext& modelContext);
    void setObservationActive(bool active);
    // Re-runs the requested search from the start; once a load completed it keeps the loaded window.
    void refresh();
    // Re-runs the requested search with an empty list and one ordinary page.
    void reload();
    // Like refresh(), always keeping the shown rows, asking for at least `minimumCount` records.
    void reloadPreservingLoadedWindow(std::optional<qint64> minimumCount = std::nullopt);
    void updateSearchText(const QString& text);
    void loadMoreIfNeeded(const QUuid& currentRecordID);
    void loadMore();
    void removeVisibleRecord(const QUuid& id);

    static bool affectsTranscriptionRecords(const ModelSaveNotice& notice);

    const std::vector<std::shared_ptr<TranscriptionRecord>>& records() const { return m_records; }
    qint64 pageSize() const { return m_pageSize; }
    bool isInitialLoading() const { return m_isInitialLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    bool hasAnyRecords() const { return m_hasAnyRecords; }
    bool hasSuccessfulRecordingsWithAudio() const { return m_hasSuccessfulRecordingsWithAudio; }
    bool isObservationActive() const { return m_isObservationActive; }
    // A change was observed whose refresh has not started yet.
    bool hasPendingObservedChange() const { return m_hasPendingObservedChange; }
    QString query() const { return m_query; }

Q_SIGNALS:
    void changed();
    // A page query is about to run.
    void pageRequested(const QString& query, qint64 offset, qint64 limit);
    // A load ended (reset: it was a load from the start).
    void loadFinished(bool reset);

private:
    void observeHistoryChanges();
    qint64 preservingWindowTargetCount(std::optional<qint64> minimumCount) const;
    quint64 beginRefresh(bool preserveRecords);
    void startReload(bool preserveRecords, std::optional<qint64> limit);
    QCoro::Task<bool> loadPage(quint64 generation, bool reset, std::optional<qint64> limit,
                               CommonKit::CancellationToken token);
    QCoro::Task<bool> setQueryAndReload(QString text, bool cancelPendingSearch,
                                        CommonKit::CancellationToken token);
    void finishLoading(bool reset);
    void scheduleObservedChangeRefresh();
    static std::vector<std::shared_ptr<TranscriptionRecord>>
    rehydrate(const QList<PersistentIdentifier>& identifiers, ModelContext& context);
    void cancelTask(std::optional<CommonKit::TaskHandle>& task);

    const qint64 m_pageSize;
    const Dependencies m_dependencies;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ModelContext> m_presentationContext;

    std::vector<std::shared_ptr<TranscriptionRecord>> m_records;
    QSet<QUuid> m_loadedRecordIDs;
    bool m_isInitialLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    bool m_hasLoadedOnce = false;
    bool m_hasAnyRecords = false;
    bool m_hasSuccessfulRecordingsWithAudio = false;
    bool m_isRefreshing = false;
    bool m_hasPendingObservedChange = false;
    bool m_isObservationActive = true;
    quint64 m_generation = 0;
    qint64 m_nextOffset = 0;
    // The text the loaded window was queried with, and the text last typed.
    QString m_query;
    QString m_requestedQuery;
    std::optional<CommonKit::TaskHandle> m_pageTask;
    std::optional<CommonKit::TaskHandle> m_searchTask;
    HistoryListObservationTasks m_observationTasks;
};

} // namespace OrvoKeyboard
