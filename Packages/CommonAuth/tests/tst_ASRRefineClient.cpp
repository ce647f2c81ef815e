#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/ASRRefineClient.h>
#include <CommonAuth/ASRRefineRequestBody.h>
#include <CommonAuth/AuthError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <CommonKit/UuidText.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>

using namespace CommonAuth;
using CommonKit::URLError;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

namespace {

const QString route = QStringLiteral("llm-proxy/v1/asr-refine");

QJsonObject answer(const QString& refineStatus, bool withResponse) {
    QJsonObject refine{{"status", refineStatus}, {"elapsed_ms", 12.5}};
    if (withResponse)
        refine.insert("response", QJsonObject{{"refined_text", "Refined secret words."}});
    return {{"asr", QJsonObject{{"status", "completed"}, {"text", "raw secret words"}}}, {"refine", refine}};
}

ASRRefineRequest makeRequest(std::optional<QString> key = QStringLiteral("key-0123456789")) {
    ASRRefineRequest request;
    request.audioURL = QUrl(QStringLiteral("https://storage.example.org/obj/1.ogg?X-Sig=audio-signature"));
    request.durationMs = 4200;
    request.format = QStringLiteral("ogg");
    request.contentHash = QStringLiteral("abc123");
    request.asrContext = QStringLiteral("context words");
    request.refine = ASRRefineParameters{QStringLiteral("dictation"),
                                         QStringLiteral("direct"),
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt,
                                         QStringLiteral("1.0"),
                                         std::nullopt,
                                         QStringLiteral("minimal")};
    request.idempotencyKey = key;
    request.timeout = 30;
    request.clientSessionID = QUuid::createUuid();
    return request;
}

struct Failure {
    std::optional<ASRRefineError> error;
    std::optional<URLError> urlError;
};

Failure failureOf(QCoro::Task<ASRRefineResponse> task) {
    Failure failure;
    try {
        TestSupport::await(std::move(task));
    } catch (const ASRRefineError& error) {
        failure.error = error;
        if (error.kind() == ASRRefineError::Kind::proxy && error.proxyError().underlying()) {
            try {
                std::rethrow_exception(error.proxyError().underlying());
            } catch (const URLError& urlError) {
                failure.urlError = urlError;
            } catch (...) {
            }
        }
    } catch (const URLError& urlError) {
        failure.urlError = urlError;
    }
    return failure;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

// The end-to-end request: one body, one same-key repeat after a transport failure, one deadline.
class tst_ASRRefineClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    StandInBackEnd service;
    CountingTokens tokens;

    std::unique_ptr<ASRRefineClient> makeClient() {
        auto client = std::make_unique<ASRRefineClient>(*auth->client, auth->network);
        client->configure(tokens.provider());
        client->configureAcceleratedBaseURLProvider([this] { return std::optional(service.baseUrl()); });
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("asr-refine"));
    }

    void init() { service.clearRequests(); }

    void cleanupTestCase() {
        QCOMPARE(log->linesHolding({tokens.token, "key-0123456789", "raw secret words",
                                    "Refined secret words", "audio-signature", "context words"}),
                 QStringList());
    }

    void success() {
        service.enqueue("POST", route,
                        StandInReply::json(200, answer("completed", true))
                            .withHeader("X-Orvo-Idempotency-Status", "new"));
        auto client = makeClient();
        const auto request = makeRequest();
        const auto response = TestSupport::await(client->run(request));
        QCOMPARE(response.asr.text, QStringLiteral("raw secret words"));
        QCOMPARE(response.refinedText(), std::optional<QString>("Refined secret words."));
        QCOMPARE(response.refine.elapsedMs, std::optional(12.5));
        const auto sent = service.requests(route).first();
        QCOMPARE(sent.body, ASRRefineClient::encodeRequestBody(request));
        QCOMPARE(sent.header("X-Orvo-Idempotency-Key"), QByteArray("key-0123456789"));
        QCOMPARE(sent.header("x-orvo-client-session-id"),
                 CommonKit::uuidText(*request.clientSessionID).toLatin1());
        QVERIFY(log->saw("ASR_REFINE response asr=completed asrChars=16 refine=completed refineError=none "
                         "idempotency=new"));
    }

