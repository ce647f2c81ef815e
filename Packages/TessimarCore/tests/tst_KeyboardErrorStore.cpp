#include <CommonKit/DecodingError.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/KeyboardErrorStore.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace TessimarCore;

namespace {

KeyboardErrorRecord record(int number) {
    KeyboardErrorRecord record;
    record.id = QUuid::createUuid();
    record.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + number, Qt::UTC);
    record.errorType = QStringLiteral("network");
    record.errorStage = QStringLiteral("transcribe");
    record.message = QStringLiteral("failure %1").arg(number);
    record.appVersion = QStringLiteral("1.2.3");
    record.tags = {{QStringLiteral("attempt"), QString::number(number)}};
    return record;
}

} // namespace

class tst_KeyboardErrorStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordWithoutOptionalFields() {
        const KeyboardErrorRecord original = record(1);
        const QJsonObject json = original.toJson();
        QVERIFY(!json.contains(QStringLiteral("errorCode")));
        QVERIFY(!json.contains(QStringLiteral("sessionId")));
        QCOMPARE(KeyboardErrorRecord::fromJson(json), original);
    }

    void recordWithEveryField() {
        KeyboardErrorRecord original = record(2);
        original.errorCode = QStringLiteral("E42");
        original.sessionId = QUuid::createUuid();
        QCOMPARE(KeyboardErrorRecord::fromJson(original.toJson()), original);
    }

    void missingTagsFails() {
        QJsonObject json = record(3).toJson();
        json.remove(QStringLiteral("tags"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, KeyboardErrorRecord::fromJson(json));
    }

    void storeKeepsTheLatestFifty() {
        const auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("group.keyboard-errors"));
        KeyboardErrorStore store(defaults);
        for (int number = 0; number < 53; ++number)
            store.add(record(number));
        const auto records = store.records();
        QCOMPARE(records.size(), KeyboardErrorStore::maxRecords);
        QCOMPARE(records.first().message, QStringLiteral("failure 3"));
        QCOMPARE(records.last().message, QStringLiteral("failure 52"));
        // Another store over the same suite (another process) reads the same records.
        QCOMPARE(
            KeyboardErrorStore(CommonSettings::UserDefaults::suite(QStringLiteral("group.keyboard-errors")))
                .records(),
            records);
        store.clear();
        QVERIFY(store.records().isEmpty());
    }

    void damagedEntriesAreSkipped() {
        const auto defaults =
            CommonSettings::UserDefaults::suite(QStringLiteral("group.keyboard-errors-damaged"));
        const QJsonArray stored{record(1).toJson(), QJsonObject{{QStringLiteral("id"), 5}},
                                record(2).toJson()};
        defaults->set(QJsonDocument(stored).toJson(), KeyboardErrorStore::userDefaultsKey);
        KeyboardErrorStore store(defaults);
        QCOMPARE(store.records().size(), 2);
        defaults->set(QByteArray("not json"), KeyboardErrorStore::userDefaultsKey);
        QVERIFY(store.records().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_KeyboardErrorStore)
#include "tst_KeyboardErrorStore.moc"
