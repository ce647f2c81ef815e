#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/AuthError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/RefineClient.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <CommonKit/UuidText.h>
#include <TestSupport/Await.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using namespace CommonAuth;
using CommonKit::URLError;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

namespace {

const QString refineRoute = QStringLiteral("llm-proxy/v1/refine");
const QString capabilitiesRoute = QStringLiteral("llm-proxy/v1/capabilities");

enum class Failure { status503, refused, transferTimeout, status429, unauthorizedOnce, invalidDetail };

StandInReply refined(const QString& text) {
    return StandInReply::json(200, QJsonObject{{QStringLiteral("refined_text"), text},
                                               {QStringLiteral("model_used"), QStringLiteral("m1")}});
}

// A service base that refines and understands the minimal response detail.
void serveRefine(StandInBackEnd& backEnd, const QString& text) {
    backEnd.setHandler("POST", refineRoute, [text](const auto&) { return refined(text); });
    backEnd.setHandler("GET", capabilitiesRoute, [](const auto&) {
        return StandInReply::json(
            200, QJsonObject{{QStringLiteral("schema"), 1},
                             {QStringLiteral("capabilities"),
                              QJsonArray{ResponseDetailCapabilityResolver::minimalCapability}}});
    });
}

DictationRefineRequest dictation(const QString& text = QStringLiteral("hello world")) {
    DictationRefineRequest request;
    request.transcription = text;
    request.mode = QStringLiteral("direct");
    request.clientVersion.reset();
    return request;
}

// What ended a refinement: the refined text, or the error's kind, status and what it wraps.
struct Outcome {
    QString text;
    std::optional<LLMProxyError::Kind> kind;
    int status = 0;
    std::optional<URLError::Code> wrapped;
};

Outcome outcomeOf(QCoro::Task<RefineResponse> task) {
    Outcome outcome;
    try {
        outcome.text = TestSupport::await(std::move(task)).refinedText;
    } catch (const LLMProxyError& error) {
        outcome.kind = error.kind();
        outcome.status = error.statusCode();
        if (error.underlying()) {
            try {
                std::rethrow_exception(error.underlying());
            } catch (const URLError& urlError) {
                outcome.wrapped = urlError.code();
            } catch (...) {
            }
        }
    }
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(std::optional<LLMProxyError::Kind>)

// One refinement against the stand-in: the accelerated base, the fall-back, the response-detail resend.
class tst_RefineClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    QStringList secrets;

    std::unique_ptr<ResponseDetailCapabilityResolver> makeResolver() {
        return std::make_unique<ResponseDetailCapabilityResolver>(
            auth->network, ResponseDetailCapabilityResolver::Options{});
    }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("refine"));
        auth->signIn(3600);
    }

    void cleanupTestCase() {
        secrets.append(auth->storage().readPlatformToken().token()->accessToken);
        QCOMPARE(log->linesHolding(secrets), QStringList());
    }

    void fallBack_data() {
        QTest::addColumn<bool>("accelerated");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("fallbackSwitch");
        QTest::addColumn<int>("primaryExchanges");
        QTest::addColumn<int>("normalExchanges");
        QTest::addColumn<int>("tokenCalls");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<LLMProxyError::Kind>>("kind");
        QTest::addColumn<int>("status");

        using K = LLMProxyError::Kind;
        const std::optional<K> none;
        const struct {
            const char* name;
            Failure failure;
        } failures[] = {{"503", Failure::status503},
                        {"refused", Failure::refused},
                        {"transfer time-out", Failure::transferTimeout},
                        {"429", Failure::status429},
                        {"401 cured by one refresh", Failure::unauthorizedOnce},
                        {"400 invalid_response_detail", Failure::invalidDetail}};
        for (const bool accelerated : {false, true}) {
            for (const auto& [name, failure] : failures) {
                for (const bool on : {true, false}) {
                    const QString row =
                        QStringLiteral("%1, %2, switch %3")
                            .arg(accelerated ? "accelerated" : "normal only", name, on ? "on" : "off");
                    // The primary base is the accelerated one when there is one.
                    const bool fallsBack = accelerated && on &&
                                           (failure == Failure::status503 || failure == Failure::refused ||
                                            failure == Failure::transferTimeout);
                    const int primaryExchanges =
                        failure == Failure::refused                                                 ? 0
                        : failure == Failure::unauthorizedOnce || failure == Failure::invalidDetail ? 2
                                                                                                    : 1;
                    const int probes = (failure == Failure::refused ? 0 : 1) + (fallsBack ? 1 : 0);
                    auto& data = QTest::newRow(qPrintable(row))
                                 << accelerated << failure << on << primaryExchanges << (fallsBack ? 1 : 0)
                                 << (fallsBack ? 2 : 1) << probes;
                    if (fallsBack || failure == Failure::unauthorizedOnce ||
                        failure == Failure::invalidDetail) {
                        data << QString(fallsBack ? "from normal" : "from primary") << none << 0;
                    } else {
                        switch (failure) {
                        case Failure::status503:
                            data << QString() << std::optional(K::serverError) << 503;
                            break;
                        case Failure::status429:
                            data << QString() << std::optional(K::rateLimited) << 0;
                            break;
                        default:
                            data << QString() << std::optional(K::networkError) << 0;
                            break;
                        }
                    }
                }
            }
        }
    }

    void fallBack() {
        QFETCH(bool, accelerated);
        QFETCH(Failure, failure);
        QFETCH(bool, fallbackSwitch);
        QFETCH(int, primaryExchanges);
        QFETCH(int, normalExchanges);
        QFETCH(int, tokenCalls);
        QFETCH(int, probes);
        QFETCH(QString, text);
        QFETCH(std::optional<LLMProxyError::Kind>, kind);
        QFETCH(int, status);

        StandInBackEnd normal;
        StandInBackEnd fast;
        TestSupport::RefusingPort refusing;
        StandInBackEnd& primary = accelerated ? fast : normal;
        serveRefine(normal, accelerated ? QStringLiteral("from normal") : QStringLiteral("from primary"));
        serveRefine(fast, QStringLiteral("from primary"));
        switch (failure) {
        case Failure::status503:
            primary.enqueue("POST", refineRoute, StandInReply::serviceError(503, "busy", "Try later"));
            break;
        case Failure::refused:
            break;
        case Failure::transferTimeout:
            primary.enqueue("POST", refineRoute, StandInReply::hold());
            break;
        case Failure::status429:
            primary.enqueue("POST", refineRoute, StandInReply::serviceError(429, "rate", "Slow down"));
            break;
        case Failure::unauthorizedOnce:
            primary.enqueue("POST", refineRoute, StandInReply::serviceError(401, "expired", "Token expired"));
            break;
        case Failure::invalidDetail:
            primary.enqueue("POST", refineRoute,
                            StandInReply::serviceError(400, "INVALID_RESPONSE_DETAIL", "unsupported detail"));
            break;
        }

        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        const QUrl primaryURL = failure == Failure::refused ? refusing.url() : primary.baseUrl();
        client.configure(accelerated ? normal.baseUrl() : primaryURL);
        if (accelerated)
            client.configureAcceleratedBaseURLProvider([primaryURL] { return std::optional(primaryURL); },
                                                       [fallbackSwitch] { return fallbackSwitch; });
        client.setRequestTimeout(400ms);
        int tokens = 0;
        QPointer<AuthClient> authClient = auth->client.get();
        client.configure([&tokens, authClient]() -> QCoro::Task<QString> {
            ++tokens;
            co_return co_await authClient->getPlatformToken();
        });
        const int refreshesBefore = auth->backEnd.requestCount(QStringLiteral("platform-auth/refresh"));

        const Outcome outcome = outcomeOf(client.refine(dictation()));
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.status, status);
        QCOMPARE(primary.requestCount(refineRoute), primaryExchanges);
        if (accelerated)
            QCOMPARE(normal.requestCount(refineRoute), normalExchanges);
        QCOMPARE(tokens, tokenCalls);
        QCOMPARE(normal.requestCount(capabilitiesRoute) +
                     (accelerated ? fast.requestCount(capabilitiesRoute) : 0),
                 probes);
        QCOMPARE(auth->backEnd.requestCount(QStringLiteral("platform-auth/refresh")) - refreshesBefore,
                 failure == Failure::unauthorizedOnce ? 1 : 0);
        if (failure == Failure::invalidDetail) {
            const auto sent = primary.requests(refineRoute);
            QCOMPARE(sent.at(0).jsonBody().value("response_detail").toString(), QStringLiteral("minimal"));
            QVERIFY(!sent.at(1).jsonBody().contains("response_detail"));
            // The rejection is remembered: the next refinement asks for no detail and sends once.
            primary.clearRequests();
            QCOMPARE(outcomeOf(client.refine(dictation())).text, QStringLiteral("from primary"));
            QCOMPARE(primary.requestCount(refineRoute), 1);
            QVERIFY(!primary.requests(refineRoute).at(0).jsonBody().contains("response_detail"));
        }
        if (failure == Failure::transferTimeout && kind)
            QCOMPARE(outcome.wrapped, std::optional(URLError::Code::timedOut));
        if (failure == Failure::refused && kind)
            QCOMPARE(outcome.wrapped, std::optional(URLError::Code::cannotConnectToHost));
    }

    void aCancelledRefinementIsNeverSentAgain_data() {
        QTest::addColumn<bool>("beforeSending");
        QTest::newRow("midway") << false;
        QTest::newRow("before sending") << true;
    }

    void aCancelledRefinementIsNeverSentAgain() {
        QFETCH(bool, beforeSending);
        StandInBackEnd normal;
        StandInBackEnd fast;
        serveRefine(normal, QStringLiteral("from normal"));
        serveRefine(fast, QStringLiteral("from fast"));
        fast.enqueue("POST", refineRoute, StandInReply::hold());
        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        client.configure(normal.baseUrl());
        client.configureAcceleratedBaseURL(fast.baseUrl());
        CountingTokens tokens;
        client.configure(tokens.provider());
        CommonKit::CancellationSource cancel;
        if (beforeSending)
            cancel.cancel();
        else
            QObject::connect(&fast, &StandInBackEnd::requestReceived, &fast, [cancel](const auto& request) {
                if (request.route == refineRoute)
                    cancel.cancel();
            });

        const Outcome outcome = outcomeOf(client.refine(dictation(), cancel.token()));
        QCOMPARE(outcome.kind, std::optional(LLMProxyError::Kind::networkError));
        QCOMPARE(outcome.wrapped, std::optional(URLError::Code::cancelled));
        QCOMPARE(fast.requestCount(refineRoute), beforeSending ? 0 : 1);
        QCOMPARE(normal.requestCount(refineRoute), 0);
        QCOMPARE(tokens.calls, 1);
    }

    // The other program refreshes the account credential while a request with the old token is out: the
    // 401 it gets is still answered by one resend with the newer token, and the credential stays.
    void aRefreshElsewhereWhileARequestIsOut() {
        StandInBackEnd normal;
        serveRefine(normal, QStringLiteral("refined"));
        QString newer;
        normal.enqueue("POST", refineRoute, StandInReply::hold());
        normal.setHandler("POST", refineRoute, [&newer](const TestSupport::RecordedRequest& request) {
            return request.bearerToken() == newer.toUtf8()
                       ? refined(QStringLiteral("refined"))
                       : StandInReply::serviceError(401, "expired", "old");
        });
        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        client.configure(normal.baseUrl());
        QPointer<AuthClient> authClient = auth->client.get();
        client.configure(
            [authClient]() -> QCoro::Task<QString> { co_return co_await authClient->getPlatformToken(); });
        auto refinement = client.refine(dictation());
        QVERIFY(normal.waitForRequests(refineRoute, 1));
        auto otherProgram = auth->makeClient(AuthClient::AuthenticationPolicy::registeredOnly);
        newer = TestSupport::await(otherProgram->refreshAfterUnauthorized());
        normal.releaseHeld(refineRoute);
        QCOMPARE(TestSupport::await(std::move(refinement)).refinedText, QStringLiteral("refined"));
        QCOMPARE(normal.requestCount(refineRoute), 2);
        QCOMPARE(normal.requests(refineRoute).at(1).bearerToken(), newer.toUtf8());
        QCOMPARE(auth->storage().readPlatformToken().token()->accessToken, newer);
    }

    void fallbackRules_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("fallsBack");
        const auto wrap = [](URLError error) {
            return std::make_exception_ptr(LLMProxyError::networkError(std::make_exception_ptr(error)));
        };
        QTest::newRow("transport error from the token step")
            << std::make_exception_ptr(URLError(QNetworkReply::HostNotFoundError)) << true;
        QTest::newRow("cancelled token step") << std::make_exception_ptr(URLError::cancelled()) << false;
        QTest::newRow("cancelled task") << std::make_exception_ptr(CommonKit::CancelledError()) << false;
        QTest::newRow("network error") << wrap(URLError(QNetworkReply::RemoteHostClosedError)) << true;
        QTest::newRow("network error, cancelled") << wrap(URLError::cancelled()) << false;
        QTest::newRow("500") << std::make_exception_ptr(LLMProxyError::serverError(500, "x")) << true;
        QTest::newRow("599") << std::make_exception_ptr(LLMProxyError::serverError(599, "x")) << true;
        QTest::newRow("499") << std::make_exception_ptr(LLMProxyError::serverError(499, "x")) << false;
        QTest::newRow("rate limited") << std::make_exception_ptr(LLMProxyError::rateLimited("x")) << false;
        QTest::newRow("unauthorized") << std::make_exception_ptr(LLMProxyError::unauthorized()) << false;
        QTest::newRow("auth error") << std::make_exception_ptr(AuthError::notLoggedIn()) << false;
    }

    void fallbackRules() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, fallsBack);
        QCOMPARE(RefineClient::shouldFallback(failure), fallsBack);
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<LLMProxyError::Kind>>("kind");
        QTest::addColumn<QString>("message");
        using K = LLMProxyError::Kind;
        QTest::newRow("404 empty") << 404 << QByteArray() << std::optional(K::serverError) << "Unknown error";
        QTest::newRow("503 envelope")
            << 503 << QByteArray(R"({"error":{"code":"c","type":"t","message":"Later"}})")
            << std::optional(K::serverError) << "Later";
        QTest::newRow("422 mentions the detail")
            << 422 << QByteArray(R"({"message":"bad INVALID_RESPONSE_DETAIL"})")
            << std::optional(K::serverError) << "invalid_response_detail";
        QTest::newRow("429 no envelope")
            << 429 << QByteArray("slow") << std::optional(K::rateLimited) << "Rate limited";
        QTest::newRow("401") << 401 << QByteArray() << std::optional(K::unauthorized) << QString();
        QTest::newRow("200 not JSON")
            << 200 << QByteArray("<html>") << std::optional(K::decodingError) << QString();
        QTest::newRow("200 without text")
            << 200 << QByteArray(R"({"model_used":"m"})") << std::optional(K::decodingError) << QString();
        QTest::newRow("200 camel case")
            << 200 << QByteArray(R"({"refinedText":"ok"})") << std::optional<K>() << QString();
    }

    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<LLMProxyError::Kind>, kind);
        QFETCH(QString, message);
        StandInBackEnd normal;
        normal.enqueue("POST", refineRoute, StandInReply::bytes(status, body, "application/json"));
        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        client.configure(normal.baseUrl());
        CountingTokens tokens;
        client.configure(tokens.provider());
        try {
            const auto response = TestSupport::await(client.refine(dictation()));
            QVERIFY(!kind);
            QCOMPARE(response.refinedText, QStringLiteral("ok"));
        } catch (const LLMProxyError& error) {
            QCOMPARE(std::optional(error.kind()), kind);
            if (!message.isEmpty())
                QCOMPARE(error.message(), message);
        }
        QCOMPARE(normal.requestCount(refineRoute), 1);
    }

    void notConfiguredAsksForNoToken() {
        auto resolver = makeResolver();
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        RefineClient client(bare, auth->network, *resolver);
        CountingTokens tokens;
        client.configure(tokens.provider());
        QCOMPARE(outcomeOf(client.refine(dictation())).kind,
                 std::optional(LLMProxyError::Kind::notConfigured));
        QCOMPARE(tokens.calls, 0);
    }

    void aFailingTokenProviderEndsItUnchanged() {
        StandInBackEnd normal;
        serveRefine(normal, "x");
        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        client.configure(normal.baseUrl());
        client.configure([]() -> QCoro::Task<QString> {
            throw AuthError::notLoggedIn();
            co_return QString();
        });
        QVERIFY_THROWS_EXCEPTION(AuthError, TestSupport::await(client.refine(dictation())));
        QCOMPARE(normal.requests().size(), 0);
    }

    void headersAndBodies() {
        StandInBackEnd normal;
        serveRefine(normal, "done");
        auto resolver = makeResolver();
        RefineClient client(*auth->client, auth->network, *resolver);
        client.configure(normal.baseUrl());
        CountingTokens tokens;
        client.configure(tokens.provider());
        secrets.append(tokens.token);

        auto request = dictation(QStringLiteral("secret transcript words"));
        secrets.append(request.transcription);
        request.clientSessionID = QUuid::createUuid();
        request.languageVariantPreferences =
            QMap<QString, QString>{{QStringLiteral("zh"), QStringLiteral("zh-Hant")}};
        TestSupport::await(client.refine(request));
        EditRefineRequest edit;
        edit.selectedText = QStringLiteral("old");
        edit.voiceInstruction = QStringLiteral("make it new");
        edit.clientVersion = QStringLiteral("1.2.3");
        TestSupport::await(client.refine(edit));

        const auto sent = normal.requests(refineRoute);
        QCOMPARE(sent.at(0).header("x-orvo-client-session-id"),
                 CommonKit::uuidText(*request.clientSessionID).toLatin1());
        QCOMPARE(sent.at(0).header("Authorization"), QByteArray("Bearer ").append(tokens.token.toUtf8()));
        QCOMPARE(sent.at(0).header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.at(0).jsonBody(),
                 QJsonObject({{"kind", "dictation"},
                              {"transcription", "secret transcript words"},
                              {"mode", "direct"},
                              {"language_variant_preferences", QJsonObject{{"zh", "zh-Hant"}}},
                              {"response_detail", "minimal"}}));
        QVERIFY(!sent.at(1).hasHeader("x-orvo-client-session-id"));
        QCOMPARE(sent.at(1).jsonBody(), QJsonObject({{"kind", "edit"},
                                                     {"selected_text", "old"},
                                                     {"voice_instruction", "make it new"},
                                                     {"client_version", "1.2.3"},
                                                     {"response_detail", "minimal"}}));
    }

    void encodeRequestBodyReplacesTheDetail() {
        const QJsonObject withDetail{{"kind", "dictation"}, {"response_detail", "diagnostic"}};
        QCOMPARE(QJsonDocument::fromJson(RefineClient::encodeRequestBody(withDetail, std::nullopt)).object(),
                 QJsonObject({{"kind", "dictation"}}));
        QCOMPARE(QJsonDocument::fromJson(
                     RefineClient::encodeRequestBody(withDetail, BackendResponseDetail::minimal))
                     .object()
                     .value("response_detail"),
                 QJsonValue("minimal"));
    }

    void responseDecoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasUsage");
        QTest::newRow("empty text, null usage")
            << QByteArray(R"({"refined_text":"","usage":null})") << true << "" << false;
        QTest::newRow("prompt tokens only")
            << QByteArray(R"({"refined_text":"a","usage":{"prompt_tokens":12}})") << true << "a" << true;
        QTest::newRow("extra members")
            << QByteArray(R"({"refined_text":"a","elapsed_ms":3})") << true << "a" << false;
        QTest::newRow("missing text") << QByteArray(R"({"model_used":"m"})") << false << "" << false;
        QTest::newRow("number text") << QByteArray(R"({"refined_text":5})") << false << "" << false;
    }

    void responseDecoding() {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(QString, text);
        QFETCH(bool, hasUsage);
        try {
            const auto response = RefineResponse::decode(body);
            QVERIFY(decodes);
            QCOMPARE(response.refinedText, text);
            QCOMPARE(response.usage.has_value(), hasUsage);
            if (hasUsage) {
                QCOMPARE(response.usage->promptTokens, std::optional<qint64>(12));
                QVERIFY(!response.usage->totalTokens);
            }
        } catch (const CommonKit::DecodingError&) {
            QVERIFY(!decodes);
        }
    }
};

ORVO_TEST_MAIN(tst_RefineClient)
#include "tst_RefineClient.moc"
