#include "AuthHarness.h"

#include <CommonAuth/AuthError.h>
#include <CommonAuth/StaleCredentialCompletion.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

#include <atomic>

using namespace CommonAuth;
using TestSupport::await;
using TestSupport::StandInReply;

namespace {

const QString refreshRoute = QStringLiteral("platform-auth/refresh");
const QString resourceRoute = QStringLiteral("protected/resource");

AuthError::Kind authErrorKind(const std::function<void()>& action) {
    try {
        action();
    } catch (const AuthError& error) {
        return error.kind();
    }
    throw std::runtime_error("no AuthError");
}

HTTPRequest resourceRequest(const AuthHarness& harness, const QString& token) {
    HTTPRequest request =
        HTTPRequest::make(harness.url(resourceRoute), QByteArrayLiteral("GET"), std::chrono::seconds(10));
    request.setBearerToken(token);
    return request;
}

// The callers that found a refresh running and wait on it, as the client's log names them while this
// exists. A caller reads the stored credential off the main thread before it gets there, so a test whose
// refresh must have them waiting waits for them before it lets the refresh end.
class JoinedRefreshes {
public:
    JoinedRefreshes()
        : m_log(TestSupport::CapturingLog::install()) {}
    ~JoinedRefreshes() { TestSupport::CapturingLog::uninstall(); }
    JoinedRefreshes(const JoinedRefreshes&) = delete;
    JoinedRefreshes& operator=(const JoinedRefreshes&) = delete;

    bool waitFor(qsizetype callers) const {
        return QTest::qWaitFor(
            [&] {
                return m_log->count(QStringLiteral("Waiting for the platform token refresh in progress")) >=
                       callers;
            },
            30000);
    }

private:
    std::shared_ptr<TestSupport::CapturingLog> m_log;
};

} // namespace

