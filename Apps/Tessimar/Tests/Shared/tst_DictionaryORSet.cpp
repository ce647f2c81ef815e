#include <CommonKit/DecodingError.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QRandomGenerator>
#include <QTest>

using OrvoKeyboard::CanonicalJSON;
using OrvoKeyboard::DictionaryORSet;
using OrvoKeyboard::JSONValue;
using Object = JSONValue::Object;
namespace SyncTimestamp = OrvoKeyboard::SyncTimestamp;

Q_DECLARE_METATYPE(DictionaryORSet)

namespace {

const QString tenOClock = QStringLiteral("2025-03-01T10:00:00.000Z");

QString at(const QString& base, int milliseconds) {
    return SyncTimestamp::withMilliseconds(SyncTimestamp::parse(base)->addMSecs(milliseconds));
}

DictionaryORSet set(std::initializer_list<std::tuple<QString, QString, QString>> added,
                    std::initializer_list<std::pair<QString, QString>> removed = {}) {
    DictionaryORSet result;
    for (const auto& [key, term, time] : added)
        result.added.insert(key, {term, time});
    for (const auto& [key, time] : removed)
        result.removed.insert(key, time);
    return result;
}

DictionaryORSet generated(QRandomGenerator& random) {
    static const QString keys[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    DictionaryORSet result;
    for (const QString& key : keys) {
        const auto time = [&] { return at(tenOClock, int(random.bounded(4)) * 1000); };
        if (random.bounded(2) == 0)
            result.added.insert(key, {random.bounded(2) == 0 ? key : key.toUpper(), time()});
        if (random.bounded(3) == 0)
            result.removed.insert(key, time());
    }
    return result;
}

} // namespace

class tst_DictionaryORSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decidesLiveness_data() {
        QTest::addColumn<DictionaryORSet>("set");
        QTest::addColumn<bool>("live");
        QTest::addRow("an addition without a tombstone is live") << set({{"foo", "Foo", tenOClock}}) << true;
        QTest::addRow("a deletion at the same instant wins")
            << set({{"foo", "Foo", tenOClock}}, {{"foo", tenOClock}}) << false;
        QTest::addRow("a deletion a millisecond earlier loses")
            << set({{"foo", "Foo", tenOClock}}, {{"foo", at(tenOClock, -1)}}) << true;
        QTest::addRow("a deletion a millisecond later wins")
            << set({{"foo", "Foo", tenOClock}}, {{"foo", at(tenOClock, 1)}}) << false;
        QTest::addRow("a term added again after its deletion is live")
            << set({{"foo", "Foo", at(tenOClock, 300000)}}, {{"foo", tenOClock}}) << true;
        QTest::addRow("a key only deleted is never live") << set({}, {{"foo", tenOClock}}) << false;
        QTest::addRow("an unparsable tombstone keeps its key dead")
            << set({{"foo", "Foo", "2099-01-01T00:00:00.000Z"}}, {{"foo", "zzz"}}) << false;
    }
    void decidesLiveness() {
        QFETCH(DictionaryORSet, set);
        QFETCH(bool, live);
        QCOMPARE(set.liveKeys().contains(QStringLiteral("foo")), live);
    }

