#include "PersonalDataHarness.h"
#include "StoreTestSupport.h"

#include <CommonAuth/AccountClient.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>
#include <Shared/Services/PersonalDataSync/JSONValue.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboard;
using TestSupport::StandInReply;

namespace {

// A clock the test moves; sleeps on it end when it passes their deadline. A sleep waits on a completion
// of its own rather than on a signal of the clock: QCoro's signal awaiter is called again for a second
// emission queued before its first was delivered, after its frame is gone.
class ManualClock {
public:
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

    ~ManualClock() {
        for (const auto& sleeper : std::exchange(m_sleepers, {}))
            sleeper.wake->resolve(true);
    }

    void advance(std::chrono::milliseconds by) {
        now = now.addMSecs(by.count());
        std::vector<Sleeper> waiting;
        for (auto& sleeper : std::exchange(m_sleepers, {})) {
            if (sleeper.deadline <= now)
                sleeper.wake->resolve(true);
            else
                waiting.push_back(std::move(sleeper));
        }
        m_sleepers = std::move(waiting);
    }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
        auto wake = std::make_shared<CommonKit::Completion<bool>>();
        m_sleepers.push_back({now.addMSecs(duration.count()), wake});
        const auto registration =
            token.onCancel([wake] { wake->fail(std::make_exception_ptr(CommonKit::CancelledError())); });
        co_await CommonKit::awaitCompletion(wake);
    }

    // Sleeps neither ended nor cancelled.
    qsizetype sleeping() const {
        return std::count_if(m_sleepers.begin(), m_sleepers.end(),
                             [](const Sleeper& sleeper) { return !sleeper.wake->isSettled(); });
    }

private:
    struct Sleeper {
        QDateTime deadline;
        std::shared_ptr<CommonKit::Completion<bool>> wake;
    };
    std::vector<Sleeper> m_sleepers;
};

// One desktop: its store, settings file, sign-in and coordinator against the shared stand-in.
struct Desktop {
    Desktop(PersonalDataHarness& harness, const QString& name, ManualClock& clock)
        : device(harness, name) {
        const QString folder = TestSupport::scratchPath(name);
        container = StoreTestSupport::openDictionaryStore(folder + "/personal.store");
        store = std::make_shared<DictionarySyncStateStore>(
            PersonalDataNamespaceID::dictionary,
            std::make_shared<CommonSettings::UserDefaults>(folder + "/suite.conf"));
        accountClient = std::make_unique<CommonAuth::AccountClient>(*device.authClient, harness.network);
        PersonalDataSyncCoordinator::Options options;
        options.stateStore = store;
        options.clock = [&clock] { return clock.now; };
        options.sleep = [&clock](std::chrono::milliseconds d, CommonKit::CancellationToken t) {
            return clock.sleep(d, t);
        };
        options.currentUserId = [this] { return userId; };
        coordinator = std::make_unique<PersonalDataSyncCoordinator>(
            container, *device.client, *device.authClient, *accountClient, std::move(options));
        coordinator->setChangeNotices(
            [this] {
                ++localNotices;
                if (auto during = std::exchange(duringNotice, {}))
                    during();
            },
            [this] { ++remoteAnnouncements; });
    }
    ~Desktop() { coordinator.reset(); }

    void signIn(const QString& email) { userId = device.signIn(email); }
    void sync() { TestSupport::await(coordinator->syncAll()); }
    void add(const QString& term) {
        ModelContext context(container);
        context.insert(
            std::make_shared<DictionaryEntry>(QUuid::createUuid(), term, QStringLiteral("manual")));
        context.save();
        coordinator->dictionaryAdapter().markEdited();
    }
    void remove(const QString& normalized) {
        ModelContext context(container);
        for (const auto& row : context.fetch<DictionaryEntry>())
            if (row->normalizedTerm == normalized)
                context.remove(row);
        context.save();
        coordinator->dictionaryAdapter().recordDeletions({normalized}, QDateTime::currentDateTimeUtc());
    }
    QStringList terms() {
        QStringList listed;
        for (const auto& row : ModelContext(container).fetch<DictionaryEntry>())
            listed.append(row->term);
        listed.sort();
        return listed;
    }
    DictionarySyncState state() const { return store->load(); }

