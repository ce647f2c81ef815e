#include "AuthHarness.h"
#include "AuthTestPeer.h"

#include <CommonSettings/KeychainError.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

using namespace CommonAuth;
using TestSupport::await;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

namespace {

const QString refreshRoute = QStringLiteral("platform-auth/refresh");

// The helper program, over the same keychain and lock folder as the harness's main program.
QStringList helperArguments(const AuthHarness& harness, int count) {
    return {QStringLiteral("tokens"),   harness.backEnd.baseUrl().toString(),
            harness.keychain.service(), *harness.keychain.accessGroup(),
            harness.lockPath,           QString::number(count)};
}

// What the keychain holds, read as a first read of the storage reads it.
StoredToken storedOrNotFound(TokenStorage& storage) {
    const PlatformTokenReadResult result = storage.readPlatformToken();
    if (const StoredToken* token = result.token())
        return *token;
    throw CommonSettings::KeychainError::itemNotFound();
}

// The events of the journal that name a fault of the credential.
QStringList credentialFaults(AuthHarness& harness) {
    QStringList faults;
    for (const QString& name : harness.journalNames())
        if (name == QLatin1String("auth.refresh_permanent_failure") ||
            name.startsWith(QLatin1String("auth.credential_clear")))
            faults.append(name);
    return faults;
}

} // namespace

