#include <CommonKit/DecodingError.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <TestSupport/TestMain.h>

#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using OrvoKeyboard::CanonicalJSON;
using OrvoKeyboard::JSONValue;
using Object = JSONValue::Object;
using Array = JSONValue::Array;

Q_DECLARE_METATYPE(JSONValue)

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The canonical text and etag of each value by the independent script beside this test.
QList<QPair<QByteArray, QString>> oracle(const QList<QByteArray>& canonicalTexts) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        qFatal("python3 is missing; scripts/setup installs it");
    QProcess process;
    process.start(python, {QStringLiteral(ORVO_SHARED_TEST_DIR "/canonical_json_oracle.py")});
    if (!process.waitForStarted())
        qFatal("the canonical JSON oracle did not start");
    for (const QByteArray& line : canonicalTexts)
        process.write(line + '\n');
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        qFatal("the oracle failed: %s", process.readAllStandardError().constData());
    QList<QPair<QByteArray, QString>> answers;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        answers.append({QByteArray::fromHex(parts.at(0)), QString::fromLatin1(parts.at(1))});
    }
    return answers;
}

class Generator {
public:
    explicit Generator(quint32 seed)
        : m_random(seed) {}

    JSONValue value(int depth) {
        const int kind = int(m_random.bounded(depth >= 3 ? 5 : 7));
        switch (kind) {
        case 0:
            return {};
        case 1:
            return m_random.bounded(2) == 0;
        case 2:
            return integer();
        case 3:
            return floatingPoint();
        case 4:
            return string();
        case 5: {
            Array array;
            for (int i = int(m_random.bounded(4)); i > 0; --i)
                array.push_back(value(depth + 1));
            return array;
        }
        default: {
            Object object;
            for (int i = int(m_random.bounded(5)); i > 0; --i)
                object.insert_or_assign(string(), value(depth + 1));
            return object;
        }
        }
    }

private:
    qint64 integer() {
        static const qint64 edges[] = {
            0, 1, -1, 42, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
        if (m_random.bounded(3) == 0)
            return edges[m_random.bounded(int(std::size(edges)))];
        return qint64(m_random.generate64());
    }

    double floatingPoint() {
        static const double edges[] = {
            0.0,    -0.0,   0.5,     100.0,   1e-7, 1e16, 1e17, 9007199254740992.0, 18446744073709551616.0,
            5e-324, 0.0001, 0.00001, 123.456, 1e22, -2.5};
        if (m_random.bounded(2) == 0)
            return edges[m_random.bounded(int(std::size(edges)))];
        for (;;) {
            const quint64 bits = m_random.generate64();
            double candidate;
            std::memcpy(&candidate, &bits, sizeof candidate);
            if (std::isfinite(candidate))
                return candidate;
        }
    }

    QString string() {
        static const char* pieces[] = {"a",
                                       "B",
                                       "b",
                                       "z",
                                       "é",
                                       "e\xCC\x81",
                                       "f",
                                       "\"",
                                       "\\",
                                       "/",
                                       "\t",
                                       "\n",
                                       "\x01",
                                       "\x1b",
                                       "\x7f",
                                       "\xE2\x80\xA8",
                                       "\xEF\xBF\xBD",
                                       "\xF0\x9F\x98\x80",
                                       "\xE4\xB8\xAD",
                                       " ",
                                       "key"};
        QString result;
        for (int i = int(m_random.bounded(5)); i > 0; --i)
            result += QString::fromUtf8(pieces[m_random.bounded(int(std::size(pieces)))]);
        return result;
    }

    QRandomGenerator m_random;
};

} // namespace

