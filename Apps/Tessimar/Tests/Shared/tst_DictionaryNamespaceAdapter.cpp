#include "StoreTestSupport.h"

#include <CommonKit/DecodingError.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/DictionaryNamespaceAdapter.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QTest>

using namespace OrvoKeyboard;
using Decision = DictionaryNamespaceAdapter::MergeDecision;

namespace {

QDateTime time(const char* text) {
    return *SyncTimestamp::parse(QString::fromLatin1(text));
}

struct Row {
    QString term;
    QString normalizedTerm;
    const char* createdAt;
};

} // namespace

Q_DECLARE_METATYPE(QList<Row>)
Q_DECLARE_METATYPE(DictionaryORSet)

class tst_DictionaryNamespaceAdapter : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<DictionarySyncStateStore> store;
    std::unique_ptr<DictionaryNamespaceAdapter> adapter;
    std::shared_ptr<ModelContainer> container;
    int localNotices = 0;
    int remoteNotices = 0;

    void addRows(const QList<Row>& rows) {
        ModelContext context(container);
        for (const Row& row : rows) {
            auto entry =
                std::make_shared<DictionaryEntry>(QUuid::createUuid(), row.term, QStringLiteral("manual"));
            entry->normalizedTerm = row.normalizedTerm;
            entry->createdAt = time(row.createdAt);
            context.insert(entry);
        }
        context.save();
    }
    // term@createdAt of every row, sorted.
    QStringList rows() {
        QStringList listed;
        for (const auto& entry : ModelContext(container).fetch<DictionaryEntry>())
            listed.append(entry->term + "|" + entry->normalizedTerm + "@" +
                          SyncTimestamp::withMilliseconds(entry->createdAt));
        listed.sort();
        return listed;
    }

