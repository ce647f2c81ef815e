#include "AuthHarness.h"

#include <CommonAuth/AccountClient.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

#include <atomic>
#include <memory>

using namespace CommonAuth;
using TestSupport::await;
using TestSupport::StandInReply;
using Kind = AccountError::Kind;
using Rejection = EmailVerificationRejection;

namespace {

const QString sendCodeRoute = QStringLiteral("platform-auth/email/send-code");
const QString loginRoute = QStringLiteral("platform-auth/email/login");
const QString deleteRoute = QStringLiteral("platform-auth/delete-account");
const QString email = QStringLiteral("ada@example.org");

template <typename Action>
AccountError caughtAccountError(Action action) {
    try {
        action();
    } catch (const AccountError& error) {
        return error;
    }
    throw std::runtime_error("no AccountError");
}

QByteArray rejectionBody(const QString& reason, const QString& action, int attempts, const QString& message) {
    return QStringLiteral(R"({"error":{"code":"INVALID_VERIFICATION_CODE","type":"t","message":"%4",
        "details":{"reason":"%1","action":"%2","attempts_remaining":%3}}})")
        .arg(reason, action)
        .arg(attempts)
        .arg(message)
        .toUtf8();
}

// The credential lock becomes unreachable: the local credential can be neither written nor removed.
void makeTheCredentialLockUnreachable(AuthHarness& harness) {
    harness.client->configure(AuthClient::Configuration{
        .environment = {AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
        .keychain = harness.keychain,
        .platformCredentialLockPath =
            harness.directory + QStringLiteral("/missing/platform-credential.lock")});
}

// A program's account state over the harness's authentication.
struct Account {
    AuthHarness& harness;
    AccountClient client;

    explicit Account(AuthHarness& harness)
        : harness(harness)
        , client(*harness.client, harness.network) {
        client.configure(harness.keychain);
        client.configureDefaults(CommonSettings::UserDefaults::suite(
            QStringLiteral("shared-") + QFileInfo(harness.directory).fileName()));
    }

    std::optional<AccountLoginReceipt> signIn() {
        await(client.sendCode(email));
        return await(client.login(email, QStringLiteral("123456")));
    }
};

} // namespace