    PersonalDataHarness::Device device;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<DictionarySyncStateStore> store;
    std::unique_ptr<CommonAuth::AccountClient> accountClient;
    std::optional<QString> userId;
    int localNotices = 0;
    int remoteAnnouncements = 0;
    // Runs once inside the next "dictionary changed" notice, while the merge that posted it is applied.
    std::function<void()> duringNotice;
    std::unique_ptr<PersonalDataSyncCoordinator> coordinator;
};

// Lets what the last step queued run: a woken sleep and the pass it starts, up to its first request.
void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

const QString dictionaryRoute = QStringLiteral("personal-data/dictionary");
const QString listRoute = QStringLiteral("personal-data/");

} // namespace

class tst_PersonalDataSyncCoordinator : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<PersonalDataHarness> harness;
    std::unique_ptr<Desktop> a;
    std::unique_ptr<Desktop> b;
    int round = 0;

private Q_SLOTS:
    void init() {
        ++round;
        clock = std::make_unique<ManualClock>();
        harness = std::make_unique<PersonalDataHarness>();
        a = std::make_unique<Desktop>(*harness, QStringLiteral("a%1").arg(round), *clock);
        b = std::make_unique<Desktop>(*harness, QStringLiteral("b%1").arg(round), *clock);
        a->signIn("ada@example.org");
        b->signIn("ada@example.org");
    }
    void cleanup() {
        a.reset();
        b.reset();
        harness.reset();
        clock.reset();
    }

    void addsAndDeletesConverge() {
        a->add("Alpha");
        a->add("Beta");
        a->sync();
        QCOMPARE(harness->backEnd.requests(dictionaryRoute).last().hasHeader("If-Match"), false);
        b->sync();
        QCOMPARE(b->terms(), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(b->remoteAnnouncements, 1);
        b->remove("alpha");
        b->sync();
        a->sync();
        QCOMPARE(a->terms(), QStringList{"Beta"});
        QVERIFY(!a->state().isDirty);
        QVERIFY(!b->state().isDirty);
        QCOMPARE(a->coordinator->syncError(), std::nullopt);
        QVERIFY(a->coordinator->lastSyncedAt());
    }

    void anOwnWriteEchoChangesNoRows() {
        a->add("Alpha");
        a->sync();
        a->store->update([](DictionarySyncState& s) { s.lastSeenEtag = "stale"; });
        const auto log = TestSupport::CapturingLog::install();
        a->sync();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining("dict pull: echo of own write"), 1);
        QCOMPARE(log->countContaining("Dictionary materialize"), 0);
        QCOMPARE(a->terms(), QStringList{"Alpha"});
        QCOMPARE(a->state().lastSeenEtag, harness->service.document(*a->userId, "dictionary")->etag);
    }

    // Another device writes before each of this device's writes reaches the service, four times in a row:
    // the third conflict ends the pass and it backs off; the next pass merges what the other device wrote.
    // No write goes without If-Match, and every term and tombstone of either device survives.
    void conflictingWritesInARowLoseNoTermAndNoTombstone() {
        a->add("Alpha");
        a->add("Beta");
        a->sync();
        b->sync();
        a->add("Gamma");
        const QString user = *a->userId;
        int foreignWrites = 0;
        const auto stamp = SyncTimestamp::withMilliseconds(QDateTime::currentDateTimeUtc().addSecs(60));
        const auto interfere =
            connect(&harness->backEnd, &TestSupport::StandInBackEnd::requestReceived, this,
                    [&](const TestSupport::RecordedRequest& request) {
                        if (request.method != "PUT" || request.route != dictionaryRoute || foreignWrites == 4)
                            return;
                        ++foreignWrites;
                        DictionaryORSet other = DictionaryORSet::fromJSONObject(
                            JSONValue::parse(harness->service.document(user, "dictionary")->canonicalData));
                        const QString term = QStringLiteral("Foreign%1").arg(foreignWrites);
                        other.added.insert(term.toLower(), {term, stamp});
                        // The second and the fourth also delete a term the other device holds.
                        if (foreignWrites == 2)
                            other.removed.insert(QStringLiteral("alpha"), stamp);
                        if (foreignWrites == 4)
                            other.removed.insert(QStringLiteral("beta"), stamp);
                        harness->service.storeDocument(user, "dictionary",
                                                       CanonicalJSON::serialize(other.toJSONObject()),
                                                       QStringLiteral("other-device"));
                    });
        harness->backEnd.clearRequests();
        a->sync();
        QCOMPARE(foreignWrites, 3);
        QVERIFY(a->coordinator->syncError());
        QCOMPARE(a->coordinator->nextRetryNotBefore(), clock->now.addSecs(30));
        QVERIFY(a->state().isDirty);
        // During the cooldown nothing is sent.
        const int requests = harness->backEnd.requests().size();
        a->sync();
        QCOMPARE(harness->backEnd.requests().size(), requests);

        clock->advance(std::chrono::seconds(30));
        a->sync();
        disconnect(interfere);
        QCOMPARE(foreignWrites, 4);
        QCOMPARE(a->coordinator->syncError(), std::nullopt);
        for (const auto& request : harness->backEnd.requests(dictionaryRoute))
            QVERIFY(request.method != "PUT" || request.hasHeader("If-Match"));
        const QStringList expected{"Foreign1", "Foreign2", "Foreign3", "Foreign4", "Gamma"};
        QCOMPARE(a->terms(), expected);
        const DictionaryORSet stored = DictionaryORSet::fromJSONObject(
            JSONValue::parse(harness->service.document(user, "dictionary")->canonicalData));
        QVERIFY(stored.removed.contains(QStringLiteral("alpha")));
        QVERIFY(stored.removed.contains(QStringLiteral("beta")));
        QCOMPARE(stored.liveKeys().size(), expected.size());
        b->sync();
        QCOMPARE(b->terms(), expected);
    }

    void anEditDuringAMergeIsKeptAndPushed() {
        a->sync();
        b->add("Remote");
        b->sync();
        a->duringNotice = [this] { a->add("Typed"); };
        const auto log = TestSupport::CapturingLog::install();
        a->sync();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining("pull: local mutation landed during merge (attempt 1/3)"), 1);
        QCOMPARE(a->terms(), (QStringList{"Remote", "Typed"}));
        QVERIFY(!a->state().isDirty);
        b->sync();
        QCOMPARE(b->terms(), (QStringList{"Remote", "Typed"}));
        QCOMPARE(a->localNotices, 1);
    }

    void aServerTombstoneDeletesTheRowsAndSkipsThePush() {
        a->add("Alpha");
        a->sync();
        a->add("Beta");
        harness->service.deleteNamespace(*a->userId, "dictionary");
        const int writes = harness->service.writeCount();
        const auto log = TestSupport::CapturingLog::install();
        a->sync();
        TestSupport::CapturingLog::uninstall();
        QVERIFY(a->terms().isEmpty());
        QVERIFY(log->contains("push: not dirty, skip"));
        QCOMPARE(harness->service.writeCount(), writes);
    }

    // Rows the service's deletion removed are announced as a local edit announces its own: the pages and
    // the helper drop the terms at once. A deletion that finds no rows changes nothing and says nothing.
    void aServerDeletionIsAnnounced() {
        a->add("Alpha");
        a->sync();
        b->sync();
        QCOMPARE(b->terms(), QStringList{"Alpha"});
        const int notices = b->localNotices;
        const int announcements = b->remoteAnnouncements;
        harness->service.deleteNamespace(*b->userId, "dictionary");
        b->sync();
        QVERIFY(b->terms().isEmpty());
        QCOMPARE(b->localNotices, notices + 1);
        QCOMPARE(b->remoteAnnouncements, announcements + 1);
        b->sync();
        QCOMPARE(b->localNotices, notices + 1);
        QCOMPARE(b->remoteAnnouncements, announcements + 1);
    }

    void backsOffAfterFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("cooldown");
        QTest::addRow("429 asking for two hours waits one") << 429 << QByteArray("7200") << 3600;
        QTest::addRow("429 without a delay waits a minute") << 429 << QByteArray() << 60;
        QTest::addRow("503 without a delay waits 30 s") << 503 << QByteArray() << 30;
        QTest::addRow("503 asking for 120 s waits 120 s") << 503 << QByteArray("120") << 120;
        QTest::addRow("a transport failure waits 30 s") << 0 << QByteArray() << 30;
    }
    void backsOffAfterFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, cooldown);
        StandInReply reply = status == 0 ? StandInReply::dropConnection() : StandInReply::empty(status);
        if (!retryAfter.isEmpty())
            reply = reply.withHeader("Retry-After", retryAfter);
        harness->backEnd.enqueue("GET", listRoute, reply);
        // Qt resends a GET once when the connection closes before an answer.
        if (status == 0)
            harness->backEnd.enqueue("GET", listRoute, reply);
        a->sync();
        QCOMPARE(a->coordinator->nextRetryNotBefore(), clock->now.addSecs(cooldown));
        QVERIFY(a->coordinator->syncError());
        // During the cooldown every trigger is refused.
        harness->backEnd.clearRequests();
        const auto error = a->coordinator->syncError();
        a->sync();
        a->coordinator->noteDictionaryEdited();
        QTRY_COMPARE(clock->sleeping(), 1);
        clock->advance(std::chrono::seconds(2));
        settle();
        TestSupport::await(a->coordinator->syncAllIfStale(std::chrono::seconds(0)));
        QVERIFY(harness->backEnd.requests().isEmpty());
        QCOMPARE(a->coordinator->syncError(), error);
        QVERIFY(!a->coordinator->isSyncing());
    }

    void burstsOfEditsGiveOnePassAfterTheLast() {
        QSignalSpy passes(a->coordinator.get(), &PersonalDataSyncCoordinator::passFinished);
        for (int i = 0; i < 3; ++i) {
            a->add(QStringLiteral("Term %1").arg(i));
            a->coordinator->noteDictionaryEdited();
            QTRY_COMPARE(clock->sleeping(), 1);
            clock->advance(std::chrono::milliseconds(500));
        }
        clock->advance(std::chrono::milliseconds(1499));
        settle();
        QVERIFY(!a->coordinator->isSyncing());
        QCOMPARE(clock->sleeping(), 1);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(passes.wait(10000));
        settle();
        QCOMPARE(passes.count(), 1);
        QCOMPARE(clock->sleeping(), 0);
        QCOMPARE(harness->service.document(*a->userId, "dictionary").has_value(), true);
    }

    void syncsWhenStale() {
        a->sync();
        QVERIFY(a->coordinator->lastSyncedAt());
        const auto log = TestSupport::CapturingLog::install();
        clock->advance(std::chrono::milliseconds(299'900));
        TestSupport::await(a->coordinator->syncAllIfStale(std::chrono::seconds(300)));
        QVERIFY(log->contains("syncAllIfStale: last sync 299s ago < 300s threshold, skip"));
        clock->advance(std::chrono::milliseconds(100));
        TestSupport::await(a->coordinator->syncAllIfStale(std::chrono::seconds(300)));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count("syncAll: cycle start"), 1);
    }

    void switchingAccountsMergesTheLocalRowsIntoTheNewAccount() {
        b->signIn("bea@example.org");
        b->add("FromB");
        b->sync();
        a->add("Alpha");
        a->sync();
        a->remove("alpha");
        a->add("Kept");
        QCOMPARE(a->state().tombstones.size(), 1);
        a->signIn("bea@example.org");
        const auto log = TestSupport::CapturingLog::install();
        a->sync();
        TestSupport::CapturingLog::uninstall();
        QVERIFY(log->countContaining("account binding changed (was=") == 1);
        QCOMPARE(a->terms(), (QStringList{"FromB", "Kept"}));
        QVERIFY(a->state().tombstones.isEmpty());
        QCOMPARE(a->state().belongsToUserId, a->userId);
        b->sync();
        QCOMPARE(b->terms(), (QStringList{"FromB", "Kept"}));
    }

    void aTokenWithoutAccountInformationSendsNothing() {
        a->add("Alpha");
        a->sync();
        b->sync();
        a->remove("alpha");
        const auto before = a->state();
        const auto userId = a->userId;
        a->userId.reset();
        harness->backEnd.clearRequests();
        a->sync();
        QVERIFY(harness->backEnd.requests().isEmpty());
        QCOMPARE(a->state(), before);
        QVERIFY(!a->coordinator->isSyncing());
        QCOMPARE(a->coordinator->syncError(), std::nullopt);
        QCOMPARE(a->coordinator->nextRetryNotBefore(), std::nullopt);
        a->userId = userId;
        a->sync();
        b->sync();
        QVERIFY(a->terms().isEmpty());
        QVERIFY(b->terms().isEmpty());
        a->sync();
        QVERIFY(a->terms().isEmpty());
    }

    void aCoordinatorDeletedDuringAPassEndsItQuietly() {
        a->sync();
        a->add("Alpha");
        a->coordinator->noteDictionaryEdited();
        harness->backEnd.enqueue("GET", listRoute, StandInReply::hold());
        harness->backEnd.clearRequests();
        QCoro::Task<> pass = a->coordinator->syncAll();
        QVERIFY(harness->backEnd.waitForRequests(listRoute, 1));
        a->coordinator.reset();
        harness->backEnd.releaseHeld();
        TestSupport::await(std::move(pass));
        QCOMPARE(harness->backEnd.requestCount(dictionaryRoute), 0);
        QVERIFY(a->state().isDirty);
    }

    void refusesAPassWhenSignedOut() {
        PersonalDataSyncCoordinator::Options options;
        options.authenticationCheck = []() -> QCoro::Task<bool> { co_return false; };
        options.stateStore = a->store;
        PersonalDataSyncCoordinator refused(a->container, *a->device.client, *a->device.authClient,
                                            *a->accountClient, std::move(options));
        harness->backEnd.clearRequests();
        TestSupport::await(refused.syncAll());
        QVERIFY(harness->backEnd.requests().isEmpty());
        QCOMPARE(refused.lastSyncedAt(), std::nullopt);
        QVERIFY(!refused.isSyncing());
    }

    void showsTheStoredDiagnosticsAtOnce() {
        a->store->update([](DictionarySyncState& s) {
            s.tombstones = {{"x", "t"}, {"y", "t"}};
            s.isDirty = true;
            s.lastSeenEtag = "etag";
        });
        PersonalDataSyncCoordinator::Options options;
        options.stateStore = a->store;
        PersonalDataSyncCoordinator fresh(a->container, *a->device.client, *a->device.authClient,
                                          *a->accountClient, std::move(options));
        QCOMPARE(fresh.dictionaryTombstoneCount(), 2);
        QVERIFY(fresh.dictionaryIsDirty());
        QCOMPARE(fresh.dictionaryLastSeenEtag(), "etag");
    }
};

ORVO_TEST_MAIN(tst_PersonalDataSyncCoordinator)
#include "tst_PersonalDataSyncCoordinator.moc"
