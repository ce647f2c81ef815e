#include <CommonKit/ReferenceDate.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <Services/BackgroundRefinementReadyStore.h>

using namespace OrvoKeyboardHelper;
using Store = BackgroundRefinementReadyStore;

// The ready record in a real settings file of the test's own, and the message after each publication.
class tst_BackgroundRefinementReadyStore : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    int posted = 0;
    int rows = 0;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    const QUuid generation = QUuid::createUuid();

    std::unique_ptr<Store> makeStore() {
        return std::make_unique<Store>(
            defaults, [this] { ++posted; }, [this] { return now; });
    }
    TessimarCore::BackgroundRefinementIdentity
    identity(const QString& account = QStringLiteral("user-1")) const {
        return {QStringLiteral("result-1"), account, generation};
    }
    // What another reader of the file finds.
    Store::State stored() const {
        return Store(std::make_shared<CommonSettings::UserDefaults>(defaults->filePath()), {}).load();
    }

private Q_SLOTS:
    void init() {
        // A file of each test row's own.
        defaults = std::make_shared<CommonSettings::UserDefaults>(
            folder.filePath(QStringLiteral("%1.conf").arg(++rows)));
        posted = 0;
    }

    void theDigestIsTheTextsSha256() {
        QCOMPARE(Store::digest(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void publishingKeepsTheLastTwoOnePerSession() {
        const auto store = makeStore();
        store->setIdentity(QStringLiteral("user-1"), generation);
        const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), third = QUuid::createUuid();
        store->publish(QUuid::createUuid(), first, identity(), QStringLiteral("one"));
        store->publish(QUuid::createUuid(), second, identity(), QStringLiteral("two"));
        const QUuid record = QUuid::createUuid();
        now = now.addSecs(5);
        store->publish(record, second, identity(), QStringLiteral("two again"));
        QCOMPARE(stored().ready.size(), 2);
        store->publish(QUuid::createUuid(), third, identity(), QStringLiteral("three"));
        const Store::State state = stored();
        QCOMPARE(state.ready.size(), 2);
        QCOMPARE(state.ready[0].sessionID, second);
        QCOMPARE(state.ready[0].recordID, record);
        QCOMPARE(state.ready[0].digest, Store::digest(QStringLiteral("two again")));
        QCOMPARE(state.ready[0].createdAt, now);
        QCOMPARE(state.ready[1].sessionID, third);
        QCOMPARE(posted, 4);
        // Only the digest is kept, never the text.
        QVERIFY(!defaults->data(Store::storageKey)->contains("three"));
    }

    void aForeignIdentityWritesNothing_data() {
        QTest::addColumn<bool>("identitySet");
        QTest::addColumn<QString>("account");
        QTest::addRow("another account") << true << "user-2";
        QTest::addRow("no identity stored") << false << "user-1";
    }
    void aForeignIdentityWritesNothing() {
        QFETCH(bool, identitySet);
        QFETCH(QString, account);
        const auto store = makeStore();
        if (identitySet)
            store->setIdentity(QStringLiteral("user-1"), generation);
        const std::optional<QByteArray> before = defaults->data(Store::storageKey);
        store->publish(QUuid::createUuid(), QUuid::createUuid(), identity(account), QStringLiteral("text"));
        QCOMPARE(defaults->data(Store::storageKey), before);
        QCOMPARE(posted, 0);
    }

    void anotherIdentityEmptiesTheList_data() {
        QTest::addColumn<bool>("sameGeneration");
        QTest::addColumn<qsizetype>("kept");
        QTest::addRow("the stored identity keeps the list") << true << qsizetype(1);
        QTest::addRow("a new generation of the same account empties it") << false << qsizetype(0);
    }
    void anotherIdentityEmptiesTheList() {
        QFETCH(bool, sameGeneration);
        const auto store = makeStore();
        store->setIdentity(QStringLiteral("user-1"), generation);
        store->publish(QUuid::createUuid(), QUuid::createUuid(), identity(), QStringLiteral("text"));
        store->setIdentity(QStringLiteral("user-1"), sameGeneration ? generation : QUuid::createUuid());
        QTEST(stored().ready.size(), "kept");
    }

    void theStoredForm() {
        const auto store = makeStore();
        store->setIdentity(QStringLiteral("user-1"), generation);
        const QUuid record = QUuid::createUuid(), session = QUuid::createUuid();
        store->publish(record, session, identity(), QStringLiteral("text"));
        const QJsonObject object = QJsonDocument::fromJson(*defaults->data(Store::storageKey)).object();
        QCOMPARE(object.value(QStringLiteral("accountID")).toString(), QStringLiteral("user-1"));
        QCOMPARE(object.value(QStringLiteral("generation")).toString(),
                 generation.toString(QUuid::WithoutBraces).toUpper());
        const QJsonObject ready = object.value(QStringLiteral("ready")).toArray().at(0).toObject();
        QCOMPARE(ready.value(QStringLiteral("recordID")).toString(),
                 record.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(ready.value(QStringLiteral("createdAt")).toDouble(),
                 CommonKit::ReferenceDate::secondsSinceReference(now));
        QCOMPARE(
            ready.value(QStringLiteral("identity")).toObject().value(QStringLiteral("resultID")).toString(),
            QStringLiteral("result-1"));
    }

    void undecodableRecordsReadAsEmpty_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addRow("not JSON") << QByteArray("{{");
        QTest::addRow("no ready list") << QByteArray("{\"accountID\":\"user-1\"}");
        QTest::addRow("a ready entry without its digest")
            << QByteArray("{\"ready\":[{\"recordID\":\"8D2B0C4E-7F3A-4B0E-9C44-1B2E3D4F5A6B\"}]}");
    }
    void undecodableRecordsReadAsEmpty() {
        QFETCH(QByteArray, data);
        defaults->set(data, Store::storageKey);
        QCOMPARE(makeStore()->load(), Store::State{});
    }

    // A record without its identity blocks every publication until the identity is set again.
    void aRecordWithoutIdentityBlocksPublishing() {
        defaults->set(QByteArray("{\"ready\":[]}"), Store::storageKey);
        const auto store = makeStore();
        store->publish(QUuid::createUuid(), QUuid::createUuid(), identity(), QStringLiteral("text"));
        QCOMPARE(posted, 0);
        store->setIdentity(QStringLiteral("user-1"), generation);
        store->publish(QUuid::createUuid(), QUuid::createUuid(), identity(), QStringLiteral("text"));
        QCOMPARE(posted, 1);
    }
};

ORVO_TEST_MAIN(tst_BackgroundRefinementReadyStore)
#include "tst_BackgroundRefinementReadyStore.moc"
