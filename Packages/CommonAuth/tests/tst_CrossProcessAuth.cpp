#include "AuthHarness.h"
#include "AuthTestPeer.h"

#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>

using namespace CommonAuth;
using TestSupport::await;
using TestSupport::StandInReply;

namespace {

const QString refreshRoute = QStringLiteral("platform-auth/refresh");

// The helper program, over the same keychain and lock folder as the harness's main program.
QStringList helperArguments(const AuthHarness& harness, int count) {
    return {QStringLiteral("tokens"),   harness.backEnd.baseUrl().toString(),
            harness.keychain.service(), *harness.keychain.accessGroup(),
            harness.lockPath,           QString::number(count)};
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
};

ORVO_TEST_MAIN(tst_CrossProcessAuth)
#include "tst_CrossProcessAuth.moc"
