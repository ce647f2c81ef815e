#include <CommonSettings/UserDefaults.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using OrvoKeyboard::DictionarySyncState;
using OrvoKeyboard::DictionarySyncStateStore;
using OrvoKeyboard::PersonalDataNamespaceID;

class tst_DictionarySyncStateStore : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<DictionarySyncStateStore> store;

    void storeRaw(const QByteArray& json) { defaults->set(QVariant(json), store->key()); }
    QJsonObject storedObject() const {
        return QJsonDocument::fromJson(defaults->object(store->key()).toByteArray()).object();
    }

private Q_SLOTS:
    void init() {
        static int round = 0;
        defaults = std::make_shared<CommonSettings::UserDefaults>(
            TestSupport::scratchPath(QStringLiteral("state-%1").arg(++round)) +
            QStringLiteral("/suite.conf"));
        store = std::make_unique<DictionarySyncStateStore>(PersonalDataNamespaceID::dictionary, defaults);
    }

    void startsNew() {
        QCOMPARE(store->key(), "OrvoKeyboard.PersonalDataSync.dictionary");
        const DictionarySyncState state = store->load();
        QCOMPARE(state, DictionarySyncState());
        QCOMPARE(state.schemaVersion, 1);
        QVERIFY(!state.isDirty);
        QVERIFY(state.tombstones.isEmpty());
    }

    void readsTheLegacyPendingDeletions_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expectedTombstone");
        QTest::addRow("only pendingDeletions")
            << QByteArray(R"({"pendingDeletions": {"foo": "legacy"}})") << "legacy";
        QTest::addRow("tombstones win over pendingDeletions")
            << QByteArray(R"({"tombstones": {"foo": "new"}, "pendingDeletions": {"foo": "legacy"}})")
            << "new";
        QTest::addRow("null tombstones read pendingDeletions")
            << QByteArray(R"({"tombstones": null, "pendingDeletions": {"foo": "legacy"}})") << "legacy";
    }
    void readsTheLegacyPendingDeletions() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expectedTombstone);
        storeRaw(stored);
        const DictionarySyncState state = store->load();
        QCOMPARE(state.tombstones.value("foo"), expectedTombstone);
        QCOMPARE(state.schemaVersion, 0);
        QVERIFY(!state.isDirty);
        QCOMPARE(state.mutationGeneration, 0);
        store->update([](DictionarySyncState& s) { s.mutationGeneration += 1; });
        const QJsonObject written = storedObject();
        QVERIFY(!written.contains("pendingDeletions"));
        QCOMPARE(written["tombstones"].toObject()["foo"].toString(), expectedTombstone);
        QCOMPARE(written["schemaVersion"].toInt(), 0);
    }

    void replacesAnUnreadableDocumentAtTheNextUpdate() {
        storeRaw(R"({"isDirty": "yes", "mutationGeneration": 9})");
        QCOMPARE(store->load(), DictionarySyncState());
        storeRaw(R"({"lastSeenBlob": "***"})");
        QCOMPARE(store->load(), DictionarySyncState());
        store->update([](DictionarySyncState& s) { s.isDirty = true; });
        DictionarySyncState expected;
        expected.isDirty = true;
        QCOMPARE(store->load(), expected);
    }

    void keepsWholeSecondsAndEveryField() {
        const QDateTime withFraction = QDateTime::fromString("2025-03-01T12:00:00.750Z", Qt::ISODateWithMs);
        const DictionarySyncState returned = store->update([&](DictionarySyncState& s) {
            s.lastSeenEtag = "44136fa355b3678a";
            s.lastSeenBlob = QByteArray("{}\x01\xff", 4);
            s.lastSyncedAt = withFraction;
            s.isDirty = true;
            s.mutationGeneration = 7;
            s.tombstones = {{"foo", "2025-03-01T12:00:00.000Z"}};
            s.belongsToUserId = "user-1";
            s.remoteUpdatedAt = withFraction;
            s.remoteLastModifiedByDeviceId = "device-1";
        });
        const DictionarySyncState loaded = store->load();
        QCOMPARE(returned.lastSyncedAt, withFraction);
        QCOMPARE(loaded.lastSyncedAt, withFraction.addMSecs(-750));
        QCOMPARE(loaded.remoteUpdatedAt, withFraction.addMSecs(-750));
        DictionarySyncState comparable = returned;
        comparable.lastSyncedAt = loaded.lastSyncedAt;
        comparable.remoteUpdatedAt = loaded.remoteUpdatedAt;
        QCOMPARE(loaded, comparable);
        QCOMPARE(storedObject()["lastSyncedAt"].toString(), "2025-03-01T12:00:00Z");
        comparable.lastSeenBlob->back() = '\xfe';
        QVERIFY(!(loaded == comparable));
    }

    void fallsBackToTheStandardDefaultsOnce() {
        const auto log = TestSupport::CapturingLog::install();
        DictionarySyncStateStore fallback(PersonalDataNamespaceID::settings, QStringLiteral("no/such suite"));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining("App Group suite 'no/such suite' unavailable; falling back"), 1);
        fallback.update([](DictionarySyncState& s) { s.isDirty = true; });
        QVERIFY(fallback.load().isDirty);
        QCOMPARE(fallback.key(), "OrvoKeyboard.PersonalDataSync.settings");
    }
};

ORVO_TEST_MAIN(tst_DictionarySyncStateStore)
#include "tst_DictionarySyncStateStore.moc"
