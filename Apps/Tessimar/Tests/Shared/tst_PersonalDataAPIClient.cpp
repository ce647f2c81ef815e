#include "PersonalDataHarness.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIError.h>
#include <Shared/Services/PersonalDataSync/PersonalDataNamespaceID.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

using OrvoKeyboard::PersonalDataAPIClient;
using OrvoKeyboard::PersonalDataAPIError;
using OrvoKeyboard::PersonalDataDocument;
using OrvoKeyboard::PersonalDataListEntry;
using TestSupport::StandInReply;
using Case = PersonalDataAPIError::Case;

Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(PersonalDataAPIError)

namespace {

const QString dictionaryRoute = QStringLiteral("personal-data/dictionary");
const QString listRoute = QStringLiteral("personal-data/");

QJsonObject documentJson(const QString& etag = QStringLiteral("abc")) {
    return {{"namespace", "dictionary"},
            {"etag", etag},
            {"updated_at", "2025-03-01T09:15:42Z"},
            {"data", QJsonObject{{"added", QJsonObject{}}, {"removed", QJsonObject{}}}}};
}

// Runs a task to its end; the error it threw, or nothing.
const auto failure = [](auto task) { return TestSupport::awaitError<PersonalDataAPIError>(std::move(task)); };

CommonAuth::HTTPResponse responseWith(const QByteArray& name, const QByteArray& value) {
    return {200, {{name, value}}, {}};
}

} // namespace

class tst_PersonalDataAPIClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PersonalDataHarness> harness;
    std::unique_ptr<PersonalDataHarness::Device> device;