class tst_PlatformTokens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void noCredentialMeansNotLoggedIn() {
        AuthHarness harness(QStringLiteral("none"));
        QCOMPARE(authErrorKind([&] { await(harness.client->getValidToken()); }),
                 AuthError::Kind::notLoggedIn);
        QVERIFY(harness.backEnd.requests().isEmpty());
    }

    void freshTokensAreReturnedAsTheyAre_data() {
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("301 s left") << qint64(301) << 0;
        QTest::newRow("299 s left") << qint64(299) << 1;
        QTest::newRow("expired") << qint64(-5) << 1;
    }

    void freshTokensAreReturnedAsTheyAre() {
        QFETCH(qint64, lifetime);
        QFETCH(int, refreshes);
        AuthHarness harness(QStringLiteral("fresh-%1").arg(lifetime));
        const StoredToken stored = harness.signIn(lifetime);
        // Judged at the moment of sign-in, however long storing the credential took.
        harness.client->setClock([at = stored.expiresAt.addSecs(-lifetime)] { return at; });
        const QString token = await(harness.client->getValidToken());
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), refreshes);
        QCOMPARE(token == stored.accessToken, refreshes == 0);
        const auto after = harness.storage().readPlatformToken();
        QCOMPARE(after.token()->accessToken, token);
        QCOMPARE(after.token()->credentialGeneration, stored.credentialGeneration);
    }

    void tenConcurrentRequestsNearExpiryMakeOneRefresh() {
        AuthHarness harness(QStringLiteral("ten"));
        harness.signIn(120);
        // Hold the exchange so that every caller arrives while it runs.
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        const JoinedRefreshes joined;
        std::vector<QCoro::Task<QString>> callers;
        for (int i = 0; i < 10; ++i)
            callers.push_back(harness.client->getPlatformToken());
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));
        QVERIFY(joined.waitFor(9));
        harness.backEnd.releaseHeld();
        QStringList tokens;
        for (auto& caller : callers)
            tokens.append(await(std::move(caller)));
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);
        tokens.removeDuplicates();
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens.first(), harness.storage().readPlatformToken().token()->accessToken);
        QVERIFY(harness.service.isAccessTokenValid(tokens.first()));
        QCOMPARE(harness.journalNames(), (QStringList{QStringLiteral("auth.refresh_attempted"),
                                                      QStringLiteral("auth.refresh_succeeded")}));
    }

    void unauthorizedRetry_data() {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<bool>("currentToken");
        QTest::addColumn<bool>("refreshFails");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("returnedStatus");
        QTest::newRow("401 twice: one refresh, one resend") << 401 << true << false << 2 << 1 << 401;
        QTest::newRow("401 then success") << 401 << true << false << 2 << 1 << 200;
        QTest::newRow("another token") << 401 << false << false << 1 << 0 << 401;
        QTest::newRow("refresh fails: the first reply") << 401 << true << true << 1 << 1 << 401;
        QTest::newRow("403 is not retried") << 403 << true << false << 1 << 0 << 403;
    }

    void unauthorizedRetry() {
        QFETCH(int, firstStatus);
        QFETCH(bool, currentToken);
        QFETCH(bool, refreshFails);
        QFETCH(int, sends);
        QFETCH(int, refreshes);
        QFETCH(int, returnedStatus);
        AuthHarness harness(QStringLiteral("retry-%1")
                                .arg(QTest::currentDataTag())
                                .replace(QLatin1Char(' '), QLatin1Char('-')));
        const StoredToken stored = harness.signIn(3600);
        harness.backEnd.enqueue("GET", resourceRoute, StandInReply::empty(firstStatus));
        harness.backEnd.enqueue("GET", resourceRoute, StandInReply::empty(returnedStatus));
        if (refreshFails)
            harness.backEnd.enqueue("POST", refreshRoute, StandInReply::empty(503));

        const HTTPResponse response = await(harness.client->retryingDataOnUnauthorized(
            resourceRequest(harness, currentToken ? stored.accessToken : QStringLiteral("anonymous.token.x")),
            harness.network));
        QCOMPARE(response.statusCode, returnedStatus);
        const auto sent = harness.backEnd.requests(resourceRoute);
        QCOMPARE(sent.size(), sends);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), refreshes);
        if (sends == 2) {
            const QString renewed = harness.storage().readPlatformToken().token()->accessToken;
            QVERIFY(renewed != stored.accessToken);
            QCOMPARE(sent[1].bearerToken(), renewed.toUtf8());
        }
    }

    void answersThatAreNotHttp() {
        AuthHarness harness(QStringLiteral("nothttp"));
        const StoredToken stored = harness.signIn(3600);
        // A request that reaches no HTTP service at all comes back without a status.
        HTTPRequest dataRequest = HTTPRequest::make(QUrl(QStringLiteral("data:,hello")),
                                                    QByteArrayLiteral("GET"), std::chrono::seconds(5));
        dataRequest.setBearerToken(stored.accessToken);
        try {
            await(harness.client->retryingDataOnUnauthorized(dataRequest, harness.network));
            QFAIL("answered");
        } catch (const AuthError& error) {
            QCOMPARE(error.kind(), AuthError::Kind::networkError);
        }
        // Bytes that are not HTTP, then a close: Qt reports the connection as lost, which passes unchanged.
        harness.backEnd.setHandler("GET", resourceRoute, [](const auto&) { return StandInReply::notHttp(); });
        QVERIFY_THROWS_EXCEPTION(CommonKit::URLError,
                                 await(harness.client->retryingDataOnUnauthorized(
                                     resourceRequest(harness, stored.accessToken), harness.network)));
    }

    void aRefreshAnsweredWithoutHttpIsAnInvalidResponse() {
        AuthHarness harness(QStringLiteral("refresh-nothttp"));
        const StoredToken stored = harness.signIn(60);
        // An address whose answers carry no HTTP status at all.
        harness.client->configure(QUrl(QStringLiteral("data:,x")));
        QCOMPARE(authErrorKind([&] { await(harness.client->getPlatformToken()); }),
                 AuthError::Kind::invalidResponse);
        QCOMPARE(*harness.storage().readPlatformToken().token(), stored);
        const QJsonObject failure = harness.journalEvents().last().toObject();
        QCOMPARE(failure[QStringLiteral("name")].toString(),
                 QStringLiteral("auth.refresh_transient_failure"));
        QCOMPARE(failure[QStringLiteral("reason")].toString(), QStringLiteral("invalid_response"));
    }

    void aStreamedReplyIsRetriedOnceToo() {
        AuthHarness harness(QStringLiteral("stream"));
        const StoredToken stored = harness.signIn(3600);
        harness.backEnd.enqueue("GET", resourceRoute, StandInReply::empty(401));
        harness.backEnd.enqueue("GET", resourceRoute,
                                StandInReply::bytes(200, "data: one\n\ndata: two\n\n", "text/event-stream"));
        ReplyPointer reply = await(harness.client->retryingBytesOnUnauthorized(
            resourceRequest(harness, stored.accessToken), harness.network));
        QCOMPARE(HTTPExchange::statusOf(*reply), 200);
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }));
        QCOMPARE(reply->readAll(), QByteArray("data: one\n\ndata: two\n\n"));
        QCOMPARE(harness.backEnd.requestCount(resourceRoute), 2);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);
    }

    void refreshFailures_data() {
        QTest::addColumn<int>("reply"); // 0: 500 envelope, 1: 500 empty, 2: garbage 200, 3: dropped, 4: 200
                                        // without refresh_token
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error with a message") << 0 << "server_rejection";
        QTest::newRow("server error without a body") << 1 << "server_rejection";
        QTest::newRow("garbage body") << 2 << "decoding";
        QTest::newRow("dropped connection") << 3 << "transport";
        QTest::newRow("incomplete pair") << 4 << "decoding";
    }

    void refreshFailures() {
        QFETCH(int, reply);
        QFETCH(QString, reason);
        AuthHarness harness(QStringLiteral("failure-%1").arg(reply));
        const StoredToken stored = harness.signIn(60);
        const StandInReply replies[] = {
            StandInReply::serviceError(500, QStringLiteral("INTERNAL"), QStringLiteral("busy")),
            StandInReply::empty(500),
            StandInReply::garbageBody(200),
            StandInReply::dropConnection(),
            StandInReply::json(200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")}}),
        };
        harness.backEnd.setHandler("POST", refreshRoute, [&](const auto&) { return replies[reply]; });
        try {
            await(harness.client->getPlatformToken());
            QFAIL("refreshed");
        } catch (const AuthError& error) {
            QCOMPARE(error.kind(), AuthError::Kind::serverError);
            QCOMPARE(error.statusCode(), 500);
            QCOMPARE(error.message(), reply == 0 ? QStringLiteral("busy") : QStringLiteral("Refresh failed"));
        } catch (const CommonKit::DecodingError&) {
            QCOMPARE(reason, QStringLiteral("decoding"));
        } catch (const CommonKit::URLError&) {
            QCOMPARE(reason, QStringLiteral("transport"));
        }
        // A passing failure keeps the credential.
        QCOMPARE(*harness.storage().readPlatformToken().token(), stored);
        QCOMPARE(harness.journalNames().last(), QStringLiteral("auth.refresh_transient_failure"));
    }

    void aRejectedRefreshLosesTheCredential() {
        AuthHarness harness(QStringLiteral("rejected"));
        const StoredToken stored = harness.signIn(60);
        std::optional<AuthLossEvidence> reported;
        harness.client->setPermanentPlatformAuthLossHandler([&](AuthLossEvidence evidence) -> QCoro::Task<> {
            reported = evidence;
            co_return;
        });
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        const JoinedRefreshes joined;
        auto performer = harness.client->getPlatformToken();
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));
        auto waiter = harness.client->getPlatformToken();
        QVERIFY(joined.waitFor(1));
        // The held request is answered by the route's handler on release: make it refuse the token.
        harness.backEnd.setHandler("POST", refreshRoute, [](const auto&) {
            return StandInReply::serviceError(401, QStringLiteral("UNAUTHORIZED"),
                                              QStringLiteral("Refresh token revoked"));
        });
        harness.backEnd.releaseHeld();
        for (auto* task : {&performer, &waiter}) {
            try {
                await(std::move(*task));
            } catch (const AuthError& error) {
                QCOMPARE(error.kind(), AuthError::Kind::tokenExpired);
                continue;
            }
            QFAIL("refreshed");
        }
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
        QCOMPARE(reported,
                 (AuthLossEvidence{AuthLossReason::refreshRejected401, *stored.credentialGeneration}));
        const QStringList names = harness.journalNames();
        QCOMPARE(names.mid(names.indexOf(QStringLiteral("auth.refresh_permanent_failure"))),
                 (QStringList{QStringLiteral("auth.refresh_permanent_failure"),
                              QStringLiteral("auth.credential_clear_requested"),
                              QStringLiteral("auth.credential_cleared")}));
    }

    void anExpiredRefreshTokenIsNotSent_data() {
        QTest::addColumn<bool>("handlerFails");
        QTest::newRow("handled") << false;
        // What the program does about the loss does not change what the caller learns.
        QTest::newRow("the handler fails") << true;
    }

    void anExpiredRefreshTokenIsNotSent() {
        QFETCH(bool, handlerFails);
        AuthHarness harness(QStringLiteral("expiredrefresh-%1").arg(handlerFails));
        StoredToken stored = harness.signIn(60);
        stored.refreshTokenExpiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        harness.storage().savePlatformToken(stored);
        std::optional<AuthLossEvidence> reported;
        harness.client->setPermanentPlatformAuthLossHandler([&](AuthLossEvidence evidence) -> QCoro::Task<> {
            reported = evidence;
            if (handlerFails)
                throw std::runtime_error("the handler failed");
            co_return;
        });
        QCOMPARE(authErrorKind([&] { await(harness.client->getPlatformToken()); }),
                 AuthError::Kind::tokenExpired);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 0);
        QCOMPARE(reported->reason, AuthLossReason::refreshTokenExpired);
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
    }

    void aRejectionAfterTheOtherWriterRefreshedAdoptsItsToken() {
        AuthHarness harness(QStringLiteral("adopt"));
        const StoredToken stored = harness.signIn(60);
        bool lossReported = false;
        harness.client->setPermanentPlatformAuthLossHandler([&](AuthLossEvidence) -> QCoro::Task<> {
            lossReported = true;
            co_return;
        });
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        auto caller = harness.client->getPlatformToken();
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));

        // Another writer (the other program) refreshes with the same refresh token first and stores its
        // pair; the held exchange then reuses a spent refresh token and is refused.
        const auto other = harness.makeClient(AuthClient::AuthenticationPolicy::registeredOnly);
        const QString othersToken = await(other->getPlatformToken());
        QVERIFY(othersToken != stored.accessToken);
        harness.backEnd.releaseHeld();
        QCOMPARE(await(std::move(caller)), othersToken);
        QVERIFY(!lossReported);
        QCOMPARE(harness.storage().readPlatformToken().token()->accessToken, othersToken);
        QVERIFY(harness.journalNames().contains(QStringLiteral("auth.credential_clear_rejected")));
    }

    void proactiveRefresh_data() {
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<int>("outcome");
        QTest::newRow("300 s left") << qint64(300) << int(PlatformRefreshOutcome::Kind::notNeeded);
        QTest::newRow("299 s left") << qint64(299) << int(PlatformRefreshOutcome::Kind::refreshed);
    }

    void proactiveRefresh() {
        QFETCH(qint64, lifetime);
        QFETCH(int, outcome);
        AuthHarness harness(QStringLiteral("proactive-%1").arg(lifetime));
        const QDateTime frozen = QDateTime::currentDateTimeUtc();
        harness.client->setClock([frozen] { return frozen; });
        StoredToken stored = harness.signIn(3600);
        stored.expiresAt = frozen.addSecs(lifetime);
        harness.storage().savePlatformToken(stored);
        QCOMPARE(int(await(harness.client->refreshPlatformTokenIfNeeded()).kind), outcome);
    }

    void proactiveAttemptsAreSpaced() {
        AuthHarness harness(QStringLiteral("spacing"));
        QDateTime now = QDateTime::currentDateTimeUtc();
        harness.client->setClock([&] { return now; });
        harness.signIn(60);
        QCOMPARE(await(harness.client->refreshPlatformTokenIfNeeded()).kind,
                 PlatformRefreshOutcome::Kind::refreshed);
        // Expired meanwhile, but within 300 s of the attempt: nothing is read or sent.
        now = now.addSecs(300);
        StoredToken stored = *harness.storage().readPlatformToken().token();
        stored.expiresAt = now.addSecs(-1);
        harness.storage().savePlatformToken(stored);
        QCOMPARE(await(harness.client->refreshPlatformTokenIfNeeded()).kind,
                 PlatformRefreshOutcome::Kind::notNeeded);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);
        now = now.addSecs(1);
        QCOMPARE(await(harness.client->refreshPlatformTokenIfNeeded()).kind,
                 PlatformRefreshOutcome::Kind::refreshed);
    }

    void proactiveRefreshWithoutCredential() {
        AuthHarness harness(QStringLiteral("proactive-none"));
        QCOMPARE(await(harness.client->refreshPlatformTokenIfNeeded()).kind,
                 PlatformRefreshOutcome::Kind::noTokenConfirmed);
        QCOMPARE(harness.journalNames(), QStringList{QStringLiteral("auth.token_absent")});
    }

    void periodicRefreshRunsOneTask() {
        AuthHarness harness(QStringLiteral("periodic"));
        int ticks = 0;
        const auto onTick = [&]() -> QCoro::Task<> {
            ++ticks;
            co_return;
        };
        harness.client->startPeriodicRefresh(onTick, std::chrono::milliseconds(20));
        harness.client->startPeriodicRefresh(onTick, std::chrono::milliseconds(20));
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; }));
        harness.client->stopPeriodicRefresh();
        QVERIFY(QTest::qWaitFor([&] { return !harness.client->isPeriodicRefreshRunning(); }));
        const int stopped = ticks;
        QTest::qWait(60);
        QCOMPARE(ticks, stopped);
        harness.client->stopPeriodicRefresh();
    }

    void aFailingTickDoesNotEndThePeriodicRefresh() {
        AuthHarness harness(QStringLiteral("periodic-failing"));
        int ticks = 0;
        harness.client->startPeriodicRefresh(
            [&]() -> QCoro::Task<> {
                ++ticks;
                throw std::runtime_error("the tick failed");
                co_return;
            },
            std::chrono::milliseconds(20));
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; }));
        QVERIFY(harness.client->isPeriodicRefreshRunning());
        harness.client->stopPeriodicRefresh();
    }

    void aClientDeletedDuringARefreshEndsItsCallers() {
        AuthHarness harness(QStringLiteral("deleted"));
        harness.signIn(60);
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        const JoinedRefreshes joined;
        auto performer = harness.client->getPlatformToken();
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));
        auto waiter = harness.client->getPlatformToken();
        QVERIFY(joined.waitFor(1));
        QTest::qWait(10);
        harness.client.reset();
        harness.backEnd.releaseHeld();
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, await(std::move(waiter)));
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, await(std::move(performer)));
    }

    void signInAndSignOut() {
        AuthHarness harness(QStringLiteral("inject"));
        const auto session =
            harness.service.signIn(QStringLiteral("bo@example.org"), std::chrono::seconds(3600));
        const auto tokens = TokenResponse::TokenInfo::fromJson(JsonReader(session.tokensJson()));
        QSignalSpy authenticated(harness.client.get(), &AuthClient::isAuthenticatedChanged);
        const QUuid generation = await(harness.client->injectExternalAuth(
            tokens, session.userId, QStringLiteral("fp"), AuthType::email));
        QCOMPARE(authenticated.size(), 1);
        QVERIFY(harness.client->isAuthenticated());
        QVERIFY(harness.client->isPlatformAuthenticated());
        QVERIFY(await(harness.client->isPlatformAuthenticatedOffMain()));
        QCOMPARE(harness.client->userId(), session.userId);
        QCOMPARE(harness.client->tokenScope(),
                 QStringList({QStringLiteral("asr"), QStringLiteral("llm"), QStringLiteral("sync")}));
        QCOMPARE(await(harness.client->readPlatformTokenStateOffMain()).token()->credentialGeneration,
                 generation);
        QVERIFY(harness.client->storedDeviceId());

        QVERIFY(harness.client->logoutPlatform());
        QVERIFY(!harness.client->isPlatformAuthenticated());
        QVERIFY(harness.client->isAuthenticated()); // the anonymous identity is kept
        harness.client->logout();
        harness.client->logout();
        QVERIFY(!harness.client->isAuthenticated());
        QCOMPARE(harness.journalNames(), (QStringList{QStringLiteral("auth.login_succeeded"),
                                                      QStringLiteral("auth.explicit_logout")}));
    }

    void platformAuthenticatedWhileTheRefreshTokenLives_data() {
        QTest::addColumn<qint64>("accessLeft");
        QTest::addColumn<qint64>("refreshLeft"); // 0: none
        QTest::addColumn<bool>("authenticated");
        QTest::newRow("fresh") << qint64(100) << qint64(100) << true;
        QTest::newRow("expired access, live refresh") << qint64(-10) << qint64(100) << true;
        QTest::newRow("expired access, no refresh expiry") << qint64(-10) << qint64(0) << false;
    }

    void platformAuthenticatedWhileTheRefreshTokenLives() {
        QFETCH(qint64, accessLeft);
        QFETCH(qint64, refreshLeft);
        QFETCH(bool, authenticated);
        AuthHarness harness(QStringLiteral("usable-%1-%2").arg(accessLeft).arg(refreshLeft));
        StoredToken token = platformToken(QStringLiteral("a"), QStringLiteral("r"), accessLeft);
        if (refreshLeft == 0)
            token.refreshTokenExpiresAt.reset();
        else
            token.refreshTokenExpiresAt = QDateTime::currentDateTimeUtc().addSecs(refreshLeft);
        harness.storage().savePlatformToken(token);
        QCOMPARE(harness.client->isPlatformAuthenticated(), authenticated);
    }

    void signInIdentity() {
        AuthHarness harness(QStringLiteral("identity"));
        const auto identity = harness.client->loginDeviceIdentity();
        QCOMPARE(identity.installId.size(), 36);
        QVERIFY(!identity.deviceId);
        harness.signIn(3600);
        QCOMPARE(harness.client->loginDeviceIdentity().deviceId,
                 harness.storage().readPlatformToken().token()->deviceId);
    }

    void anUnreadableKeychainMakesNoIdentity() {
        AuthHarness harness(QStringLiteral("identity-locked"));
        AuthClient client(std::make_shared<TokenStorage>(
                              harness.keychain, harness.lockPath,
                              []() -> StoredToken {
                                  throw CommonSettings::KeychainError::unexpectedStatus(
                                      CommonSettings::KeychainError::Status::interactionNotAllowed);
                              }),
                          PowSolver(1), harness.network, harness.journal);
        client.setAuthenticationPolicy(AuthClient::AuthenticationPolicy::registeredOnly);
        QCOMPARE(authErrorKind([&] { client.loginDeviceIdentity(); }), AuthError::Kind::storageError);
        QVERIFY(!harness.keychain.exists(TokenStorage::installIdKey));
        QCOMPARE(authErrorKind([&] { await(client.getPlatformToken()); }), AuthError::Kind::storageError);
    }

    void baseAddress_data() {
        QTest::addColumn<bool>("provides");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("provider without an address")
            << false << false << "https://env.example/api/internal/v1";
        QTest::newRow("provider with an address") << true << false << "https://edge.example/api/internal/v1";
        QTest::newRow("fixed address") << false << true << "https://fixed.example/v1";
        QTest::newRow("provider wins over fixed") << true << true << "https://edge.example/api/internal/v1";
    }

    void baseAddress() {
        QFETCH(bool, provides);
        QFETCH(bool, fixed);
        QFETCH(QString, expected);
        AuthHarness harness(QStringLiteral("address-%1-%2").arg(provides).arg(fixed));
        AuthClient& client = *harness.client;
        client.configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::production,
                            QUrl(QStringLiteral("https://env.example/api/internal/v1"))}});
        client.setCustomBaseURLProvider([provides]() -> std::optional<QUrl> {
            if (provides)
                return QUrl(QStringLiteral("https://edge.example/api/internal/v1"));
            return std::nullopt;
        });
        if (fixed) {
            client.configure(QUrl(QStringLiteral("https://fixed.example/v1")));
            QVERIFY(!client.environment());
        }
        QCOMPARE(client.baseURL(), QUrl(expected));
        client.configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::staging,
                            QUrl(QStringLiteral("https://env.example/api/internal/v1"))}});
        QVERIFY(!client.customBaseURL());
    }

    void registeredOnlyRemovesTheAnonymousToken() {
        AuthHarness harness(QStringLiteral("policy"), AuthClient::AuthenticationPolicy::anonymousAllowed);
        StoredToken anonymous = platformToken(QStringLiteral("an"), QStringLiteral("ar"));
        anonymous.authType = AuthType::anonymous;
        harness.storage().saveAnonymousToken(anonymous);
        harness.client->configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::production, harness.backEnd.baseUrl()}});
        QVERIFY(harness.storage().getAnonymousToken());
        harness.client->configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
            .authenticationPolicy = AuthClient::AuthenticationPolicy::registeredOnly});
        QVERIFY(!harness.storage().getAnonymousToken());
    }

    // The token of a dictation's refinement is read as its recording stops and taken when asked for.
    void aReadAheadServesTheNextAsk_data() {
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<bool>("readAheadTwice");
        QTest::addColumn<qint64>("askedAfter");
        QTest::addColumn<int>("asks");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("asked at once") << qint64(3600) << false << qint64(0) << 1 << 1 << 0;
        QTest::newRow("asked within its lifetime") << qint64(3600) << false << qint64(9) << 1 << 1 << 0;
        QTest::newRow("too old when asked") << qint64(3600) << false << qint64(10) << 1 << 2 << 0;
        QTest::newRow("the ask after reads again") << qint64(3600) << false << qint64(0) << 2 << 2 << 0;
        QTest::newRow("a young read is not repeated") << qint64(3600) << true << qint64(5) << 1 << 1 << 0;
        // Fresh when read, expiring soon when asked for: read again before the refresh (the other program
        // may have refreshed or signed in anew meanwhile), which reads the store once more.
        QTest::newRow("expiry judged when asked") << qint64(305) << false << qint64(6) << 1 << 3 << 1;
    }

    void aReadAheadServesTheNextAsk() {
        QFETCH(qint64, lifetime);
        QFETCH(bool, readAheadTwice);
        QFETCH(qint64, askedAfter);
        QFETCH(int, asks);
        QFETCH(int, reads);
        QFETCH(int, refreshes);
        AuthHarness harness(QStringLiteral("ahead-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        const StoredToken stored = harness.signIn(lifetime);
        std::atomic<int> storeReads{0};
        AuthClient client(
            std::make_shared<TokenStorage>(harness.keychain, harness.lockPath,
                                           [&] {
                                               ++storeReads;
                                               return *harness.storage().readPlatformToken().token();
                                           }),
            PowSolver(1), harness.network, harness.journal);
        client.setAuthenticationPolicy(AuthClient::AuthenticationPolicy::registeredOnly);
        client.configure(harness.backEnd.baseUrl());
        QDateTime now = stored.expiresAt.addSecs(-lifetime);
        client.setClock([&now] { return now; });

        client.readPlatformTokenAhead();
        if (readAheadTwice)
            client.readPlatformTokenAhead();
        now = now.addSecs(askedAfter);
        QString token;
        for (int ask = 0; ask < asks; ++ask)
            token = await(client.getPlatformToken());
        QCOMPARE(storeReads.load(), reads);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), refreshes);
        QCOMPARE(token, harness.storage().readPlatformToken().token()->accessToken);
    }

    // What the read found is what the ask gets: a credential gone meanwhile is still the one read.
    void aReadAheadOfNoCredentialAnswersNotLoggedIn() {
        AuthHarness harness(QStringLiteral("ahead-none"));
        harness.client->readPlatformTokenAhead();
        QCOMPARE(authErrorKind([&] { await(harness.client->getPlatformToken()); }),
                 AuthError::Kind::notLoggedIn);
    }

    // Deleted before the read it waits for answered, the client still ends its caller.
    void aClientDeletedWhileItsReadAheadIsAwaitedEndsTheCaller() {
        AuthHarness harness(QStringLiteral("ahead-deleted"));
        harness.signIn(3600);
        harness.client->readPlatformTokenAhead();
        auto caller = harness.client->getPlatformToken();
        harness.client.reset();
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, await(std::move(caller)));
    }

    void theJournalNeedsALockFileAndARole() {
        AuthHarness harness(QStringLiteral("journalcfg"));
        AuthDiagnostics journal(false);
        AuthClient client(std::make_shared<TokenStorage>(harness.keychain), PowSolver(1), harness.network,
                          journal);
        client.configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
            .keychain = harness.keychain,
            .platformCredentialLockPath = harness.lockPath});
        journal.record(AuthDiagnosticEventName::appWake);
        QVERIFY(journal.feedbackFields().isEmpty());
        QVERIFY(!QFile::exists(harness.directory + QStringLiteral("/auth-diagnostics.json")));
    }
};

ORVO_TEST_MAIN(tst_PlatformTokens)
#include "tst_PlatformTokens.moc"