    void readsTheWireForm() {
        const JSONValue wire = JSONValue::parse(R"({
            "added": {"foo": {"term": "Foo", "addedAt": "2025-03-01T09:15:42Z", "extra": 1},
                      "bar": {"term": "Bar", "addedAt": "2025-03-01T10:15:42+01:00"}},
            "removed": {"baz": "2025-03-01T09:15:42Z", "qux": "zzz", "num": 5},
            "other": true})");
        const DictionaryORSet read = DictionaryORSet::fromJSONObject(wire);
        QCOMPARE(read,
                 set({{"foo", "Foo", "2025-03-01T09:15:42.000Z"}, {"bar", "Bar", "2025-03-01T09:15:42.000Z"}},
                     {{"baz", "2025-03-01T09:15:42.000Z"}, {"qux", "zzz"}}));
        // Written back, the tombstone of a term added again stays.
        QCOMPARE(DictionaryORSet::fromJSONObject(read.toJSONObject()), read);
    }

    void dropsMalformedAdditionsWithOneWarningEach_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addRow("without addedAt") << QByteArray(R"({"term": "X"})");
        QTest::addRow("with a numeric term")
            << QByteArray(R"({"term": 5, "addedAt": "2025-03-01T09:15:42Z"})");
        QTest::addRow("an empty object") << QByteArray("{}");
        QTest::addRow("a string") << QByteArray(R"("X")");
    }
    void dropsMalformedAdditionsWithOneWarningEach() {
        QFETCH(QByteArray, entry);
        const auto log = TestSupport::CapturingLog::install();
        const DictionaryORSet read = DictionaryORSet::fromJSONObject(
            JSONValue::parse(R"({"added": {"bad": )" + entry +
                             R"(, "good": {"term": "Good", "addedAt": "2025-03-01T09:15:42.000Z"}}})"));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(read.added.keys(), QStringList{"good"});
        QCOMPARE(log->count(QStringLiteral("Dropping malformed added entry")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("bad")), 0);
    }

    void readsWhatIsMissingAsEmpty() {
        QCOMPARE(DictionaryORSet::fromJSONObject(Object{}), DictionaryORSet());
        QCOMPARE(DictionaryORSet::fromJSONObject(Object{{"added", JSONValue::Array{}}, {"removed", 3}}),
                 DictionaryORSet());
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 DictionaryORSet::fromJSONObject(JSONValue::Array{}));
        QCOMPARE(CanonicalJSON::serialize(DictionaryORSet().toJSONObject()),
                 QByteArray(R"({"added": {}, "removed": {}})"));
        QCOMPARE(
            CanonicalJSON::serialize(set({{"foo", "Foo", tenOClock}}, {{"bar", tenOClock}}).toJSONObject()),
            QByteArray(R"({"added": {"foo": {"addedAt": "2025-03-01T10:00:00.000Z", "term": "Foo"}}, )"
                       R"("removed": {"bar": "2025-03-01T10:00:00.000Z"}})"));
    }

    void mergesEachKeyByTime_data() {
        QTest::addColumn<DictionaryORSet>("a");
        QTest::addColumn<DictionaryORSet>("b");
        QTest::addColumn<DictionaryORSet>("merged");
        QTest::addRow("the later spelling wins")
            << set({{"foo", "Foo", tenOClock}}) << set({{"foo", "foo", at(tenOClock, 1)}})
            << set({{"foo", "foo", at(tenOClock, 1)}});
        QTest::addRow("the first argument's spelling wins a tie")
            << set({{"foo", "Foo", tenOClock}}) << set({{"foo", "foo", tenOClock}})
            << set({{"foo", "Foo", tenOClock}});
        QTest::addRow("the later tombstone and a one-sided one are kept")
            << set({}, {{"foo", tenOClock}, {"bar", tenOClock}}) << set({}, {{"foo", at(tenOClock, 5)}})
            << set({}, {{"foo", at(tenOClock, 5)}, {"bar", tenOClock}});
        QTest::addRow("nothing is lost from either side")
            << set({{"foo", "Foo", tenOClock}})
            << set({{"bar", "Bar", tenOClock}}, {{"foo", at(tenOClock, 1)}})
            << set({{"foo", "Foo", tenOClock}, {"bar", "Bar", tenOClock}}, {{"foo", at(tenOClock, 1)}});
    }
    void mergesEachKeyByTime() {
        QFETCH(DictionaryORSet, a);
        QFETCH(DictionaryORSet, b);
        QFETCH(DictionaryORSet, merged);
        QCOMPARE(DictionaryORSet::merge(a, b), merged);
    }

    void mergeIsAJoinOverGeneratedSets() {
        QRandomGenerator random(2025);
        for (int round = 0; round < 500; ++round) {
            const DictionaryORSet a = generated(random);
            const DictionaryORSet b = generated(random);
            const DictionaryORSet c = generated(random);
            QCOMPARE(DictionaryORSet::merge(a, a), a);
            QCOMPARE(DictionaryORSet::merge(DictionaryORSet::merge(a, b), c),
                     DictionaryORSet::merge(a, DictionaryORSet::merge(b, c)));
            const DictionaryORSet ab = DictionaryORSet::merge(a, b);
            const DictionaryORSet ba = DictionaryORSet::merge(b, a);
            QCOMPARE(ab.removed, ba.removed);
            QCOMPARE(ab.liveKeys(), ba.liveKeys());
            for (auto it = ab.added.cbegin(); it != ab.added.cend(); ++it) {
                const bool spellingTie = a.added.contains(it.key()) && b.added.contains(it.key()) &&
                                         a.added[it.key()].addedAt == b.added[it.key()].addedAt;
                if (spellingTie)
                    QCOMPARE(ba.added[it.key()].addedAt, it->addedAt);
                else
                    QCOMPARE(ba.added[it.key()], *it);
            }
        }
    }

    void normalisesTimestamps_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalised");
        QTest::addRow("legacy whole seconds gain milliseconds") << "2025-03-01T09:15:42Z"
                                                                << "2025-03-01T09:15:42.000Z";
        QTest::addRow("canonical text stays") << "2025-03-01T09:15:42.123Z"
                                              << "2025-03-01T09:15:42.123Z";
        QTest::addRow("an offset becomes UTC") << "2025-03-01T10:15:42.5+01:00"
                                               << "2025-03-01T09:15:42.500Z";
        QTest::addRow("a word passes through") << "yesterday"
                                               << "yesterday";
        QTest::addRow("a space instead of T passes through") << "2025-03-01 09:15:42Z"
                                                             << "2025-03-01 09:15:42Z";
    }
    void normalisesTimestamps() {
        QFETCH(QString, input);
        QFETCH(QString, normalised);
        QCOMPARE(SyncTimestamp::normalizeISO8601(input), normalised);
    }
};

ORVO_TEST_MAIN(tst_DictionaryORSet)
#include "tst_DictionaryORSet.moc"