private Q_SLOTS:
    void init() {
        harness = std::make_unique<PersonalDataHarness>();
        device = std::make_unique<PersonalDataHarness::Device>(*harness, QStringLiteral("client"));
        device->signIn(QStringLiteral("ada@example.org"));
    }
    void cleanup() {
        device.reset();
        harness.reset();
    }

    void joinsAddressesAsText_data() {
        QTest::addColumn<QString>("base");
        QTest::addRow("a base without a trailing slash") << "http://127.0.0.1:8080/api/v1";
        QTest::addRow("a base with one trailing slash") << "http://127.0.0.1:8080/api/v1/";
        QTest::addRow("a base with three trailing slashes") << "http://127.0.0.1:8080/api/v1///";
    }
    void joinsAddressesAsText() {
        QFETCH(QString, base);
        QCOMPARE(PersonalDataAPIClient::requestURL(QUrl(base), "/")->toString(),
                 "http://127.0.0.1:8080/api/v1/personal-data/");
        QCOMPARE(PersonalDataAPIClient::requestURL(QUrl(base), "dictionary")->toString(),
                 "http://127.0.0.1:8080/api/v1/personal-data/dictionary");
    }

    void sendsTheOperationsHeaders() {
        QVERIFY(TestSupport::await(device->client->list()).isEmpty());
        QVERIFY(failure(device->client->get("dictionary")));
        TestSupport::await(device->client->put("dictionary", "{}"));
        TestSupport::await(device->client->get("dictionary", QStringLiteral("abc")));
        TestSupport::await(device->client->put(
            "dictionary", "{}",
            harness->service.document(*device->authClient->userId(), "dictionary")->etag));
        const auto requests = harness->backEnd.requests();
        QCOMPARE(requests.size(), 5);
        QCOMPARE(requests[0].path, "/api/internal/v1/personal-data/");
        for (const auto& request : requests) {
            QVERIFY(request.header("Authorization").startsWith("Bearer "));
            QCOMPARE(request.header("Accept"), "application/json");
        }
        QVERIFY(!requests[1].hasHeader("If-None-Match"));
        QVERIFY(!requests[2].hasHeader("If-Match"));
        QCOMPARE(requests[2].header("Content-Type"), "application/json");
        QCOMPARE(requests[2].body, QByteArray(R"({"data": {}})"));
        QCOMPARE(requests[2].body.size(), 12);
        QCOMPARE(requests[3].header("If-None-Match"), "\"abc\"");
        QVERIFY(requests[4].header("If-Match").startsWith('"'));
        QVERIFY(requests[4].header("If-Match").endsWith('"'));
    }

    void mapsEachStatusPerOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected"); // -1: success
        const QByteArray document = QJsonDocument(documentJson()).toJson();
        const QByteArray list = R"({"items": []})";
        QTest::addRow("a 200 list decodes") << "list" << 200 << list << -1;
        QTest::addRow("a 201 list is a server error") << "list" << 201 << list << int(Case::serverError);
        QTest::addRow("a 201 read is a server error") << "get" << 201 << document << int(Case::serverError);
        QTest::addRow("a 201 write decodes") << "put" << 201 << document << -1;
        QTest::addRow("a 304 read returns nothing") << "get" << 304 << QByteArray() << -1;
        QTest::addRow("a 304 list is a server error")
            << "list" << 304 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 304 write is a server error")
            << "put" << 304 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 404 read is not found")
            << "get" << 404 << QByteArray() << int(Case::namespaceNotFound);
        QTest::addRow("a 404 write is a server error")
            << "put" << 404 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 404 list is a server error")
            << "list" << 404 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 410 read is tombstoned")
            << "get" << 410 << QByteArray() << int(Case::namespaceTombstoned);
        QTest::addRow("a 410 write is a server error")
            << "put" << 410 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 412 write failed its precondition")
            << "put" << 412 << QByteArray() << int(Case::preconditionFailed);
        QTest::addRow("a 412 read is a server error")
            << "get" << 412 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 413 write is too large")
            << "put" << 413 << QByteArray() << int(Case::payloadTooLarge);
        QTest::addRow("a 413 read is a server error")
            << "get" << 413 << QByteArray() << int(Case::serverError);
        QTest::addRow("a 429 list is rate limited")
            << "list" << 429 << QByteArray() << int(Case::rateLimited);
        QTest::addRow("a 429 read is rate limited") << "get" << 429 << QByteArray() << int(Case::rateLimited);
        QTest::addRow("a 429 write is rate limited")
            << "put" << 429 << QByteArray() << int(Case::rateLimited);
        QTest::addRow("a 500 is a server error") << "get" << 500 << QByteArray() << int(Case::serverError);
        QTest::addRow("a body that is not JSON fails to decode")
            << "get" << 200 << QByteArray("{not json") << int(Case::decodingError);
        QTest::addRow("a list entry without deleted fails the list")
            << "list" << 200 << QByteArray(R"({"items": [{"namespace": "x"}]})") << int(Case::decodingError);
        QTest::addRow("a document without data fails")
            << "get" << 200
            << QByteArray(R"({"namespace": "d", "etag": "e", "updated_at": "2025-03-01T09:15:42Z"})")
            << int(Case::decodingError);
    }
    void mapsEachStatusPerOperation() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        const QByteArray method = operation == "put" ? "PUT" : "GET";
        harness->backEnd.enqueue(method, operation == "list" ? listRoute : dictionaryRoute,
                                 StandInReply::bytes(status, body, "application/json"));
        std::optional<PersonalDataAPIError> error;
        if (operation == "list")
            error = failure(device->client->list());
        else if (operation == "get")
            error = failure(device->client->get("dictionary"));
        else
            error = failure(device->client->put("dictionary", "{}"));
        if (expected < 0) {
            QVERIFY2(!error, error ? qPrintable(error->description()) : "");
        } else {
            QVERIFY(error);
            QCOMPARE(int(error->errorCase()), expected);
            if (error->errorCase() == Case::serverError)
                QCOMPARE(error->context().statusCode, status);
        }
    }

    void aRefusedTokenAfterItsRefreshIsNotAuthenticated() {
        harness->backEnd.enqueue("GET", listRoute, StandInReply::empty(401));
        harness->backEnd.enqueue("GET", listRoute, StandInReply::empty(401));
        QCOMPARE(failure(device->client->list())->errorCase(), Case::notAuthenticated);
    }

    void readsTheServersEtagOfAConflict_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("etag");
        QTest::addRow("a strong tag") << QByteArray("\"abc\"") << "abc";
        QTest::addRow("a weak tag") << QByteArray("W/\"abc\"") << "abc";
    }
    void readsTheServersEtagOfAConflict() {
        QFETCH(QByteArray, header);
        QFETCH(QString, etag);
        harness->backEnd.enqueue("PUT", dictionaryRoute, StandInReply::empty(412).withHeader("ETag", header));
        QCOMPARE(failure(device->client->put("dictionary", "{}"))->currentEtag(), etag);
        harness->backEnd.enqueue("PUT", dictionaryRoute, StandInReply::empty(412));
        QCOMPARE(failure(device->client->put("dictionary", "{}"))->currentEtag(), std::nullopt);
    }

    void readsRetryAfter_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<std::optional<double>>("seconds");
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
        const auto httpDate = [](const QDateTime& time) {
            return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
        };
        QTest::addRow("seconds") << QByteArray("120") << std::optional(120.0);
        QTest::addRow("seconds between spaces") << QByteArray("  120\t") << std::optional(120.0);
        QTest::addRow("a fraction") << QByteArray("1.5") << std::optional(1.5);
        QTest::addRow("a negative delay counts as none") << QByteArray("-5") << std::optional(0.0);
        QTest::addRow("an HTTP date ninety seconds ahead")
            << httpDate(now.addSecs(90)) << std::optional(90.0);
        QTest::addRow("an HTTP date in the past") << httpDate(now.addSecs(-90)) << std::optional(0.0);
        QTest::addRow("a word") << QByteArray("soon") << std::optional<double>();
        QTest::addRow("infinity") << QByteArray("inf") << std::optional<double>();
        QTest::addRow("another date form")
            << QByteArray("Sunday, 15-Jun-25 15:06:30 GMT") << std::optional<double>();
    }
    void readsRetryAfter() {
        QFETCH(QByteArray, header);
        QFETCH(std::optional<double>, seconds);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
        QCOMPARE(PersonalDataAPIClient::parseRetryAfter(responseWith("retry-after", header), now), seconds);
    }

    void carriesTheDelayAndMessageOfAFailure() {
        harness->backEnd.enqueue("GET", listRoute,
                                 StandInReply::empty(429).withHeader("Retry-After", "7200"));
        QCOMPARE(failure(device->client->list())->retryAfter(), std::optional(7200.0));
        harness->backEnd.enqueue(
            "GET", listRoute,
            StandInReply::serviceError(503, "down", "down").withHeader("Retry-After", "120"));
        const auto error = failure(device->client->list());
        QCOMPARE(error->context(), (OrvoKeyboard::PersonalDataServerErrorContext{503, "down", 120.0}));
        QCOMPARE(error->description(), "PersonalDataAPI: 503 down, retry-after=120s");
        harness->backEnd.enqueue("GET", listRoute, StandInReply::empty(503));
        QCOMPARE(failure(device->client->list())->context().message, std::optional(QString()));
    }

    void readsErrorBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addRow("the envelope's message wins over a top-level one")
            << QByteArray(R"({"error": {"message": "inner"}, "message": "outer"})")
            << std::optional<QString>("inner");
        QTest::addRow("a string error falls to the top-level message")
            << QByteArray(R"({"error": "x", "message": "outer"})") << std::optional<QString>("outer");
        QTest::addRow("an object with neither gives the whole body")
            << QByteArray(R"({"a": 1})") << std::optional<QString>(R"({"a": 1})");
        QTest::addRow("an array gives the whole body") << QByteArray("[1]") << std::optional<QString>("[1]");
        QTest::addRow("plain text gives itself")
            << QByteArray("Bad Gateway") << std::optional<QString>("Bad Gateway");
        QTest::addRow("an empty body gives the empty message") << QByteArray() << std::optional<QString>("");
        QTest::addRow("bytes that are not UTF-8 give nothing")
            << QByteArray("\xff\xfe") << std::optional<QString>();
    }
    void readsErrorBodies() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(PersonalDataAPIError::bodyMessage(body), message);
    }

    void decodesRecords() {
        harness->backEnd.enqueue(
            "GET", listRoute,
            StandInReply::json(
                200,
                QJsonObject{{"items", QJsonArray{QJsonObject{{"namespace", "dictionary"},
                                                             {"etag", QJsonValue()},
                                                             {"deleted", false},
                                                             {"extra", 1}},
                                                 QJsonObject{{"namespace", "settings"},
                                                             {"etag", "e"},
                                                             {"updated_at", "2025-03-01T10:15:42.5+01:00"},
                                                             {"last_modified_by_device_id", "d"},
                                                             {"deleted", true}}}}}));
        const auto entries = TestSupport::await(device->client->list());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].etag, std::nullopt);
        QCOMPARE(entries[0].updatedAt, std::nullopt);
        QCOMPARE(entries[1].updatedAt->toMSecsSinceEpoch(),
                 QDateTime::fromString("2025-03-01T09:15:42.500Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
        QVERIFY(entries[1].deleted);

        harness->backEnd.enqueue("GET", dictionaryRoute,
                                 StandInReply::bytes(200,
                                                     R"({"namespace": "dictionary", "etag": "e", "updated_at":
                                     "2025-03-01T09:15:42Z", "data": {"n": 7, "f": 7.5, "t": true, "z": null}})",
                                                     "application/json"));
        const auto document = TestSupport::await(device->client->get("dictionary"));
        QCOMPARE(document->data, OrvoKeyboard::JSONValue(OrvoKeyboard::JSONValue::Object{
                                     {"n", 7}, {"f", 7.5}, {"t", true}, {"z", nullptr}}));

        harness->backEnd.enqueue("GET", dictionaryRoute,
                                 StandInReply::json(200, QJsonObject{{"namespace", "d"},
                                                                     {"etag", "e"},
                                                                     {"updated_at", "2025-03-01 09:15:42Z"},
                                                                     {"data", 1}}));
        const auto error = failure(device->client->get("dictionary"));
        QCOMPARE(error->errorCase(), Case::decodingError);
        QVERIFY(error->description().endsWith("Expected date string to be ISO8601-formatted."));
    }

    void sendsNothingWithoutAToken() {
        PersonalDataHarness::Device signedOut(*harness, QStringLiteral("signedout"));
        harness->backEnd.clearRequests();
        QCOMPARE(failure(signedOut.client->list())->errorCase(), Case::notAuthenticated);
        QCOMPARE(failure(signedOut.client->put("dictionary", "{}"))->errorCase(), Case::notAuthenticated);
        QVERIFY(harness->backEnd.requests().isEmpty());
    }

    void anUnconfiguredServiceFailsBeforeAnyToken() {
        // Signed out and unconfigured: the token would fail too, so the answer shows which came first.
        PersonalDataHarness::Device unconfigured(*harness, QStringLiteral("unconfigured"), false);
        QCOMPARE(failure(unconfigured.client->list())->errorCase(), Case::notConfigured);
    }

    void describesEachError_data() {
        QTest::addColumn<PersonalDataAPIError>("error");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("key");
        const auto network = [](QNetworkReply::NetworkError code) {
            return PersonalDataAPIError::networkError(std::make_exception_ptr(CommonKit::URLError(code)));
        };
        QTest::addRow("a conflict without an etag")
            << PersonalDataAPIError::preconditionFailed(std::nullopt)
            << "PersonalDataAPI: precondition failed (412), current etag=?"
            << "sync.error.serviceUnavailable";
        QTest::addRow("rate limited for 30 seconds")
            << PersonalDataAPIError::rateLimited(30.0) << "PersonalDataAPI: rate limited, retry after 30.0s"
            << "sync.error.rateLimited";
        QTest::addRow("rate limited without a delay") << PersonalDataAPIError::rateLimited(std::nullopt)
                                                      << "PersonalDataAPI: rate limited, retry after -1.0s"
                                                      << "sync.error.rateLimited";
        QTest::addRow("a server error without a message")
            << PersonalDataAPIError::serverError({503, std::nullopt, std::nullopt}) << "PersonalDataAPI: 503 "
            << "sync.error.serviceUnavailable";
        QTest::addRow("a time-out") << network(QNetworkReply::TimeoutError)
                                    << "PersonalDataAPI: network \u2014 " +
                                           CommonKit::URLError(QNetworkReply::TimeoutError).errorDescription()
                                    << "sync.error.timeout";
        QTest::addRow("no connection")
            << network(QNetworkReply::NetworkSessionFailedError)
            << "PersonalDataAPI: network \u2014 " +
                   CommonKit::URLError(QNetworkReply::NetworkSessionFailedError).errorDescription()
            << "sync.error.offline";
        QTest::addRow("another domain's error")
            << PersonalDataAPIError::networkError(std::make_exception_ptr(CommonKit::DecodingError("x")))
            << "PersonalDataAPI: network \u2014 x"
            << "sync.error.network";
        QTest::addRow("not signed in")
            << PersonalDataAPIError::notAuthenticated() << "PersonalDataAPI: not authenticated"
            << "sync.error.notAuthenticated";
        QTest::addRow("too large") << PersonalDataAPIError::payloadTooLarge()
                                   << "PersonalDataAPI: payload too large (413)"
                                   << "sync.error.payloadTooLarge";
        QTest::addRow("no address") << PersonalDataAPIError::notConfigured()
                                    << "PersonalDataAPI: AuthClient base URL not configured"
                                    << "sync.error.serviceUnavailable";
    }
    void describesEachError() {
        QFETCH(PersonalDataAPIError, error);
        QFETCH(QString, description);
        QFETCH(QString, key);
        QCOMPARE(error.description(), description);
        QCOMPARE(error.userFacingMessageKey(), key);
        QVERIFY(!error.userFacingMessage().startsWith("sync.error."));
    }

    void knowsTheNamespaces() {
        using OrvoKeyboard::PersonalDataNamespaceID;
        QCOMPARE(OrvoKeyboard::personalDataNamespaceFromRaw("dictionary"),
                 PersonalDataNamespaceID::dictionary);
        QCOMPARE(OrvoKeyboard::personalDataNamespaceFromRaw("Dictionary"), std::nullopt);
        QCOMPARE(OrvoKeyboard::allPersonalDataNamespaces(),
                 (QList{PersonalDataNamespaceID::dictionary, PersonalDataNamespaceID::settings}));
    }
};

ORVO_TEST_MAIN(tst_PersonalDataAPIClient)
#include "tst_PersonalDataAPIClient.moc"
