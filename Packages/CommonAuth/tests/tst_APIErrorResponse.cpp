#include <CommonAuth/APIErrorResponse.h>
#include <TestSupport/TestMain.h>

using namespace CommonAuth;

class tst_APIErrorResponse : public QObject {
    Q_OBJECT

    const QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

private Q_SLOTS:
    void readsBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("message");

        const QByteArray minimal = R"({"error":{"code":"c","type":"t","message":"m"}})";
        QTest::newRow("envelope") << minimal << true << "m";
        QTest::newRow("envelope wrapped in detail")
            << QByteArray(R"({"detail":{"error":{"code":"c","type":"t","message":"m"}}})") << true << "m";
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"x":1,"error":{"code":"c","type":"t","message":"m","other":[1]}})") << true
            << "m";
        QTest::newRow("empty message stays empty")
            << QByteArray(R"({"error":{"code":"c","type":"t","message":""}})") << true << "";
        QTest::newRow("details that are not all text are dropped")
            << QByteArray(R"({"error":{"code":"c","type":"t","message":"m","details":{"n":1}}})") << true
            << "m";

        const QByteArray noType = R"({"error":{"code":"c","message":"m"}})";
        QTest::newRow("missing type") << noType << false << QString::fromUtf8(noType);
        const QByteArray nullType = R"({"error":{"code":"c","type":null,"message":"m"}})";
        QTest::newRow("null type") << nullType << false << QString::fromUtf8(nullType);
        const QByteArray numericSuggestion =
            R"({"error":{"code":"c","type":"t","message":"m","suggestion":3}})";
        QTest::newRow("suggestion not text")
            << numericSuggestion << false << QString::fromUtf8(numericSuggestion);
        const QByteArray textRetry = R"({"error":{"code":"c","type":"t","message":"m","retry_after":"30"}})";
        QTest::newRow("retry_after as text") << textRetry << false << QString::fromUtf8(textRetry);
        const QByteArray fractionalRetry =
            R"({"error":{"code":"c","type":"t","message":"m","retry_after":2.5}})";
        QTest::newRow("retry_after fractional")
            << fractionalRetry << false << QString::fromUtf8(fractionalRetry);
        QTest::newRow("detail text") << QByteArray(R"({"detail":"Not allowed"})") << false << "Not allowed";
        const QByteArray errorText = R"({"error":"boom"})";
        QTest::newRow("error as text") << errorText << false << QString::fromUtf8(errorText);
        const QByteArray detailList = R"({"detail":[{"loc":["body","email"]}]})";
        QTest::newRow("detail list") << detailList << false << QString::fromUtf8(detailList);
        QTest::newRow("empty object") << QByteArray("{}") << false << "{}";
        QTest::newRow("html page") << QByteArray("<html>502</html>") << false << "<html>502</html>";
        QTest::newRow("no body") << QByteArray() << false << "fallback";
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\xfd") << false << "fallback";
    }

    void readsBodies() {
        QFETCH(QByteArray, body);
        QFETCH(bool, parses);
        QFETCH(QString, message);
        QCOMPARE(APIErrorResponse::parse(body, m_now).has_value(), parses);
        QCOMPARE(APIErrorResponse::extractMessage(body, QStringLiteral("fallback")), message);
    }

    void readsEveryField() {
        const auto body = APIErrorResponse::parse(
            R"({"error":{"code":"too_many_requests","type":"rate_limit","message":"Slow down","suggestion":"",
                "details":{"a":"b"},"retry_after":30,"retry_at":"2025-03-01T09:00:00+01:00"}})",
            m_now);
        QVERIFY(body);
        QCOMPARE(body->suggestion, QString());
        QCOMPARE(body->details->value(QStringLiteral("a")), QStringLiteral("b"));
        QCOMPARE(body->retryAfter, 30);
        QCOMPARE(*body->retryAt, QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(body->description(),
                 QStringLiteral("[rate_limit] too_many_requests: Slow down, suggestion: , "
                                "retry_after: 30s, retry_at: 2025-03-01 08:00:00 +0000, "
                                "details: [\"a\": \"b\"]"));
    }

    void derivesRetryAt_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<qint64>("secondsFromNow"); // -1: absent
        QTest::newRow("retry_after only") << R"("retry_after":30)" << qint64(30);
        QTest::newRow("fractional retry_at falls back")
            << R"("retry_after":10,"retry_at":"2025-03-01T09:00:00.000Z")" << qint64(10);
        QTest::newRow("retry_at without zone falls back")
            << R"("retry_after":10,"retry_at":"2025-03-01T09:00:00")" << qint64(10);
        QTest::newRow("retry_at wins")
            << R"("retry_after":10,"retry_at":"2025-03-01T08:01:00Z")" << qint64(60);
        QTest::newRow("zero retry_after") << R"("retry_after":0)" << qint64(-1);
        QTest::newRow("negative retry_after") << R"("retry_after":-5)" << qint64(-1);
        QTest::newRow("nothing") << QString() << qint64(-1);
    }

    void derivesRetryAt() {
        QFETCH(QString, fields);
        QFETCH(qint64, secondsFromNow);
        QString json = QStringLiteral(R"({"error":{"code":"c","type":"t","message":"m")");
        if (!fields.isEmpty())
            json += QLatin1Char(',') + fields;
        json += QStringLiteral("}}");
        const auto body = APIErrorResponse::parse(json.toUtf8(), m_now);
        QVERIFY(body);
        if (secondsFromNow < 0)
            QVERIFY(!body->retryAt);
        else
            QCOMPARE(*body->retryAt, m_now.addSecs(secondsFromNow));
    }
};

ORVO_TEST_MAIN(tst_APIErrorResponse)
#include "tst_APIErrorResponse.moc"