class tst_CrossProcessAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void tenConcurrentRequestsNearExpiryMakeOneRefresh() {
        AuthHarness harness(QStringLiteral("ten-across"));
        const StoredToken signedIn = harness.signIn(120);
        // The exchange is held so that all ten requests of the helper overlap it.
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        AuthTestPeer helper(helperArguments(harness, 10));
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));
        QTest::qWait(100);
        harness.backEnd.releaseHeld();

        QStringList answers;
        for (int i = 0; i < 10; ++i)
            answers.append(helper.nextLine());
        QVERIFY(helper.finished());
        answers.removeDuplicates();
        QCOMPARE(answers.size(), 1);
        QVERIFY2(answers.first().startsWith(QStringLiteral("token ")), qPrintable(answers.first()));
        const QString refreshed = answers.first().mid(6);
        QVERIFY(refreshed != signedIn.accessToken);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);

        // The main program reads what the helper stored: same credential, no refresh of its own.
        QCOMPARE(await(harness.client->getPlatformToken()), refreshed);
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 1);
        QCOMPARE(harness.storage().readPlatformToken().token()->credentialGeneration,
                 signedIn.credentialGeneration);
    }

    void aRefusedRefreshAfterTheOtherProgramRotatedEndsSignedInInBoth() {
        AuthHarness harness(QStringLiteral("race-across"));
        const StoredToken signedIn = harness.signIn(120);
        bool lossReported = false;
        harness.client->setPermanentPlatformAuthLossHandler([&](AuthLossEvidence) -> QCoro::Task<> {
            lossReported = true;
            co_return;
        });

        // The main program's exchange is held at the service...
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::hold());
        auto mainProgram = harness.client->getPlatformToken();
        QVERIFY(harness.backEnd.waitForRequests(refreshRoute, 1));
        // ...while the helper refreshes with the same refresh token and stores the new pair.
        AuthTestPeer helper(helperArguments(harness, 1));
        const QString helperAnswer = helper.nextLine();
        QVERIFY(helper.finished());
        QVERIFY2(helperAnswer.startsWith(QStringLiteral("token ")), qPrintable(helperAnswer));
        const QString helperToken = helperAnswer.mid(6);

        // The held exchange reuses the spent refresh token: the service answers 401.
        harness.backEnd.releaseHeld();
        QCOMPARE(await(std::move(mainProgram)), helperToken);
        QCOMPARE(harness.backEnd.requests(refreshRoute).size(), 2);
        QVERIFY(!lossReported);

        const auto stored = harness.storage().readPlatformToken();
        QCOMPARE(stored.token()->accessToken, helperToken);
        QCOMPARE(stored.token()->credentialGeneration, signedIn.credentialGeneration);
        QVERIFY(harness.service.isAccessTokenValid(helperToken));
        QVERIFY(harness.client->isPlatformAuthenticated());

        // Both programs wrote to the one journal.
        harness.journal.feedbackFields();
        QFile file(harness.directory + QStringLiteral("/auth-diagnostics.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray events = QJsonDocument::fromJson(file.readAll()).array();
        QStringList roles;
        QStringList states;
        for (const auto& event : events) {
            roles.append(event[QStringLiteral("processRole")].toString());
            states.append(event[QStringLiteral("tokenState")].toString());
        }
        QVERIFY(roles.contains(QStringLiteral("mac_helper")));
        QVERIFY(roles.contains(QStringLiteral("mac_main_app")));
        QVERIFY(states.contains(QStringLiteral("stale")));
    }

    // The helper signs out and in again while this program still holds the old sign-in's token: a 401 to
    // a request that carried it, or a token read ahead and due for a refresh, takes the new credential as
    // it is. No refresh is tried with the old sign-in's refresh token (which the service no longer takes),
    // the journal that feedback reports carry names no fault, and the new credential stays.
    void aSignOutAndInByTheOtherProgramIsTakenAsItIs_data() {
        QTest::addColumn<bool>("readAhead");
        QTest::addRow("a 401 to the old token") << false;
        QTest::addRow("a read made ahead of the sign-out") << true;
    }
    void aSignOutAndInByTheOtherProgramIsTakenAsItIs() {
        QFETCH(bool, readAhead);
        AuthHarness harness(QStringLiteral("again-%1").arg(readAhead));
        const StoredToken first = harness.signIn(readAhead ? 200 : 3600);
        std::atomic<int> storeReads{0};
        AuthClient client(std::make_shared<TokenStorage>(harness.keychain, harness.lockPath,
                                                         [&] {
                                                             ++storeReads;
                                                             return storedOrNotFound(harness.storage());
                                                         }),
                          PowSolver(1), harness.network, harness.journal);
        // The harness's client configured the journal; this one keeps its counting storage.
        client.setAuthenticationPolicy(AuthClient::AuthenticationPolicy::registeredOnly);
        client.configure(harness.backEnd.baseUrl());
        if (readAhead) {
            client.readPlatformTokenAhead();
            QTRY_COMPARE(storeReads.load(), 1);
        } else {
            QCOMPARE(await(client.getPlatformToken()), first.accessToken);
        }

        const auto again = harness.service.signIn(QStringLiteral("ada@example.org"), std::chrono::hours(1));
        AuthTestPeer helper(
            {QStringLiteral("sign-in-again"), harness.backEnd.baseUrl().toString(),
             harness.keychain.service(), *harness.keychain.accessGroup(), harness.lockPath,
             QString::fromUtf8(QJsonDocument(again.tokensJson()).toJson(QJsonDocument::Compact)),
             again.userId});
        QCOMPARE(helper.nextLine(), QStringLiteral("signed in again"));
        QVERIFY(helper.finished());
        const StoredToken stored = *harness.storage().readPlatformToken().token();
        QCOMPARE(stored.accessToken, again.accessToken);
        // The old sign-in ended with the sign-out: the service refuses its tokens.
        harness.backEnd.enqueue("POST", refreshRoute, StandInReply::empty(401));

        if (readAhead) {
            QCOMPARE(await(client.getPlatformToken()), again.accessToken);
        } else {
            harness.backEnd.enqueue("GET", QStringLiteral("probe"), StandInReply::empty(401));
            HTTPRequest request =
                HTTPRequest::make(harness.url(QStringLiteral("probe")), QByteArrayLiteral("GET"), 10s);
            request.setBearerToken(first.accessToken);
            QCOMPARE(await(client.retryingDataOnUnauthorized(request, harness.network)).statusCode, 401);
        }
        QCOMPARE(harness.backEnd.requestCount(refreshRoute), 0);
        QCOMPARE(credentialFaults(harness), QStringList());
        QCOMPARE(harness.journal.feedbackFields().value(QStringLiteral("auth_diagnostics_incident_kind")),
                 QString());
        const StoredToken kept = *harness.storage().readPlatformToken().token();
        QCOMPARE(kept.accessToken, again.accessToken);
        QCOMPARE(kept.credentialGeneration, stored.credentialGeneration);
    }
};

ORVO_TEST_MAIN(tst_CrossProcessAuth)
#include "tst_CrossProcessAuth.moc"
