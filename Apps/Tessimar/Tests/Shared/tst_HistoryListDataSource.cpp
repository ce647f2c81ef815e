#include "StoreTestSupport.h"

#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Services/HistoryListDataSource.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/TestMain.h>

#include <QCoroSignal>
#include <QSignalSpy>
#include <QThreadPool>

using namespace OrvoKeyboard;

namespace {

// The debounce's sleep, ended by the test: every sleeper wakes when the gate opens.
class SleepGate : public QObject {
    Q_OBJECT
public:
    int sleeps = 0;
    HistoryListDataSource::Sleep sleep() {
        return [this](std::chrono::milliseconds, CommonKit::CancellationToken) -> QCoro::Task<> {
            ++sleeps;
            co_await qCoro(this, &SleepGate::opened);
        };
    }
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

struct PageRequest {
    QString query;
    qint64 offset;
    qint64 limit;
    friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

} // namespace

namespace QTest {
template <>
char* toString(const PageRequest& request) {
    return qstrdup(
        QStringLiteral("(%1, %2, %3)").arg(request.query).arg(request.offset).arg(request.limit).toUtf8());
}
} // namespace QTest

class tst_HistoryListDataSource : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ModelContext> m_pageContext;
    SleepGate m_gate;
    QDateTime m_newest = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    qint64 m_saved = 0;

    // Saves `count` records, each one second older than the one before; `text` is their refined text.
    std::vector<QUuid> saveRecords(int count, const QString& text = QStringLiteral("plain words"),
                                   std::optional<QDateTime> createdAt = std::nullopt) {
        ModelContext context(m_container);
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), text, text,
                                                                QStringLiteral("Direct"), std::nullopt, 2.0,
                                                                QStringLiteral("dictation"), std::nullopt);
            record->createdAt = createdAt ? *createdAt : m_newest.addSecs(-(m_saved++));
            context.insert(record);
            ids.push_back(record->id);
        }
        context.save();
        return ids;
    }

    std::unique_ptr<HistoryListDataSource> makeSource(qint64 pageSize = 80) {
        auto source = std::make_unique<HistoryListDataSource>(
            pageSize, HistoryListDataSource::Dependencies{m_gate.sleep(), {}, {}});
        source->configure(*m_pageContext);
        return source;
    }

    static void waitForLoad(HistoryListDataSource& source, int loads = 1) {
        QSignalSpy finished(&source, &HistoryListDataSource::loadFinished);
        while (finished.size() < loads)
            QVERIFY(finished.wait(10000));
    }

    static QList<PageRequest> requestsOf(const QSignalSpy& spy) {
        QList<PageRequest> requests;
        for (const auto& arguments : spy)
            requests.append(
                {arguments.at(0).toString(), arguments.at(1).toLongLong(), arguments.at(2).toLongLong()});
        return requests;
    }

    // Runs the event loop until every task launched so far (and the tasks they launch at once) has started.
    static void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            bool started = false;
            QObject context;
            CommonKit::launch(&context, [&started](CommonKit::CancellationToken) -> QCoro::Task<> {
                started = true;
                co_return;
            });
            QTRY_VERIFY(started);
        }
    }