private Q_SLOTS:
    void init() {
        static int round = 0;
        const QString folder = TestSupport::scratchPath(QStringLiteral("adapter-%1").arg(++round));
        defaults = std::make_shared<CommonSettings::UserDefaults>(folder + "/suite.conf");
        store = std::make_unique<DictionarySyncStateStore>(PersonalDataNamespaceID::dictionary, defaults);
        localNotices = remoteNotices = 0;
        adapter = std::make_unique<DictionaryNamespaceAdapter>(
            *store, [this] { ++localNotices; }, [this] { ++remoteNotices; });
        container = StoreTestSupport::openDictionaryStore(folder + "/personal.store");
    }
    void cleanup() {
        adapter.reset();
        container.reset();
    }

    void recordsEditsAndDeletionsAsGenerations() {
        const auto log = TestSupport::CapturingLog::install();
        adapter->recordDeletions({}, QDateTime::currentDateTimeUtc());
        QCOMPARE(store->load(), DictionarySyncState());
        adapter->markEdited();
        adapter->recordDeletions({"a", "b"}, time("2025-03-01T10:00:00Z"));
        adapter->recordDeletions({"a"}, time("2025-03-01T09:00:00Z"));
        TestSupport::CapturingLog::uninstall();
        const auto state = store->load();
        QCOMPARE(state.mutationGeneration, 3);
        QVERIFY(state.isDirty);
        QCOMPARE(state.tombstones.value("a"), "2025-03-01T10:00:00.000Z");
        QCOMPARE(log->count("state: recordDeletions(2) (isDirty=true)"), 1);
        QCOMPARE(log->count("state: markEdited (isDirty=true)"), 1);
    }

    void rebindsOnlyForAnotherAccount_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("rebinds");
        QTest::addColumn<QString>("logLine");
        QTest::addRow("both absent") << std::optional<QString>() << std::optional<QString>() << false << "";
        QTest::addRow("the same account")
            << std::optional<QString>("u1") << std::optional<QString>("u1") << false << "";
        QTest::addRow("an account and none")
            << std::optional<QString>("u1") << std::optional<QString>() << true
            << "state: reconcileBinding rebound (was=u1 now=anonymous)";
        QTest::addRow("another account") << std::optional<QString>("u1") << std::optional<QString>("u2")
                                         << true << "state: reconcileBinding rebound (was=u1 now=u2)";
    }
    void rebindsOnlyForAnotherAccount() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, rebinds);
        QFETCH(QString, logLine);
        store->update([&](DictionarySyncState& s) {
            s.belongsToUserId = stored;
            s.lastSeenEtag = "e";
            s.tombstones = {{"a", "t"}};
            s.isDirty = true;
            s.mutationGeneration = 4;
        });
        const auto log = TestSupport::CapturingLog::install();
        const auto result = adapter->reconcileBinding(current);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(result.didRebind, rebinds);
        QCOMPARE(result.previousUserId, stored);
        const auto state = store->load();
        QCOMPARE(state.lastSeenEtag.has_value(), !rebinds);
        QCOMPARE(state.tombstones.isEmpty(), rebinds);
        QCOMPARE(state.isDirty, !rebinds);
        QCOMPARE(state.mutationGeneration, 4);
        QCOMPARE(log->countContaining("reconcileBinding"), rebinds ? 1 : 0);
        if (rebinds)
            QVERIFY(log->contains(logLine));
    }

    void appliesAMergeOnlyOverItsSnapshot() {
        store->update([](DictionarySyncState& s) {
            s.tombstones = {{"old", "2025-03-01T09:00:00Z"}, {"kept", "2025-03-01T12:00:00.000Z"}};
        });
        const qint64 snapshot = store->load().mutationGeneration;
        adapter->markEdited();
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!adapter->applyMergeResult({}, "etag", "{}", QDateTime::currentDateTimeUtc(), "dev",
                                           Decision::caughtUp, snapshot));
        QVERIFY(log->contains("state: applyMergeResult(caughtUp, absorbed=0 tombstones, applied=false)"));
        QVERIFY(adapter->applyMergeResult({{"old", "2025-03-01T10:00:00Z"},
                                           {"kept", "2025-03-01T11:00:00Z"},
                                           {"new", "2025-03-01T08:00:00Z"}},
                                          "etag", "{}", time("2025-03-01T12:00:00Z"), "dev",
                                          Decision::pushNeeded, snapshot + 1));
        TestSupport::CapturingLog::uninstall();
        const auto state = store->load();
        QCOMPARE(state.tombstones.value("old"), "2025-03-01T10:00:00.000Z");
        QCOMPARE(state.tombstones.value("kept"), "2025-03-01T12:00:00.000Z");
        QCOMPARE(state.tombstones.value("new"), "2025-03-01T08:00:00.000Z");
        QCOMPARE(state.lastSeenEtag, "etag");
        QVERIFY(state.isDirty);
    }

    void keepsAnEarlierLegacyTombstoneAsStored() {
        store->update([](DictionarySyncState& s) { s.tombstones = {{"k", "2025-03-01T12:00:00Z"}}; });
        adapter->applyMergeResult({{"k", "2025-03-01T11:00:00.000Z"}}, "e", "{}",
                                  QDateTime::currentDateTimeUtc(), std::nullopt, Decision::caughtUp, 0);
        QCOMPARE(store->load().tombstones.value("k"), "2025-03-01T12:00:00Z");
    }

    void updatesTheWatermarkAndDirtyFlag() {
        adapter->applyEtagMatch(std::nullopt, "device");
        QCOMPARE(store->load(), DictionarySyncState());
        adapter->applyEmptyRemote(0);
        QVERIFY(!store->load().isDirty);
        adapter->applyEmptyRemote(1);
        QVERIFY(store->load().isDirty);
        adapter->clearDirtyAfterIdempotentNoOp(store->load().mutationGeneration);
        QVERIFY(!store->load().isDirty);
        adapter->markEdited();
        adapter->clearDirtyAfterIdempotentNoOp(0);
        QVERIFY(store->load().isDirty);
        adapter->applyPushSuccess("e2", QDateTime::currentDateTimeUtc(), "me", "{}",
                                  store->load().mutationGeneration);
        QVERIFY(!store->load().isDirty);
        QCOMPARE(store->load().lastSeenEtag, "e2");
        QVERIFY(store->load().lastSyncedAt);
    }

    void computesTheLocalSet() {
        addRows({{"Foo", "foo", "2025-03-01T09:00:00Z"}});
        const auto set = adapter->computeLocalORSet(*std::make_unique<ModelContext>(container),
                                                    {{"bar", "2025-03-01T10:00:00Z"}});
        QCOMPARE(set.added.value("foo"), (DictionaryORSet::AddedEntry{"Foo", "2025-03-01T09:00:00.000Z"}));
        QCOMPARE(set.removed.value("bar"), "2025-03-01T10:00:00.000Z");
    }

    void materializesAsATable_data() {
        QTest::addColumn<QList<Row>>("before");
        QTest::addColumn<DictionaryORSet>("set");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("logLine"); // empty: nothing saved, logged or announced
        DictionaryORSet fooAt9;
        fooAt9.added.insert("foo", {"foo", "2025-03-01T09:00:00.000Z"});
        QTest::addRow("a set that matches the rows changes nothing")
            << QList<Row>{{"foo", "foo", "2025-03-01T09:00:00Z"}} << fooAt9
            << QStringList{"foo|foo@2025-03-01T09:00:00.000Z"} << "";
        QTest::addRow("duplicates keep the earliest created")
            << QList<Row>{{"Foo", "foo", "2025-03-01T10:00:00Z"}, {"foo", "foo", "2025-03-01T09:00:00Z"}}
            << fooAt9 << QStringList{"foo|foo@2025-03-01T09:00:00.000Z"}
            << "Dictionary materialize: +0 ~0 -1";
        QTest::addRow("a stale normalised term is corrected and saved")
            << QList<Row>{{"foo", "stale", "2025-03-01T09:00:00Z"}} << fooAt9
            << QStringList{"foo|foo@2025-03-01T09:00:00.000Z"} << "Dictionary materialize: +0 ~1 -0";
        DictionaryORSet unparsable;
        unparsable.added.insert("foo", {"foo", "yesterday"});
        unparsable.added.insert("new", {"New", "yesterday"});
        QTest::addRow("an unparsable addition time leaves the row's time")
            << QList<Row>{{"foo", "foo", "2025-03-01T09:00:00Z"}} << unparsable
            << QStringList{"New|new@now", "foo|foo@2025-03-01T09:00:00.000Z"}
            << "Dictionary materialize: +1 ~0 -0";
        DictionaryORSet tombstoned = fooAt9;
        tombstoned.removed.insert("foo", "2025-03-01T09:00:00.000Z");
        QTest::addRow("rows that are not live are deleted")
            << QList<Row>{{"foo", "foo", "2025-03-01T09:00:00Z"}, {"bar", "bar", "2025-03-01T09:00:00Z"}}
            << tombstoned << QStringList{} << "Dictionary materialize: +0 ~0 -2";
        DictionaryORSet respelled;
        respelled.added.insert("foo", {"FOO", "2025-03-01T08:00:00.000Z"});
        QTest::addRow("a new spelling and time change one row")
            << QList<Row>{{"foo", "foo", "2025-03-01T09:00:00Z"}} << respelled
            << QStringList{"FOO|foo@2025-03-01T08:00:00.000Z"} << "Dictionary materialize: +0 ~1 -0";
    }
    void materializesAsATable() {
        QFETCH(QList<Row>, before);
        QFETCH(DictionaryORSet, set);
        QFETCH(QStringList, after);
        QFETCH(QString, logLine);
        addRows(before);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const auto log = TestSupport::CapturingLog::install();
        ModelContext context(container);
        adapter->materialize(set, context);
        TestSupport::CapturingLog::uninstall();
        QStringList expected;
        for (QString row : after) {
            if (row.endsWith("@now")) {
                const QString stored = rows().filter(row.chopped(3)).value(0);
                const QDateTime created = *SyncTimestamp::parse(stored.section('@', 1));
                QVERIFY(created >= start.addMSecs(-1));
                row = stored;
            }
            expected.append(row);
        }
        QCOMPARE(rows(), expected);
        QCOMPARE(log->countContaining("Dictionary materialize"), logLine.isEmpty() ? 0 : 1);
        if (!logLine.isEmpty())
            QVERIFY(log->contains(logLine));
        QCOMPARE(localNotices, logLine.isEmpty() ? 0 : 1);
        QCOMPARE(remoteNotices, logLine.isEmpty() ? 0 : 1);
    }

    void refusesAValueThatIsNoSet() {
        addRows({{"foo", "foo", "2025-03-01T09:00:00Z"}});
        ModelContext context(container);
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 adapter->materialize(JSONValue(JSONValue::Array{}), context));
        QCOMPARE(rows().size(), 1);
    }
};

ORVO_TEST_MAIN(tst_DictionaryNamespaceAdapter)
#include "tst_DictionaryNamespaceAdapter.moc"