class tst_CanonicalJSON : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheCanonicalText_data() {
        QTest::addColumn<JSONValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("upper-case keys come before lower-case ones")
            << JSONValue(Object{{"b", 1}, {"B", 2}, {"a", 3}}) << QByteArray(R"({"B": 2, "a": 3, "b": 1})");
        QTest::addRow("nested values keep their kinds")
            << JSONValue(Object{{"b", Array{1, 2.5, true, nullptr}}, {"a", Object{{"z", "x"}, {"B", "y"}}}})
            << QByteArray(R"({"a": {"B": "y", "z": "x"}, "b": [1, 2.5, true, null]})");
        QTest::addRow("keys sort by their composed form and are written as stored")
            << JSONValue(Object{{text("e\xCC\x81"), 1}, {"f", 2}})
            << QByteArray("{\"f\": 2, \"e\xCC\x81\": 1}");
        QTest::addRow("ASCII sorts before other letters")
            << JSONValue(Object{{text("é"), 1}, {"z", 2}}) << QByteArray("{\"z\": 2, \"\xC3\xA9\": 1}");
        QTest::addRow("a scalar above U+FFFF sorts after U+FFFD")
            << JSONValue(Object{{text("\xF0\x9F\x98\x80"), 1}, {text("\xEF\xBF\xBD"), 2}})
            << QByteArray("{\"\xEF\xBF\xBD\": 2, \"\xF0\x9F\x98\x80\": 1}");
        QTest::addRow("only quotes, reverse solidi and control characters are escaped")
            << JSONValue(text("\"\\/\t\x01é\x1b\x7f\xE2\x80\xA8"))
            << QByteArray("\"\\\"\\\\/\\t\\u0001\xC3\xA9\\u001b\x7f\xE2\x80\xA8\"");
        QTest::addRow("an unpaired surrogate becomes U+FFFD")
            << JSONValue(QString(QChar(0xD800))) << QByteArray("\"\xEF\xBF\xBD\"");
        QTest::addRow("the integer 3 stays an integer") << JSONValue(3) << QByteArray("3");
        QTest::addRow("the floating-point 3.0 keeps its point") << JSONValue(3.0) << QByteArray("3.0");
        QTest::addRow("true is not the integer 1") << JSONValue(true) << QByteArray("true");
        QTest::addRow("the largest integer")
            << JSONValue(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
        QTest::addRow("a half") << JSONValue(0.5) << QByteArray("0.5");
        QTest::addRow("a hundred") << JSONValue(100.0) << QByteArray("100.0");
        QTest::addRow("negative zero") << JSONValue(-0.0) << QByteArray("-0.0");
        QTest::addRow("a small number takes an exponent") << JSONValue(1e-7) << QByteArray("1e-07");
        QTest::addRow("a small number with two digits") << JSONValue(0.000015) << QByteArray("1.5e-05");
        QTest::addRow("the smallest subnormal") << JSONValue(5e-324) << QByteArray("5e-324");
        QTest::addRow("a ten-thousandth stays plain") << JSONValue(0.0001) << QByteArray("0.0001");
        QTest::addRow("2^53 stays plain")
            << JSONValue(9007199254740992.0) << QByteArray("9007199254740992.0");
        QTest::addRow("1e17 takes an exponent") << JSONValue(1e17) << QByteArray("1e+17");
        QTest::addRow("2^64") << JSONValue(18446744073709551616.0) << QByteArray("1.8446744073709552e+19");
        QTest::addRow("an empty object in an array") << JSONValue(Array{Object{}}) << QByteArray("[{}]");
        QTest::addRow("a null entry keeps its key")
            << JSONValue(Object{{"k", nullptr}}) << QByteArray(R"({"k": null})");
        QTest::addRow("nothing is null") << JSONValue() << QByteArray("null");
    }
    void writesTheCanonicalText() {
        QFETCH(JSONValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(CanonicalJSON::serialize(value), expected);
        const auto answer = oracle({expected});
        QCOMPARE(answer.size(), 1);
        QCOMPARE(answer[0].first, expected);
        QCOMPARE(CanonicalJSON::etag(value), answer[0].second);
    }

    void givesTheDocumentedEtags_data() {
        QTest::addColumn<JSONValue>("value");
        QTest::addColumn<QString>("etag");
        QTest::addRow("an empty object") << JSONValue(Object{}) << "44136fa355b3678a";
        QTest::addRow("an empty dictionary set")
            << JSONValue(Object{{"removed", Object{}}, {"added", Object{}}}) << "06b9f862ad035012";
        QTest::addRow("nothing") << JSONValue() << "74234e98afe7498f";
    }
    void givesTheDocumentedEtags() {
        QFETCH(JSONValue, value);
        QFETCH(QString, etag);
        QCOMPARE(CanonicalJSON::etag(value), etag);
    }

    void agreesWithTheOracleOnGeneratedValues() {
        Generator generator(4711);
        QList<JSONValue> values;
        QList<QByteArray> texts;
        for (int i = 0; i < 400; ++i) {
            values.append(generator.value(0));
            texts.append(CanonicalJSON::serialize(values.last()));
        }
        const auto answers = oracle(texts);
        QCOMPARE(answers.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QCOMPARE(texts[i], answers[i].first);
            QCOMPARE(CanonicalJSON::etag(values[i]), answers[i].second);
            // What the reader reads back writes the same text.
            QCOMPARE(CanonicalJSON::serialize(JSONValue::parse(texts[i])), texts[i]);
        }
    }

    void refusesWhatHasNoText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("description");
        QTest::addRow("positive infinity") << QVariant(std::numeric_limits<double>::infinity())
                                           << "CanonicalJSON: non-finite number inf cannot be serialized";
        QTest::addRow("negative infinity") << QVariant(-std::numeric_limits<double>::infinity())
                                           << "CanonicalJSON: non-finite number -inf cannot be serialized";
        QTest::addRow("not a number in an array in an object")
            << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{1, std::nan("")}}})
            << "CanonicalJSON: non-finite number nan cannot be serialized";
        QTest::addRow("a date after valid entries")
            << QVariant(QVariantMap{{"a", 1}, {"z", QDateTime::currentDateTimeUtc()}})
            << "CanonicalJSON: unsupported type QDateTime";
    }
    void refusesWhatHasNoText() {
        QFETCH(QVariant, value);
        QFETCH(QString, description);
        try {
            CanonicalJSON::serialize(value);
            QFAIL("serialized");
        } catch (const CanonicalJSON::Error& error) {
            QCOMPARE(error.errorDescription(), description);
        }
        QVERIFY_THROWS_EXCEPTION(CanonicalJSON::Error, CanonicalJSON::etag(value));
    }

    void writesGeneralValuesByTheirKind() {
        const QVariantMap value{{"int", 3},
                                {"double", 3.0},
                                {"bool", true},
                                {"char", QVariant::fromValue(char(1))},
                                {"list", QStringList{"x"}},
                                {"null", QVariant()}};
        QCOMPARE(
            CanonicalJSON::serialize(QVariant(value)),
            QByteArray(R"({"bool": true, "char": 1, "double": 3.0, "int": 3, "list": ["x"], "null": null})"));
    }

    void readsNumbersByTheirForm_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<JSONValue>("expected");
        QTest::addRow("7 is an integer") << QByteArray("7") << JSONValue(7);
        QTest::addRow("7.5 is floating-point") << QByteArray("7.5") << JSONValue(7.5);
        QTest::addRow("7.0 is floating-point") << QByteArray("7.0") << JSONValue(7.0);
        QTest::addRow("2^64 is beyond the integers")
            << QByteArray("18446744073709551616") << JSONValue(18446744073709551616.0);
        QTest::addRow("true is a boolean") << QByteArray("true") << JSONValue(true);
        QTest::addRow("nested arrays and objects")
            << QByteArray(R"({"a": [1, {"b": null}], "c": "d"})")
            << JSONValue(Object{{"a", Array{1, Object{{"b", nullptr}}}}, {"c", "d"}});
    }
    void readsNumbersByTheirForm() {
        QFETCH(QByteArray, json);
        QFETCH(JSONValue, expected);
        QCOMPARE(JSONValue::parse(json), expected);
    }

    void refusesMalformedText() {
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, JSONValue::parse("{\"a\": "));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, JSONValue::parse(""));
    }
};

ORVO_TEST_MAIN(tst_CanonicalJSON)
#include "tst_CanonicalJSON.moc"
