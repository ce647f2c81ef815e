#include "AuthHarness.h"

#include <CommonAuth/AuthError.h>
#include <CommonAuth/PowSolver.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

using namespace CommonAuth;
using TestSupport::await;
using TestSupport::StandInReply;
using Policy = AuthClient::AuthenticationPolicy;

namespace {

const QString challengeRoute = QStringLiteral("anon/auth/challenge");
const QString tokenRoute = QStringLiteral("anon/auth/token");
const QString refreshRoute = QStringLiteral("anon/auth/refresh");

template <typename Action>
AuthError caughtAuthError(Action action) {
    try {
        action();
    } catch (const AuthError& error) {
        return error;
    }
    throw std::runtime_error("no AuthError");
}

StoredToken anonymousToken(qint64 secondsLeft, bool refreshUsable) {
    StoredToken token = platformToken(QStringLiteral("anon-access"), QStringLiteral("anon-refresh"),
                                      secondsLeft, std::nullopt);
    token.authType = AuthType::anonymous;
    token.deviceId = QStringLiteral("old-device");
    if (!refreshUsable)
        token.refreshTokenExpiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    return token;
}

} // namespace

class tst_AnonymousAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void registeredOnlyRefusesBeforeSending() {
        AuthHarness harness(QStringLiteral("refuse"));
        QCOMPARE(caughtAuthError([&] { await(harness.client->getAnonymousToken()); }).kind(),
                 AuthError::Kind::notLoggedIn);
        QCOMPARE(caughtAuthError([&] { await(harness.client->authenticate()); }).kind(),
                 AuthError::Kind::notLoggedIn);
        QCOMPARE(caughtAuthError([&] { await(harness.client->fetchDeviceStatus()); }).kind(),
                 AuthError::Kind::notLoggedIn);
        QVERIFY(harness.backEnd.requests().isEmpty());
    }

    void signsTheDeviceInByProofOfWork() {
        AuthHarness harness(QStringLiteral("pow"), Policy::anonymousAllowed);
        QSignalSpy authenticating(harness.client.get(), &AuthClient::isAuthenticatingChanged);
        const AuthResult result = await(harness.client->authenticate());
        QVERIFY(harness.client->isAuthenticated());
        QCOMPARE(authenticating.size(), 2);
        QVERIFY(!harness.client->isAuthenticating());
        QVERIFY(result.isNewDevice);

        const QJsonObject sent = harness.backEnd.requests(tokenRoute).first().jsonBody();
        QVERIFY(PowSolver::verify(sent[QStringLiteral("challenge")].toString(),
                                  sent[QStringLiteral("nonce")].toString(), 2));
        // The service's own name for the device type; the real system stays in the system version.
        QCOMPARE(sent[QStringLiteral("device_type")].toString(), QStringLiteral("mac"));
        QVERIFY(sent[QStringLiteral("os_version")].toString().startsWith(QStringLiteral("Linux ")));
        QCOMPARE(sent[QStringLiteral("install_id")].toString(), harness.storage().getOrCreateInstallId());
        QVERIFY(!sent.contains(QStringLiteral("device_id")));

        const auto stored = harness.storage().getAnonymousToken();
        QCOMPARE(stored->accessToken, result.accessToken);
        QCOMPARE(stored->authType, AuthType::anonymous);
        QCOMPARE(stored->scope, QStringList({QStringLiteral("asr"), QStringLiteral("llm")}));
        QCOMPARE(await(harness.client->getValidToken()), result.accessToken);
        QCOMPARE(harness.backEnd.requestCount(challengeRoute), 1);

        const DeviceStatus status = await(harness.client->fetchDeviceStatus());
        QCOMPARE(status.deviceId, result.deviceId);
        QCOMPARE(harness.client->deviceStatus(), status);
    }

    void anExpiredTokenKeepsItsDevice() {
        AuthHarness harness(QStringLiteral("expired"), Policy::anonymousAllowed);
        harness.storage().saveAnonymousToken(anonymousToken(-10, false));
        await(harness.client->getAnonymousToken());
        const QJsonObject sent = harness.backEnd.requests(tokenRoute).first().jsonBody();
        QCOMPARE(sent[QStringLiteral("device_id")].toString(), QStringLiteral("old-device"));
    }

    void storedTokens_data() {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("refreshUsable");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("challenges");
        QTest::newRow("301 s left") << qint64(301) << true << 0 << 0;
        QTest::newRow("299 s left, usable refresh") << qint64(299) << true << 1 << 0;
        QTest::newRow("299 s left, spent refresh: still valid") << qint64(299) << false << 0 << 0;
        QTest::newRow("expired, spent refresh") << qint64(-1) << false << 0 << 1;
    }

    void storedTokens() {
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, refreshUsable);
        QFETCH(int, refreshes);
        QFETCH(int, challenges);
        AuthHarness harness(QStringLiteral("stored-%1-%2").arg(secondsLeft).arg(refreshUsable),
                            Policy::anonymousAllowed);
        const StoredToken stored = anonymousToken(secondsLeft, refreshUsable);
        harness.storage().saveAnonymousToken(stored);
        // Judged at the moment the token was made, however long storing it took.
        harness.client->setClock([at = stored.expiresAt.addSecs(-secondsLeft)] { return at; });
        // The stand-in knows no refresh token of this fixture: answer the refresh here.
        harness.backEnd.enqueue(
            "POST", refreshRoute,
            StandInReply::json(200,
                               QJsonObject{{QStringLiteral("access_token"), QStringLiteral("h.e30.s")},
                                           {QStringLiteral("refresh_token"), QStringLiteral("r2")},
                                           {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                           {QStringLiteral("expires_in"), 3600},
                                           {QStringLiteral("access_token_expires_at"), 4'000'000'000LL},
                                           {QStringLiteral("refresh_token_expires_at"), 4'100'000'000LL}}));
        const QString token = await(harness.client->getAnonymousToken());
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), refreshes);
        QCOMPARE(harness.backEnd.requestCount(challengeRoute), challenges);
        if (refreshes == 1)
            QCOMPARE(token, QStringLiteral("h.e30.s"));
    }

    void aFailedRefreshFallsBackToProofOfWork() {
        AuthHarness harness(QStringLiteral("fallback"), Policy::anonymousAllowed);
        harness.storage().saveAnonymousToken(anonymousToken(-1, true));
        const QString token = await(harness.client->getAnonymousToken());
        // The stand-in refuses an unknown refresh token with 401.
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);
        QCOMPARE(harness.backEnd.requestCount(challengeRoute), 1);
        QCOMPARE(harness.storage().getAnonymousToken()->accessToken, token);
    }

    void tokenRequestFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("envelope");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("400 without body")
            << 400 << false << int(AuthError::Kind::powFailed) << "PoW verification failed";
        QTest::newRow("400 with envelope")
            << 400 << true << int(AuthError::Kind::powFailed) << "service says no";
        QTest::newRow("403 without body")
            << 403 << false << int(AuthError::Kind::deviceBlocked) << "Device blocked";
        QTest::newRow("500") << 500 << false << int(AuthError::Kind::serverError) << "Unknown";
    }

    void tokenRequestFailures() {
        QFETCH(int, status);
        QFETCH(bool, envelope);
        QFETCH(int, kind);
        QFETCH(QString, message);
        AuthHarness harness(QStringLiteral("token-%1-%2").arg(status).arg(envelope),
                            Policy::anonymousAllowed);
        harness.backEnd.enqueue("POST", tokenRoute,
                                envelope ? StandInReply::serviceError(status, QStringLiteral("X"),
                                                                      QStringLiteral("service says no"))
                                         : StandInReply::empty(status));
        const AuthError error = caughtAuthError([&] { await(harness.client->authenticate()); });
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.message(), message);
        QVERIFY(!harness.storage().getAnonymousToken());
        QVERIFY(!harness.client->isAuthenticating());
    }

    void anUnreadableChallengeIsADecodingError() {
        AuthHarness harness(QStringLiteral("challenge-garbage"), Policy::anonymousAllowed);
        harness.backEnd.enqueue("GET", challengeRoute, StandInReply::garbageBody());
        QCOMPARE(caughtAuthError([&] { await(harness.client->authenticate()); }).kind(),
                 AuthError::Kind::decodingError);
    }

    void noAddressMeansNotConfigured() {
        AuthHarness harness(QStringLiteral("noaddress"), Policy::anonymousAllowed);
        AuthClient client(harness.client->tokenStorage(), PowSolver(1), harness.network, harness.journal);
        QSignalSpy authenticating(&client, &AuthClient::isAuthenticatingChanged);
        QCOMPARE(caughtAuthError([&] { await(client.authenticate()); }).kind(),
                 AuthError::Kind::notConfigured);
        QCOMPARE(authenticating.size(), 0);
    }

    void aPolicyChangeMidwayStoresNothing() {
        AuthHarness harness(QStringLiteral("policy-change"), Policy::anonymousAllowed);
        harness.backEnd.enqueue("GET", challengeRoute, StandInReply::hold());
        auto authenticating = harness.client->authenticate();
        QVERIFY(harness.backEnd.waitForRequests(challengeRoute, 1));
        harness.client->setAuthenticationPolicy(Policy::registeredOnly);
        harness.backEnd.releaseHeld();
        try {
            await(std::move(authenticating));
            QFAIL("authenticated");
        } catch (const AuthError& error) {
            QCOMPARE(error.kind(), AuthError::Kind::notLoggedIn);
        }
        QCOMPARE(harness.backEnd.requestCount(tokenRoute), 0);
        QVERIFY(!harness.storage().getAnonymousToken());
    }

    void refreshWithoutAnyTokenAuthenticates() {
        AuthHarness harness(QStringLiteral("refresh-none"), Policy::anonymousAllowed);
        await(harness.client->refreshToken());
        QVERIFY(harness.client->isAuthenticated());
        QVERIFY(harness.storage().getAnonymousToken());
    }

    void aBlockedDeviceIsReportedWithTheServiceMessage() {
        AuthHarness harness(QStringLiteral("blocked"), Policy::anonymousAllowed);
        await(harness.client->authenticate());
        harness.backEnd.enqueue(
            "GET", QStringLiteral("anon/auth/status"),
            StandInReply::serviceError(403, QStringLiteral("BLOCKED"), QStringLiteral("abuse")));
        const AuthError error = caughtAuthError([&] { await(harness.client->fetchDeviceStatus()); });
        QCOMPARE(error.kind(), AuthError::Kind::deviceBlocked);
        QCOMPARE(error.message(), QStringLiteral("abuse"));
    }
};

ORVO_TEST_MAIN(tst_AnonymousAuth)
#include "tst_AnonymousAuth.moc"