class tst_AccountClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void replyErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("validatesEmail");
        QTest::addColumn<int>("kind"); // -1: no error
        QTest::addColumn<QString>("detail");

        const auto envelope = [](const QString& code, const QString& message, const QString& extra = {}) {
            return QStringLiteral(R"({"error":{"code":"%1","type":"t","message":"%2"%3}})")
                .arg(code, message, extra)
                .toUtf8();
        };
        const QByteArray emailFailure =
            R"({"error":{"code":"VALIDATION_ERROR","type":"t","message":"m","details":{"fields":[{"field":"body.email"}]}}})";

        QTest::newRow("2xx") << 204 << QByteArray() << true << -1 << "";
        QTest::newRow("429 with retry_after") << 429
                                              << envelope(QStringLiteral("RATE"), QStringLiteral("slow"),
                                                          QStringLiteral(R"(,"retry_after":42)"))
                                              << true << int(Kind::tooManyAttempts) << "42";
        QTest::newRow("429 empty") << 429 << QByteArray() << true << int(Kind::tooManyAttempts) << "60";
        QTest::newRow("422 e-mail on sign-in")
            << 422 << emailFailure << true << int(Kind::invalidEmail) << "";
        QTest::newRow("422 e-mail on deletion")
            << 422 << emailFailure << false << int(Kind::serverError) << "422";
        QTest::newRow("rejection invalid/retry") << 400 << rejectionBody("invalid", "retry", 3, "x") << true
                                                 << int(Kind::verificationRejected) << "invalid retry 3";
        QTest::newRow("rejection verification_failed/retry")
            << 400 << rejectionBody("verification_failed", "retry", 2, "x") << true
            << int(Kind::verificationRejected) << "verification_failed retry 2";
        QTest::newRow("rejection expired_or_missing/request_new_code")
            << 400 << rejectionBody("expired_or_missing", "request_new_code", 0, "x") << true
            << int(Kind::verificationRejected) << "expired_or_missing request_new_code 0";
        QTest::newRow("rejection attempts_exhausted/request_new_code")
            << 400 << rejectionBody("attempts_exhausted", "request_new_code", 0, "x") << true
            << int(Kind::verificationRejected) << "attempts_exhausted request_new_code 0";
        QTest::newRow("rejection rate_limited/retry_later")
            << 400 << rejectionBody("rate_limited", "retry_later", 0, "x") << true
            << int(Kind::verificationRejected) << "rate_limited retry_later 0";
        QTest::newRow("odd pair, message says does not exist")
            << 400 << rejectionBody("expired_or_missing", "retry", 0, "Code does not exist") << true
            << int(Kind::codeExpired) << "";
        QTest::newRow("odd pair, message says too many attempts")
            << 400 << rejectionBody("invalid", "retry_later", 0, "Too Many Attempts, sorry") << true
            << int(Kind::tooManyAttempts) << "0";
        QTest::newRow("odd pair, other message")
            << 400 << rejectionBody("rate_limited", "retry", 1, "Wrong Code") << true
            << int(Kind::invalidCode) << "Wrong Code";
        QTest::newRow("negative attempts left") << 400 << rejectionBody("invalid", "retry", -1, "Nope")
                                                << true << int(Kind::invalidCode) << "Nope";
        QTest::newRow("unknown reason") << 400 << rejectionBody("sunspots", "retry", 1, "has expired") << true
                                        << int(Kind::codeExpired) << "";
        QTest::newRow("another code") << 400 << envelope(QStringLiteral("BAD_REQUEST"), QStringLiteral("no"))
                                      << true << int(Kind::serverError) << "400 no";
        QTest::newRow("500 not an envelope")
            << 500 << QByteArray("oops") << true << int(Kind::serverError) << "500 oops";
        QTest::newRow("500 empty") << 500 << QByteArray() << true << int(Kind::serverError)
                                   << "500 Unknown error";
    }

    void replyErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, validatesEmail);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        const auto error = AccountClient::responseError(status, body, validatesEmail);
        if (kind < 0) {
            QVERIFY(!error);
            return;
        }
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        switch (error->kind()) {
        case Kind::tooManyAttempts:
            QCOMPARE(QString::number(error->retryAfter()), detail);
            break;
        case Kind::serverError:
            QVERIFY((QString::number(error->statusCode()) + QLatin1Char(' ') + error->message())
                        .startsWith(detail));
            break;
        case Kind::invalidCode:
            QCOMPARE(error->message(), detail);
            break;
        case Kind::verificationRejected: {
            const Rejection rejection = *error->rejection();
            QCOMPARE(QStringLiteral("%1 %2 %3")
                         .arg(Rejection::rawValue(rejection.reason), Rejection::rawValue(rejection.action))
                         .arg(*rejection.attemptsRemaining),
                     detail);
            break;
        }
        default:
            break;
        }
    }

    void signsInByEmailCode() {
        AuthHarness harness(QStringLiteral("signin"));
        Account account(harness);
        QList<EmailAuthResponseContext> contexts;
        const auto record = [&](const EmailAuthResponseContext& context) { contexts.append(context); };

        const SendCodeResponse sent =
            await(account.client.sendCode(QStringLiteral("  ") + email + QStringLiteral("\n"), record));
        QCOMPARE(sent.canResendAfter, 60);
        QCOMPARE(
            harness.backEnd.requests(sendCodeRoute).first().jsonBody()[QStringLiteral("email")].toString(),
            email);
        QCOMPARE(harness.service.codesSent(email), 1);

        QSignalSpy loggedIn(&account.client, &AccountClient::isLoggedInChanged);
        const auto receipt = await(account.client.login(email, QStringLiteral("123456"), record));
        QVERIFY(receipt);
        QVERIFY(receipt->isNewUser);
        QVERIFY(receipt->accountInfoPersisted);
        QVERIFY(account.client.isLoggedIn());
        QCOMPARE(loggedIn.size(), 1);
        QVERIFY(!account.client.isProcessing());
        QCOMPARE(account.client.accountEmail(), email);
        QCOMPARE(account.client.currentCredentialGeneration(), receipt->credentialGeneration);
        QVERIFY(receipt->matches(account.client.accountInfo()->userId,
                                 account.client.currentCredentialGeneration()));
        const auto stored = harness.storage().readPlatformToken();
        QCOMPARE(stored.token()->credentialGeneration, receipt->credentialGeneration);
        QCOMPARE(stored.token()->authType, AuthType::email);
        QVERIFY(harness.service.isAccessTokenValid(stored.token()->accessToken));

        const QJsonObject device =
            harness.backEnd.requests(loginRoute).first().jsonBody()[QStringLiteral("device_info")].toObject();
        // The service's own name for the device type; the device's name and system describe the device.
        QCOMPARE(device[QStringLiteral("device_type")].toString(), QStringLiteral("mac"));
        QVERIFY(!device[QStringLiteral("device_name")].toString().isEmpty());
        QVERIFY(device[QStringLiteral("extra_data")][QStringLiteral("os_version")].toString().startsWith(
            QStringLiteral("Linux ")));
        QCOMPARE(device[QStringLiteral("device_id")].toString(), harness.storage().getOrCreateInstallId());
        QVERIFY(!device[QStringLiteral("extra_data")].toObject().contains(QStringLiteral("anon_device_id")));

        QCOMPARE(contexts.size(), 2);
        QCOMPARE(contexts[1].httpStatus, 200);
        QCOMPARE(contexts[1].requestID,
                 QString::fromLatin1(harness.backEnd.requests(loginRoute).first().requestId));
        QVERIFY(harness.journalNames().contains(QStringLiteral("auth.login_succeeded")));
    }

    void aBadAddressSendsNothing() {
        AuthHarness harness(QStringLiteral("badaddress"));
        Account account(harness);
        QCOMPARE(caughtAccountError([&] {
                     await(account.client.sendCode(QStringLiteral("ada @example.org")));
                 }).kind(),
                 Kind::invalidEmail);
        QCOMPARE(caughtAccountError([&] {
                     await(account.client.login(QStringLiteral("ada@"), QStringLiteral("1")));
                 }).kind(),
                 Kind::invalidEmail);
        QVERIFY(harness.backEnd.requests().isEmpty());
    }

    void aWrongCodeIsRefusedWithItsDetails() {
        AuthHarness harness(QStringLiteral("wrongcode"));
        Account account(harness);
        await(account.client.sendCode(email));
        int calls = 0;
        const AccountError error = caughtAccountError([&] {
            await(account.client.login(email, QStringLiteral("000000"), [&](const auto&) { ++calls; }));
        });
        QCOMPARE(error.kind(), Kind::verificationRejected);
        QCOMPARE(*error.rejection(), (Rejection{Rejection::Reason::invalid, Rejection::Action::retry, 4}));
        QCOMPARE(calls, 1);
        QVERIFY(!account.client.isLoggedIn());
        QVERIFY(!account.client.isProcessing());
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
    }

    void failuresWithoutAnHttpReply_data() {
        QTest::addColumn<int>("reply"); // 0 dropped connection, 1 garbage 200 body
        QTest::newRow("dropped connection") << 0;
        QTest::newRow("garbage body") << 1;
    }

    void failuresWithoutAnHttpReply() {
        QFETCH(int, reply);
        AuthHarness harness(QStringLiteral("transport-%1").arg(reply));
        Account account(harness);
        harness.backEnd.setHandler("POST", sendCodeRoute, [reply](const auto&) {
            return reply == 0 ? StandInReply::dropConnection() : StandInReply::garbageBody(200);
        });
        int calls = 0;
        QCOMPARE(caughtAccountError([&] {
                     await(account.client.sendCode(email, [&](const auto&) { ++calls; }));
                 }).kind(),
                 Kind::networkError);
        QCOMPARE(calls, reply == 0 ? 0 : 1);
        QVERIFY(!account.client.isProcessing());
    }

    void deletesTheAccount() {
        AuthHarness harness(QStringLiteral("delete"));
        Account account(harness);
        account.signIn();
        const DeleteAccountResponse deleted = await(account.client.deleteAccount(QStringLiteral("leaving")));
        QCOMPARE(deleted.deleted, true);
        QCOMPARE(deleted.sessionsInvalidated, 1);
        QCOMPARE(
            harness.backEnd.requests(deleteRoute).first().jsonBody()[QStringLiteral("reason")].toString(),
            QStringLiteral("leaving"));
        QVERIFY(!account.client.isLoggedIn());
        QVERIFY(!account.client.currentCredentialGeneration());
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
        QVERIFY(!harness.keychain.exists(AccountClient::accountInfoKey));
        QVERIFY(!harness.service.accountExists(email));
    }

    void deletionErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::newRow("401") << 401 << int(Kind::authError);
        QTest::newRow("422") << 422 << int(Kind::serverError);
        QTest::newRow("503") << 503 << int(Kind::serverError);
    }

    void deletionErrors() {
        QFETCH(int, status);
        QFETCH(int, kind);
        AuthHarness harness(QStringLiteral("delete-%1").arg(status));
        Account account(harness);
        account.signIn();
        harness.backEnd.enqueue("POST", deleteRoute, StandInReply::empty(status));
        const AccountError error = caughtAccountError([&] { await(account.client.deleteAccount()); });
        QCOMPARE(int(error.kind()), kind);
        if (error.kind() == Kind::authError)
            QCOMPARE(error.authError()->kind(), AuthError::Kind::tokenExpired);
        QVERIFY(account.client.isLoggedIn());
        QVERIFY(harness.storage().readPlatformToken().token());
    }

    void anEmptyDeletionReplySucceeds() {
        AuthHarness harness(QStringLiteral("delete-empty"));
        Account account(harness);
        account.signIn();
        harness.backEnd.enqueue("POST", deleteRoute, StandInReply::json(200, QJsonObject{}));
        QCOMPARE(await(account.client.deleteAccount()), DeleteAccountResponse{});
        QVERIFY(!account.client.isLoggedIn());
    }

    // The local sign-out of a deletion the service confirmed cannot remove the credential: the deletion is
    // done all the same, and the next start removes the credential, also from a read taken before the start
    // that knows nothing of the removal still to be done.
    void theNextStartRemovesTheCredentialOfADeletedAccount_data() {
        QTest::addColumn<bool>("fromAnEarlierRead");
        QTest::newRow("a start that reads the credential itself") << false;
        QTest::newRow("a start from a read taken before it") << true;
    }

    void theNextStartRemovesTheCredentialOfADeletedAccount() {
        QFETCH(bool, fromAnEarlierRead);
        AuthHarness harness(QStringLiteral("delete-stuck-%1").arg(int(fromAnEarlierRead)));
        {
            Account account(harness);
            account.signIn();
            makeTheCredentialLockUnreachable(harness);
            const DeleteAccountResponse deleted = await(account.client.deleteAccount());
            QCOMPARE(deleted.deleted, true);
            QVERIFY(!account.client.isLoggedIn());
            QVERIFY(!harness.keychain.exists(AccountClient::accountInfoKey));
            QVERIFY(harness.storage().readPlatformToken().token());
        }
        const AccountClient::EarlierRead earlierRead =
            AccountClient::EarlierRead::read(harness.storage(), harness.keychain);
        QVERIFY(earlierRead.credential.token());
        harness.client = harness.makeClient(AuthClient::AuthenticationPolicy::registeredOnly);
        Account restarted(harness);
        if (fromAnEarlierRead)
            await(restarted.client.setupFromEarlierRead(earlierRead));
        else
            await(restarted.client.setup());
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
        QVERIFY(!restarted.client.isLoggedIn());
        await(restarted.client.setup());
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
    }

    // The credential cannot be read back once the service confirmed the deletion, nor removed: the
    // removal still waits for the next start, under the generation the signed-in state belongs to.
    void aConfirmedDeletionWithAnUnreadableCredentialStillRemovesItLater() {
        AuthHarness harness(QStringLiteral("delete-unreadable"));
        {
            Account account(harness);
            account.signIn();
        }
        const QUuid generation = *harness.storage().readPlatformToken().token()->credentialGeneration;
        // Reads succeed until the deletion's own read of the credential; the lock cannot be taken.
        auto reads = std::make_shared<std::atomic<int>>(0);
        const CommonSettings::KeychainManager keychain = harness.keychain;
        auto failing = std::make_shared<TokenStorage>(
            harness.keychain, harness.directory + QStringLiteral("/missing/platform-credential.lock"),
            [reads, keychain]() -> StoredToken {
                if (++*reads > 2)
                    throw CommonSettings::KeychainError::unexpectedStatus(
                        CommonSettings::KeychainError::Status::interactionNotAllowed);
                return *TokenStorage(keychain).readPlatformToken().token();
            });
        harness.client =
            std::make_unique<AuthClient>(failing, PowSolver(10), harness.network, harness.journal);
        harness.client->configure(AuthClient::Configuration{
            .environment = {AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
            .authenticationPolicy = AuthClient::AuthenticationPolicy::registeredOnly});
        {
            Account account(harness);
            await(account.client.setup());
            QCOMPARE(account.client.currentCredentialGeneration(), std::optional(generation));
            QCOMPARE(await(account.client.deleteAccount()).deleted, true);
            QVERIFY(*reads > 2);
            QVERIFY(!account.client.isLoggedIn());
            QVERIFY(harness.storage().readPlatformToken().failure());
        }
        // The next start removes the deleted account's credential.
        harness.client = harness.makeClient(AuthClient::AuthenticationPolicy::registeredOnly);
        QVERIFY(harness.storage().readPlatformToken().token());
        Account restarted(harness);
        await(restarted.client.setup());
        QVERIFY(harness.storage().readPlatformToken().isAbsent());
        QVERIFY(!restarted.client.isLoggedIn());
    }

    void logoutThatCannotRemoveTheCredentialKeepsTheState() {
        AuthHarness harness(QStringLiteral("logout-stuck"));
        Account account(harness);
        account.signIn();
        makeTheCredentialLockUnreachable(harness);
        QVERIFY(!await(account.client.logout()));
        QVERIFY(account.client.isLoggedIn());
        QVERIFY(harness.keychain.exists(AccountClient::accountInfoKey));
    }

    // The start-up's read off the main thread takes the account record with the credential, so restoring
    // from it needs no keychain call: a record removed since is still restored from the read.
    void anEarlierReadCarriesTheAccountRecord() {
        AuthHarness harness(QStringLiteral("earlier-read"));
        Account first(harness);
        first.signIn();
        const AccountClient::EarlierRead earlierRead =
            AccountClient::EarlierRead::read(harness.storage(), harness.keychain);
        QCOMPARE(earlierRead.accountRecord, first.client.accountInfo());
        harness.keychain.deleteItem(AccountClient::accountInfoKey);
        Account early(harness);
        await(early.client.setupFromEarlierRead(earlierRead));
        QVERIFY(early.client.isLoggedIn());
        QCOMPARE(early.client.accountInfo(), first.client.accountInfo());
        QCOMPARE(early.client.currentCredentialGeneration(), first.client.currentCredentialGeneration());
    }

    void restoresAtStartUp() {
        AuthHarness harness(QStringLiteral("restore"));
        Account first(harness);
        first.signIn();
        Account second(harness);
        await(second.client.setup());
        QVERIFY(second.client.isLoggedIn());
        QCOMPARE(second.client.currentCredentialGeneration(), first.client.currentCredentialGeneration());
        QCOMPARE(second.client.accountInfo(), first.client.accountInfo());
        // The same from a read taken before the start.
        Account early(harness);
        await(early.client.setupFromEarlierRead(
            AccountClient::EarlierRead::read(harness.storage(), harness.keychain)));
        QVERIFY(early.client.isLoggedIn());
        QCOMPARE(early.client.accountInfo(), first.client.accountInfo());

        // A credential of another user than the record: nothing changes.
        Account third(harness);
        StoredToken other = *harness.storage().readPlatformToken().token();
        other.userId = QStringLiteral("someone-else");
        third.client.setup(PlatformTokenReadResult::available(other));
        QVERIFY(!third.client.isLoggedIn());
        // No credential at all: signed out.
        second.client.setup(PlatformTokenReadResult::absent());
        QVERIFY(!second.client.isLoggedIn());
    }

    void reconcilingComparesGenerations() {
        AuthHarness harness(QStringLiteral("reconcile"));
        Account account(harness);
        const std::optional<QUuid> before = account.client.currentCredentialGeneration();
        const PlatformTokenReadResult staleRead = harness.storage().readPlatformToken();
        account.signIn();
        // A read taken before the sign-in must not undo it.
        QVERIFY(!account.client.reconcileStoredSession(staleRead, before));
        QVERIFY(account.client.isLoggedIn());

        const QUuid current = *account.client.currentCredentialGeneration();
        const AuthLossEvidence older{AuthLossReason::refreshRejected401, QUuid::createUuid()};
        QVERIFY(!account.client.reconcilePermanentAuthLoss(older, PlatformTokenReadResult::absent()));
        const AuthLossEvidence mine{AuthLossReason::refreshRejected401, current};
        QVERIFY(!account.client.reconcilePermanentAuthLoss(mine, harness.storage().readPlatformToken()));
        QVERIFY(account.client.isLoggedIn());
        QVERIFY(account.client.reconcilePermanentAuthLoss(mine, PlatformTokenReadResult::absent()));
        QVERIFY(!account.client.isLoggedIn());
    }

    void stubMode() {
        AuthHarness harness(QStringLiteral("stub"));
        Account account(harness);
        account.client.setUseStub(true);
        QCOMPARE(await(account.client.sendCode(email)).canResendAfter, 60);
        QCOMPARE(caughtAccountError([&] { await(account.client.deleteAccount()); }).kind(),
                 Kind::accountNotFound);
        QCOMPARE(
            caughtAccountError([&] { await(account.client.login(email, QStringLiteral("472916"))); }).kind(),
            Kind::invalidCode);
        QVERIFY(!await(account.client.login(email, QStringLiteral("111111"))));
        QVERIFY(account.client.isLoggedIn());
        QVERIFY(account.client.accountInfo()->userId.startsWith(QStringLiteral("stub-user-")));
        QVERIFY(!account.client.currentCredentialGeneration());
        QCOMPARE(await(account.client.deleteAccount()).message, QStringLiteral("Account deleted (stub)"));
        QVERIFY(!account.client.isLoggedIn());
        QVERIFY(harness.backEnd.requests().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_AccountClient)
#include "tst_AccountClient.moc"