private Q_SLOTS:
    void initTestCase() { m_folder = TestSupport::scratchPath(QStringLiteral("history-list")); }

    void init() {
        m_container = StoreTestSupport::openPersonalStore(
            m_folder + QStringLiteral("/store-%1.sqlite").arg(++m_counter));
        m_pageContext = std::make_unique<ModelContext>(m_container);
        m_saved = 0;
    }

    void cleanup() {
        // Wakes the sleepers a test left waiting, so that no debounce outlives it.
        m_gate.open();
        settle();
        m_pageContext.reset();
        m_container.reset();
    }

    void pagesSplitTheMatchingRecords_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<bool>("hasMore");
        QTest::addRow("an empty store shows nothing more") << 0 << qint64(80) << 0 << false;
        QTest::addRow("exactly one page has no more") << 80 << qint64(80) << 80 << false;
        QTest::addRow("one record past a page has more") << 81 << qint64(80) << 80 << true;
        QTest::addRow("a page size of 0 acts as 1") << 3 << qint64(0) << 1 << true;
        QTest::addRow("a negative page size acts as 1") << 1 << qint64(-5) << 1 << false;
    }
    void pagesSplitTheMatchingRecords() {
        QFETCH(int, stored);
        QFETCH(qint64, pageSize);
        QFETCH(int, firstPage);
        QFETCH(bool, hasMore);
        const std::vector<QUuid> ids = saveRecords(stored);
        auto source = makeSource(pageSize);
        source->refresh();
        QVERIFY(source->isInitialLoading());
        waitForLoad(*source);
        QCOMPARE(int(source->records().size()), firstPage);
        QCOMPARE(source->hasMore(), hasMore);
        QCOMPARE(source->hasAnyRecords(), stored > 0);
        QVERIFY(source->hasLoadedOnce());
        QVERIFY(!source->isInitialLoading());
        for (int i = 0; i < firstPage; ++i)
            QCOMPARE(source->records()[size_t(i)]->id, ids[size_t(i)]);
        if (hasMore) {
            source->loadMore();
            waitForLoad(*source);
            QCOMPARE(source->records().size(), size_t(std::min<qint64>(stored, 2 * source->pageSize())));
        }
    }

    void aRefreshKeepsTheLoadedWindowAndPagesOnAfterIt() {
        saveRecords(130);
        auto source = makeSource(50);
        source->refresh();
        waitForLoad(*source);
        source->loadMore();
        waitForLoad(*source);
        source->loadMore();
        waitForLoad(*source);
        QCOMPARE(source->records().size(), size_t(130));
        QVERIFY(!source->hasMore());
        saveRecords(5);

        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        source->refresh();
        // The rows stay on screen while the whole window is fetched again as one page.
        QVERIFY(!source->isInitialLoading());
        QCOMPARE(source->records().size(), size_t(130));
        waitForLoad(*source);
        QCOMPARE(requestsOf(requests), (QList<PageRequest>{{QString(), 0, 130}}));
        QCOMPARE(source->records().size(), size_t(130));
        QVERIFY(source->hasMore());
        source->loadMore();
        waitForLoad(*source);
        QCOMPARE(requestsOf(requests).last(), (PageRequest{QString(), 130, 50}));
        QCOMPARE(source->records().size(), size_t(135));
        QVERIFY(!source->hasMore());
    }

    void aPreservingReloadAsksForTheLargerWindow() {
        saveRecords(300);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        source->reloadPreservingLoadedWindow(200);
        waitForLoad(*source);
        QCOMPARE(requestsOf(requests), (QList<PageRequest>{{QString(), 0, 200}}));
        QCOMPARE(source->records().size(), size_t(200));
    }

    void deletingAShownRowRefillsTheWindow() {
        const std::vector<QUuid> ids = saveRecords(120);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QCOMPARE(source->records().size(), size_t(80));

        const QUuid doomed = ids[10];
        const qint64 shownBefore = qint64(source->records().size());
        source->removeVisibleRecord(doomed);
        QCOMPARE(source->records().size(), size_t(79));
        source->removeVisibleRecord(QUuid::createUuid());
        QCOMPARE(source->records().size(), size_t(79));
        ModelContext context(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), doomed);
        context.remove(context.fetch(byID).front());
        context.save();

        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        source->reloadPreservingLoadedWindow(shownBefore);
        waitForLoad(*source);
        QCOMPARE(requestsOf(requests).first(), (PageRequest{QString(), 0, 80}));
        QCOMPARE(source->records().size(), size_t(80));
        QCOMPARE(source->records().back()->id, ids[80]);
    }

    void keystrokesInsideTheDebounceRunOneQuery() {
        saveRecords(3, QStringLiteral("apple pie"));
        saveRecords(3, QStringLiteral("banana"));
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);

        source->updateSearchText(QStringLiteral("a"));
        source->updateSearchText(QStringLiteral("ap"));
        source->updateSearchText(QStringLiteral("  Apple\n"));
        settle();
        m_gate.open();
        waitForLoad(*source);
        settle();
        QCOMPARE(requestsOf(requests), (QList<PageRequest>{{QStringLiteral("Apple"), 0, 80}}));
        QCOMPARE(source->records().size(), size_t(3));

        // Typing back to the loaded text runs no query.
        source->updateSearchText(QStringLiteral("Apples"));
        source->updateSearchText(QStringLiteral("Apple "));
        settle();
        m_gate.open();
        settle();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(source->records().size(), size_t(3));
    }

    void aKeystrokeThatCutASearchShortSchedulesItAgain() {
        saveRecords(3, QStringLiteral("apple pie"));
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);

        // The next keystroke comes while the search's load runs: it cancels the load, whose result is
        // dropped.
        QMetaObject::Connection cut;
        cut = connect(source.get(), &HistoryListDataSource::pageRequested, this, [&] {
            disconnect(cut);
            source->updateSearchText(QStringLiteral("apples"));
        });
        source->updateSearchText(QStringLiteral("apple"));
        settle();
        m_gate.open();
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(source->query(), QStringLiteral("apple"));
        settle();
        QVERIFY(!source->hasLoadedOnce());
        const int sleepsBefore = m_gate.sleeps;
        source->updateSearchText(QStringLiteral("apple"));
        settle();
        QCOMPARE(m_gate.sleeps, sleepsBefore + 1);
        m_gate.open();
        waitForLoad(*source);
        QCOMPARE(requestsOf(requests).last(), (PageRequest{QStringLiteral("apple"), 0, 80}));
        QCOMPARE(source->records().size(), size_t(3));
    }

    void theSummaryFlagsIgnoreTheSearch() {
        saveRecords(2);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QVERIFY(!source->hasSuccessfulRecordingsWithAudio());
        source->updateSearchText(QStringLiteral("nothing matches this"));
        settle();
        m_gate.open();
        waitForLoad(*source);
        QVERIFY(source->records().empty());
        QVERIFY(source->hasAnyRecords());
        QVERIFY(!source->hasMore());
    }

    void theNearEndTriggerFiresWithinTheLastSeventeenRows_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("loadsMore");
        QTest::addRow("the 63rd of 80 leaves 17 after it") << 63 << false;
        QTest::addRow("the 64th of 80 leaves 16 after it") << 64 << true;
        QTest::addRow("the last row") << 80 << true;
        QTest::addRow("a row that is not shown") << 0 << false;
    }
    void theNearEndTriggerFiresWithinTheLastSeventeenRows() {
        QFETCH(int, position);
        QFETCH(bool, loadsMore);
        saveRecords(100);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        const QUuid id = position > 0 ? source->records()[size_t(position - 1)]->id : QUuid::createUuid();
        source->loadMoreIfNeeded(id);
        QCOMPARE(source->isLoadingMore(), loadsMore);
        if (loadsMore)
            waitForLoad(*source);
    }

    void aRecordInsertedAtTheTopBetweenPagesIsDroppedAsADuplicate() {
        const std::vector<QUuid> ids = saveRecords(100);
        auto source = makeSource();
        source->setObservationActive(false);
        source->refresh();
        waitForLoad(*source);
        saveRecords(1, QStringLiteral("newest"), m_newest.addSecs(60));
        source->loadMore();
        waitForLoad(*source);
        QCOMPARE(source->records().size(), size_t(100));
        for (size_t i = 0; i < ids.size(); ++i)
            QCOMPARE(source->records()[i]->id, ids[i]);
    }

    void onlySavesThatTouchThisStoresHistoryAreObserved() {
        saveRecords(2);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);

        // Another container over another file.
        auto other = StoreTestSupport::openPersonalStore(m_folder +
                                                         QStringLiteral("/other-%1.sqlite").arg(++m_counter));
        std::swap(other, m_container);
        saveRecords(1);
        std::swap(other, m_container);
        QVERIFY(!source->hasPendingObservedChange());

        ModelContext context(m_container);
        context.insert(std::make_shared<DictionaryEntry>());
        context.save();
        QVERIFY(!source->hasPendingObservedChange());

        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        ModelSaveNotifier::shared().postAllInvalidated(m_container);
        QVERIFY(source->hasPendingObservedChange());
        waitForLoad(*source);
        QCOMPARE(requests.size(), 1);
    }

    void aBurstOfChangesInOneTurnGivesOneRefresh() {
        saveRecords(2);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        saveRecords(1);
        saveRecords(1);
        LocalNotificationCenter::shared().post(AppConfig::historyChangedNotification());
        saveRecords(1);
        waitForLoad(*source);
        settle();
        QCOMPARE(requests.size(), 1);
        QVERIFY(!source->hasPendingObservedChange());
        QCOMPARE(source->records().size(), size_t(5));
    }

    void aChangeDuringALoadGetsOneMoreRefreshAfterIt() {
        saveRecords(2);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        QSignalSpy finished(source.get(), &HistoryListDataSource::loadFinished);
        source->refresh();
        QTRY_COMPARE(requests.size(), 1);
        saveRecords(1);
        LocalNotificationCenter::shared().post(AppConfig::historyChangedNotification());
        while (finished.size() < 2)
            QVERIFY(finished.wait(10000));
        settle();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(source->records().size(), size_t(3));
    }

    void nothingIsObservedWhileObservationIsOff() {
        saveRecords(2);
        auto source = makeSource();
        source->refresh();
        waitForLoad(*source);
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        source->setObservationActive(false);
        saveRecords(1);
        LocalNotificationCenter::shared().post(AppConfig::historyChangedNotification());
        QVERIFY(!source->hasPendingObservedChange());
        source->setObservationActive(true);
        settle();
        QCOMPARE(requests.size(), 0);
        saveRecords(1);
        QVERIFY(source->hasPendingObservedChange());
        waitForLoad(*source);
        QCOMPARE(source->records().size(), size_t(4));
    }

    void aSourceDeletedMidLoadDropsItsResult() {
        saveRecords(5);
        auto source = makeSource();
        QSignalSpy requests(source.get(), &HistoryListDataSource::pageRequested);
        source->refresh();
        QTRY_COMPARE(requests.size(), 1);
        source.reset();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
};

ORVO_TEST_MAIN(tst_HistoryListDataSource)
#include "tst_HistoryListDataSource.moc"
