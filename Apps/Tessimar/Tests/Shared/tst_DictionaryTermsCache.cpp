#include "StoreTestSupport.h"

#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboard;

namespace {

QStringList numbered(int count) {
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms.append(QStringLiteral("term %1").arg(i));
    return terms;
}

} // namespace

class tst_DictionaryTermsCache : public QObject {
    Q_OBJECT

    QString path;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<DictionaryTermsCache> cache;
    std::shared_ptr<TestSupport::CapturingLog> log;

    void store(const QStringList& terms) {
        ModelContext writer(container);
        for (const QString& term : terms)
            writer.insert(
                std::make_shared<DictionaryEntry>(QUuid::createUuid(), term, QStringLiteral("manual")));
        writer.save();
    }
    void refresh(const QString& reason) { TestSupport::await(cache->refresh(reason)); }

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("DictionaryTermsCache")); }
    void init() {
        path = StoreTestSupport::freshFolder(QStringLiteral("terms")) + QStringLiteral("/personal.store");
        container = StoreTestSupport::openDictionaryStore(path);
        cache =
            std::make_shared<DictionaryTermsCache>(std::make_shared<DictionaryTermsRepository>(container));
        log = TestSupport::CapturingLog::install();
    }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        cache.reset();
        container.reset();
    }

    void finalizes_data() {
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<QStringList>("packages");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("Almond, almond and ALMOND give Almond")
            << QStringList{"Almond", "almond", "ALMOND"} << QStringList() << QStringList{"Almond"};
        QTest::addRow("custom terms come before package terms and win their key")
            << QStringList{"kestrel"} << QStringList{"Sparrow", "Kestrel"}
            << QStringList{"kestrel", "Sparrow"};
        QTest::addRow("white space is not folded")
            << QStringList{"New York", "New  York", " New York"} << QStringList()
            << QStringList{"New York", "New  York", " New York"};
        QTest::addRow("6,000 custom terms give the first 5,000")
            << numbered(6000) << QStringList{"package"} << numbered(5000);
        QTest::addRow("package terms fill up to 5,000")
            << numbered(4999) << QStringList{"term 1", "one", "two"} << numbered(4999) + QStringList{"one"};
    }
    void finalizes() {
        QFETCH(QStringList, custom);
        QFETCH(QStringList, packages);
        QFETCH(QStringList, expected);
        QCOMPARE(DictionaryTermsRepository::finalize(custom, packages), expected);
    }

    void finalizesNothingToNone() { QVERIFY(!DictionaryTermsRepository::finalize({}, {})); }

    void refreshesFromTheStore_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("an empty store gives no terms") << QStringList() << QStringList();
        QTest::addRow("the first written form survives in insertion order")
            << QStringList{"Almond", "Kestrel", "almond", "ALMOND", "kestrel"}
            << QStringList{"Almond", "Kestrel"};
        QTest::addRow("6,000 stored terms give the first 5,000") << numbered(6000) << numbered(5000);
    }
    void refreshesFromTheStore() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        store(stored);
        refresh(QStringLiteral("helper launch"));
        QCOMPARE(cache->terms(), expected);
        QVERIFY(log->contains(
            QStringLiteral("Dictionary refreshed: %1 terms (helper launch)").arg(expected.size())));
    }

    void aStoreErrorKeepsTheList() {
        store({"foo"});
        refresh(QStringLiteral("helper launch"));
        QVERIFY(StoreTestSupport::execute(path,
                                          {QStringLiteral("ALTER TABLE ZDICTIONARYENTRY RENAME TO ZMOVED")}));
        refresh(QStringLiteral("dictionary updated"));
        QCOMPARE(cache->terms(), QStringList{"foo"});
        QCOMPARE(log->countContaining(QStringLiteral("Dictionary refresh failed (dictionary updated): ")), 1);
        QVERIFY(!log->contains(QStringLiteral("Dictionary refreshed: 1 terms (dictionary updated)")));
    }

    void requestsDuringARefreshCoalesce() {
        store({"foo"});
        cache->requestRefresh(QStringLiteral("A"));
        QVERIFY(cache->isRefreshRequested());
        cache->requestRefresh(QStringLiteral("B"));
        cache->requestRefresh(QStringLiteral("C"));
        QTRY_VERIFY(!cache->isRefreshRequested());
        QCOMPARE(log->count(QStringLiteral("Dictionary refreshed: 1 terms (A)")), 1);
        QCOMPARE(log->count(QStringLiteral("Dictionary refreshed: 1 terms (B)")), 0);
        QCOMPARE(log->count(QStringLiteral("Dictionary refreshed: 1 terms (C)")), 1);

        cache->requestRefresh(QStringLiteral("D"));
        QTRY_VERIFY(!cache->isRefreshRequested());
        QCOMPARE(log->count(QStringLiteral("Dictionary refreshed: 1 terms (D)")), 1);
    }

    void anEqualListNotifiesNobody() {
        QSignalSpy changed(cache.get(), &DictionaryTermsCache::termsChanged);
        store({"foo", "bar"});
        refresh(QStringLiteral("helper launch"));
        QCOMPARE(changed.size(), 1);
        refresh(QStringLiteral("dictionary updated"));
        cache->setTerms({"foo", "bar"});
        QCOMPARE(changed.size(), 1);
        cache->setTerms({"bar", "foo"});
        QCOMPARE(changed.size(), 2);
    }

    void aCacheDeletedDuringARefreshIsLeftAlone() {
        store({"foo"});
        // The fetch runs on the repository's queue: on a busy machine it can end before the refresh awaits
        // it, and the refresh then completes at once. Only a refresh still waiting as the cache goes tests
        // the case, so try until one is.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto task = cache->refresh(QStringLiteral("helper launch"));
            if (task.isReady())
                continue;
            const auto refreshed = log->countContaining(QStringLiteral("Dictionary refreshed"));
            cache.reset();
            TestSupport::await(std::move(task));
            QCOMPARE(log->countContaining(QStringLiteral("Dictionary refreshed")), refreshed);
            return;
        }
        QFAIL("every refresh ended before the cache could be deleted");
    }
};

ORVO_TEST_MAIN(tst_DictionaryTermsCache)
#include "tst_DictionaryTermsCache.moc"