    void idempotencyKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("warnedLength");
        QTest::newRow("7") << QString(7, 'k') << QByteArray() << 7;
        QTest::newRow("8") << QString(8, 'k') << QByteArray(8, 'k') << -1;
        QTest::newRow("128") << QString(128, 'k') << QByteArray(128, 'k') << -1;
        QTest::newRow("129") << QString(129, 'k') << QByteArray() << 129;
        QTest::newRow("spaces only") << QString(12, ' ') << QByteArray() << 0;
        QTest::newRow("trimmed") << QStringLiteral("  key-0123456789\n") << QByteArray("key-0123456789")
                                 << -1;
    }

    void idempotencyKeys() {
        QFETCH(QString, key);
        QFETCH(QByteArray, sent);
        QFETCH(int, warnedLength);
        service.enqueue("POST", route, StandInReply::json(200, answer("completed", true)));
        auto client = makeClient();
        const int warningsBefore = log->count("ASR_REFINE ignoring invalid idempotency key");
        TestSupport::await(client->run(makeRequest(key)));
        const auto request = service.requests(route).first();
        QCOMPARE(request.hasHeader("X-Orvo-Idempotency-Key"), !sent.isEmpty());
        QCOMPARE(request.header("X-Orvo-Idempotency-Key"), sent);
        if (warnedLength >= 0)
            QVERIFY(log->saw(
                QStringLiteral("ASR_REFINE ignoring invalid idempotency key length=%1").arg(warnedLength)));
        else
            QCOMPARE(log->count("ASR_REFINE ignoring invalid idempotency key"), warningsBefore);
    }

    void aDroppedConnectionIsRepeatedOnceWithTheSameKey() {
        // The answer begins, then the connection drops. (Qt sends a request again by itself when a connection
        // closes before any byte of the answer, so a drop that early is not what reaches the client.)
        service.enqueue("POST", route, StandInReply::truncatedBody(200, "{\"asr\":"));
        service.enqueue("POST", route, StandInReply::json(200, answer("completed", true)));
        auto client = makeClient();
        TestSupport::await(client->run(makeRequest()));
        const auto sent = service.requests(route);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).body, sent.at(0).body);
        QCOMPARE(sent.at(1).header("X-Orvo-Idempotency-Key"), sent.at(0).header("X-Orvo-Idempotency-Key"));
        QVERIFY(log->saw("ASR_REFINE retrying same key attempt=1 reason=network_error"));
    }

    void withoutAKeyNothingIsRepeated() {
        service.enqueue("POST", route, StandInReply::truncatedBody(200, "{"));
        auto client = makeClient();
        const auto failure = failureOf(client->run(makeRequest(std::nullopt)));
        QVERIFY(failure.error);
        QCOMPARE(failure.error->stableReason(), QStringLiteral("network_error"));
        QCOMPARE(failure.urlError->code(), URLError::Code::networkConnectionLost);
        QCOMPARE(service.requestCount(route), 1);
    }

    void aServerErrorIsNeverRepeated_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fallsBack");
        QTest::newRow("500") << 500 << true;
        QTest::newRow("502") << 502 << false;
        QTest::newRow("503") << 503 << false;
    }

    void aServerErrorIsNeverRepeated() {
        QFETCH(int, status);
        QFETCH(bool, fallsBack);
        service.enqueue("POST", route, StandInReply::serviceError(status, "upstream", "Upstream failed"));
        auto client = makeClient();
        const auto failure = failureOf(client->run(makeRequest()));
        QCOMPARE(failure.error->stableReason(), QStringLiteral("server_%1").arg(status));
        QCOMPARE(failure.error->shouldFallBackToLegacy(), fallsBack);
        QCOMPARE(service.requestCount(route), 1);
    }

    void aTricklingReplyEndsAtTheDeadline() {
        // Each piece keeps Qt's inactivity limit happy; only the deadline stops it.
        service.enqueue("POST", route,
                        StandInReply::trickle(200, QByteArray(400, ' '), 1, 25ms,
                                              StandInReply::StreamEnd::complete, "application/json"));
        auto client = makeClient();
        auto request = makeRequest();
        request.timeout = 0.6;
        const auto failure = failureOf(client->run(request));
        QVERIFY(failure.error);
        QCOMPARE(failure.error->stableReason(), QStringLiteral("network_error"));
        QVERIFY(failure.urlError);
        QVERIFY(failure.urlError->isTimedOut());
        QVERIFY(!failure.urlError->isCancelled());
        // A valid key, but no time is left for a repeat.
        QCOMPARE(service.requestCount(route), 1);
    }

    void aCancelledRunIsNotRepeated() {
        service.enqueue("POST", route, StandInReply::hold());
        auto client = makeClient();
        CommonKit::CancellationSource cancel;
        QObject::connect(&service, &StandInBackEnd::requestReceived, &service,
                         [cancel](const auto&) { cancel.cancel(); });
        const auto failure = failureOf(client->run(makeRequest(), cancel.token()));
        QVERIFY(!failure.error);
        QVERIFY(failure.urlError && failure.urlError->isCancelled());
        QCOMPARE(service.requestCount(route), 1);
        service.disconnect();
        service.releaseHeld();
    }

    void aZeroTimeoutSendsNothing() {
        auto client = makeClient();
        auto request = makeRequest();
        request.timeout = 0;
        const auto failure = failureOf(client->run(request));
        QCOMPARE(failure.error->stableReason(), QStringLiteral("network_error"));
        QVERIFY(failure.urlError->isTimedOut());
        QCOMPARE(service.requestCount(route), 0);
    }

    void statusMapping_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("description");
        QTest::newRow("401") << 401 << QByteArray() << QByteArray() << "unauthorized"
                             << "Unauthorized - token expired or invalid";
        QTest::newRow("404 whatever its body")
            << 404 << QByteArray(R"({"error":{"code":"still_processing"}})") << QByteArray()
            << "unsupported_route_http_404"
            << "ASR-Refine unavailable (route_http_404)";
        QTest::newRow("405") << 405 << QByteArray() << QByteArray() << "unsupported_route_http_405"
                             << QString();
        QTest::newRow("501") << 501 << QByteArray() << QByteArray() << "unsupported_route_http_501"
                             << QString();
        QTest::newRow("429 bare with Retry-After")
            << 429 << QByteArray() << QByteArray("30") << "rate_limited"
            << "Rate limited: Rate limited (retry after 30)";
        QTest::newRow("429 bare") << 429 << QByteArray() << QByteArray() << "rate_limited"
                                  << "Rate limited: Rate limited";
        QTest::newRow("429 body retry_after")
            << 429 << QByteArray(R"({"error":{"code":"r","type":"t","message":"Slow","retry_after":7}})")
            << QByteArray("30") << "rate_limited"
            << "Rate limited: Slow (retry after 7s)";
        QTest::newRow("429 body, header")
            << 429 << QByteArray(R"({"error":{"code":"r","type":"t","message":"Slow"}})") << QByteArray("30")
            << "rate_limited"
            << "Rate limited: Slow (retry after 30)";
        QTest::newRow("409 still processing, capitals")
            << 409 << QByteArray(R"({"error":{"code":"STILL_PROCESSING","type":"t","message":"m"}})")
            << QByteArray() << "still_processing"
            << "ASR-Refine still processing";
        QTest::newRow("400 audio stage, empty code")
            << 400 << QByteArray(R"({"error":{"code":"","type":"t","message":"m","stage":"AUDIO_URL"}})")
            << QByteArray() << "unsupported_audio_ref" << QString();
        QTest::newRow("400 audio stage with code")
            << 400
            << QByteArray(R"({"error":{"code":"Fetch_Failed","type":"t","message":"m","stage":"audio_url"}})")
            << QByteArray() << "unsupported_fetch_failed" << QString();
        QTest::newRow("403 audio address refused")
            << 403 << QByteArray(R"({"error":{"code":"audio_url_not_allowed","type":"t","message":"m"}})")
            << QByteArray() << "unsupported_audio_url_not_allowed" << QString();
        QTest::newRow("400 detail")
            << 400 << QByteArray(R"({"error":{"code":"invalid_response_detail","type":"t","message":"m"}})")
            << QByteArray() << "unsupported_invalid_response_detail" << QString();
        QTest::newRow("422 other") << 422
                                   << QByteArray(R"({"error":{"code":"x","type":"t","message":"Nope"}})")
                                   << QByteArray() << "server_422"
                                   << "Server error (422): Nope";
        QTest::newRow("500 page") << 500 << QByteArray("<h1>down</h1>") << QByteArray() << "server_500"
                                  << "Server error (500): <h1>down</h1>";
    }

    void statusMapping() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, reason);
        QFETCH(QString, description);
        auto reply = StandInReply::bytes(status, body, "application/json");
        if (!retryAfter.isEmpty())
            reply = reply.withHeader("Retry-After", retryAfter);
        service.enqueue("POST", route, reply);
        auto client = makeClient();
        const auto failure = failureOf(client->run(makeRequest()));
        QVERIFY(failure.error);
        QCOMPARE(failure.error->stableReason(), reason);
        if (!description.isEmpty())
            QCOMPARE(failure.error->errorDescription(), description);
        QCOMPARE(service.requestCount(route), 1);
    }

    void successfulReplies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("hasRefinedText");
        const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        QTest::newRow("skipped without response") << json(answer("skipped", false)) << QString() << false;
        QTest::newRow("failed") << json(answer("failed", false)) << QString() << false;
        QTest::newRow("completed without response")
            << json(answer("completed", false)) << "invalid_response" << false;
        QTest::newRow("other status") << json(answer("Completed", true)) << "invalid_response" << false;
        QTest::newRow("no asr text") << QByteArray(R"({"asr":{"status":"ok"},"refine":{"status":"skipped"}})")
                                     << "decoding_error" << false;
        QTest::newRow("response as text")
            << QByteArray(
                   R"({"asr":{"status":"ok","text":"t"},"refine":{"status":"skipped","response":"x"}})")
            << QString() << false;
    }

    void successfulReplies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QFETCH(bool, hasRefinedText);
        service.enqueue("POST", route, StandInReply::bytes(200, body, "application/json"));
        auto client = makeClient();
        if (reason.isEmpty()) {
            const auto response = TestSupport::await(client->run(makeRequest()));
            QCOMPARE(response.refinedText().has_value(), hasRefinedText);
        } else {
            QCOMPARE(failureOf(client->run(makeRequest())).error->stableReason(), reason);
        }
        QCOMPARE(service.requestCount(route), 1);
    }

    void tokenFailures_data() {
        QTest::addColumn<std::exception_ptr>("thrown");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("not logged in")
            << std::make_exception_ptr(AuthError::notLoggedIn()) << "unauthorized" << false;
        QTest::newRow("auth network")
            << std::make_exception_ptr(AuthError::networkError(
                   std::make_exception_ptr(URLError(QNetworkReply::HostNotFoundError))))
            << "network_error" << false;
        QTest::newRow("auth network, cancelled") << std::make_exception_ptr(AuthError::networkError(
                                                        std::make_exception_ptr(URLError::cancelled())))
                                                 << QString() << true;
        QTest::newRow("other") << std::make_exception_ptr(std::runtime_error("boom")) << "network_error"
                               << false;
    }

    void tokenFailures() {
        QFETCH(std::exception_ptr, thrown);
        QFETCH(QString, reason);
        QFETCH(bool, cancelled);
        auto client = makeClient();
        client->configure([thrown]() -> QCoro::Task<QString> {
            std::rethrow_exception(thrown);
            co_return QString();
        });
        const auto failure = failureOf(client->run(makeRequest(std::nullopt)));
        if (cancelled) {
            QVERIFY(!failure.error);
            QVERIFY(failure.urlError->isCancelled());
        } else {
            QCOMPARE(failure.error->stableReason(), reason);
        }
        QCOMPARE(service.requestCount(route), 0);
    }

    void notConfigured() {
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        ASRRefineClient client(bare, auth->network);
        client.configure(tokens.provider());
        const int before = tokens.calls;
        QCOMPARE(failureOf(client.run(makeRequest())).error->kind(), ASRRefineError::Kind::notConfigured);
        QCOMPARE(tokens.calls, before);
    }

    void contextLimit_data() {
        QTest::addColumn<std::optional<QString>>("context");
        QTest::addColumn<bool>("within");
        QTest::newRow("absent") << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>(QString()) << true;
        QTest::newRow("8000") << std::optional(QString(8000, 'a')) << true;
        QTest::newRow("8001") << std::optional(QString(8001, 'a')) << false;
        QTest::newRow("7999 and a combining accent")
            << std::optional(QString(7999, 'a') + QString::fromUtf8("e\u0301")) << false;
        QTest::newRow("astral scalars count once")
            << std::optional(QString::fromUtf8("\U0001F600").repeated(8000)) << true;
    }

    void contextLimit() {
        QFETCH(std::optional<QString>, context);
        QFETCH(bool, within);
        QCOMPARE(ASRRefineRequest::isContextWithinLimit(context), within);
    }

    void timeouts_data() {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("seconds");
        QTest::newRow("0") << qint64(0) << 120.0;
        QTest::newRow("negative") << qint64(-5000) << 120.0;
        QTest::newRow("30.5 s") << qint64(30500) << 150.5;
        QTest::newRow("60 s") << qint64(60000) << 180.0;
        QTest::newRow("180 s") << qint64(180000) << 300.0;
        QTest::newRow("an hour") << qint64(3600000) << 300.0;
    }

    void timeouts() {
        QFETCH(qint64, durationMs);
        QFETCH(double, seconds);
        QCOMPARE(ASRRefineRequest::timeoutForDurationMs(durationMs), seconds);
    }

    void bodies() {
        auto request = makeRequest();
        QCOMPARE(
            ASRRefineClient::encodeRequestBody(request),
            QByteArray(
                R"({"asr":{"context":"context words"},"audio":{"content_hash":"abc123","duration_ms":4200,)"
                R"("format":"ogg","url":"https://storage.example.org/obj/1.ogg?X-Sig=audio-signature"},)"
                R"("options":{"skip_refine":false},"refine":{"client_version":"1.0","kind":"dictation",)"
                R"("mode":"direct","response_detail":"minimal"}})"));
        request.refine.reset();
        request.asrContext = QString();
        request.contentHash.reset();
        const QJsonObject body =
            QJsonDocument::fromJson(ASRRefineClient::encodeRequestBody(request)).object();
        QCOMPARE(body.value("options").toObject().value("skip_refine"), QJsonValue(true));
        QVERIFY(!body.contains("refine"));
        QCOMPARE(body.value("asr").toObject(), QJsonObject({{"context", ""}}));
        QCOMPARE(body.value("audio").toObject().keys(), QStringList({"duration_ms", "format", "url"}));
        request.asrContext.reset();
        QVERIFY(
            !QJsonDocument::fromJson(ASRRefineClient::encodeRequestBody(request)).object().contains("asr"));
    }
};

ORVO_TEST_MAIN(tst_ASRRefineClient)
#include "tst_ASRRefineClient.moc"
