#include <CommonAuth/AccountError.h>
#include <CommonAuth/AccountLoginReceipt.h>
#include <CommonAuth/DeleteAccountRequest.h>
#include <CommonAuth/DeleteAccountResponse.h>
#include <CommonAuth/EmailAuthResponseContext.h>
#include <CommonAuth/EmailLoginAddress.h>
#include <CommonAuth/PlatformDeviceInfo.h>
#include <TestSupport/TestMain.h>

using namespace CommonAuth;

class tst_AccountModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addressRule_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("internalWhitespace");
        QTest::newRow("trimmed first") << "  ada@example.org\n" << true << false;
        QTest::newRow("two dots side by side") << "ada@example..org" << true << false;
        QTest::newRow("space in the local part") << "a da@example.org" << false << true;
        QTest::newRow("space before the @") << "ada @example.org" << false << true;
        QTest::newRow("two @ together") << "ada@@example.org" << false << false;
        QTest::newRow("two @ apart") << "a@da@example.org" << false << false;
        QTest::newRow("empty local part") << "@example.org" << false << false;
        QTest::newRow("domain without a dot") << "ada@example" << false << false;
        QTest::newRow("domain begins with a dot") << "ada@.example.org" << false << false;
        QTest::newRow("domain ends with a dot") << "ada@example.org." << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void addressRule() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QFETCH(bool, internalWhitespace);
        QCOMPARE(EmailLoginAddress::isValid(address), valid);
        QCOMPARE(EmailLoginAddress::containsInternalWhitespace(address), internalWhitespace);
    }

    void emailValidationFailures_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failure");
        QTest::newRow("second field is the address")
            << QByteArray(R"({"error":{"code":"VALIDATION_ERROR","details":{"fields":[{"field":"body.code"},
                {"field":"body.email"}]}}})")
            << true;
        QTest::newRow("another code")
            << QByteArray(R"({"error":{"code":"BAD","details":{"fields":[{"field":"body.email"}]}}})")
            << false;
        QTest::newRow("no details") << QByteArray(R"({"error":{"code":"VALIDATION_ERROR"}})") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
    }

    void emailValidationFailures() {
        QFETCH(QByteArray, body);
        QFETCH(bool, failure);
        QCOMPARE(EmailLoginAddress::isEmailValidationFailure(body), failure);
    }

    void deviceDescription_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<bool>("anonymousEntry");
        QTest::addColumn<bool>("channelEntry");
        const int anonymous = int(PlatformDeviceInfo::DeviceIdSource::anonymous);
        const int platform = int(PlatformDeviceInfo::DeviceIdSource::platform);
        QTest::newRow("no existing id") << QString() << platform << "official"
                                        << "INSTALL" << false << true;
        QTest::newRow("from the anonymous token") << "dev-1" << anonymous << "official"
                                                  << "dev-1" << true << true;
        QTest::newRow("from the platform token") << "dev-1" << platform << "appstore"
                                                 << "dev-1" << false << true;
        QTest::newRow("unknown channel") << QString() << platform << "sideload"
                                         << "INSTALL" << false << false;
    }

    void deviceDescription() {
        QFETCH(QString, existing);
        QFETCH(int, source);
        QFETCH(QString, channel);
        QFETCH(QString, deviceId);
        QFETCH(bool, anonymousEntry);
        QFETCH(bool, channelEntry);
        const PlatformDeviceInfo info = PlatformDeviceInfo::current(
            existing.isEmpty() ? std::nullopt : std::optional<QString>(existing), QStringLiteral("INSTALL"),
            QStringLiteral("fp"), channel, PlatformDeviceInfo::DeviceIdSource(source));
        QCOMPARE(info.deviceType, QStringLiteral("mac"));
        QCOMPARE(info.deviceId, deviceId);
        QCOMPARE(info.schemaVersion, 1);
        QVERIFY(!info.deviceName.isEmpty());
        QCOMPARE(info.extraData->value(QStringLiteral("install_id")), QStringLiteral("INSTALL"));
        QCOMPARE(info.extraData->value(QStringLiteral("device_fingerprint")), QStringLiteral("fp"));
        QVERIFY(info.extraData->value(QStringLiteral("os_version")).startsWith(QStringLiteral("Linux ")));
        QCOMPARE(info.extraData->contains(QStringLiteral("anon_device_id")), anonymousEntry);
        QCOMPARE(info.extraData->contains(QStringLiteral("distribution_channel")), channelEntry);
    }

    void responseContext_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<QString>("requestId");
        QTest::newRow("99") << 99 << QByteArray() << false << QString();
        QTest::newRow("100") << 100 << QByteArray() << true << QString();
        QTest::newRow("599") << 599 << QByteArray() << true << QString();
        QTest::newRow("600") << 600 << QByteArray() << false << QString();
        QTest::newRow("version 4 in upper case") << 200 << QByteArray("3F2504E0-4F89-41D3-9A0C-0305E82C3301")
                                                 << true << "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
        QTest::newRow("version 1") << 200 << QByteArray("3F2504E0-4F89-11D3-9A0C-0305E82C3301") << true
                                   << QString();
        QTest::newRow("no dashes") << 200 << QByteArray("3F2504E04F8941D39A0C0305E82C3301") << true
                                   << QString();
        QTest::newRow("wrong variant")
            << 200 << QByteArray("3F2504E0-4F89-41D3-1A0C-0305E82C3301") << true << QString();
        QTest::newRow("empty") << 200 << QByteArray("") << true << QString();
    }

    void responseContext() {
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        QFETCH(bool, hasStatus);
        QFETCH(QString, requestId);
        const EmailAuthResponseContext context(status, header.isNull() ? std::nullopt
                                                                       : std::optional<QByteArray>(header));
        QCOMPARE(context.httpStatus.has_value(), hasStatus);
        QCOMPARE(context.requestID.value_or(QString()), requestId);
    }

    void receiptMatchesOnlyItsSignIn() {
        const AccountLoginReceipt receipt{QStringLiteral("u1"), QUuid::createUuid(), true, true};
        QVERIFY(receipt.matches(QStringLiteral("u1"), receipt.credentialGeneration));
        QVERIFY(!receipt.matches(QStringLiteral("u1"), std::nullopt));
        QVERIFY(!receipt.matches(std::nullopt, receipt.credentialGeneration));
        QVERIFY(!receipt.matches(QStringLiteral("u2"), receipt.credentialGeneration));
    }

    void deletionDocuments() {
        QVERIFY(DeleteAccountRequest{}.toJson().isEmpty());
        const auto response = decodeJson<DeleteAccountResponse>("{}", QStringLiteral("t"));
        QCOMPARE(response, DeleteAccountResponse{});
    }

    void descriptions_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("technical");
        QTest::addColumn<QString>("userFacing");
        QTest::newRow("too many attempts") << 0 << "Too many attempts. Retry after 30s."
                                           << "error.account.tooManyAttempts 30";
        QTest::newRow("rate limited") << 1
                                      << "Verification rejected reason=rate_limited action=retry_later "
                                         "attemptsRemaining=unknown"
                                      << "error.account.tooManyAttempts 0";
        QTest::newRow("expired rejection") << 2
                                           << "Verification rejected reason=expired_or_missing "
                                              "action=request_new_code attemptsRemaining=0"
                                           << "error.account.codeExpired";
        QTest::newRow("server error") << 3 << "Server error (503): busy"
                                      << "error.account.serverError";
        QTest::newRow("auth error") << 4 << "Auth error: error.auth.tokenExpired"
                                    << "error.auth.tokenExpired";
    }

    void descriptions() {
        QFETCH(int, which);
        QFETCH(QString, technical);
        QFETCH(QString, userFacing);
        using Rejection = EmailVerificationRejection;
        const AccountError errors[] = {
            AccountError::tooManyAttempts(30),
            AccountError::verificationRejected(
                {Rejection::Reason::rateLimited, Rejection::Action::retryLater, std::nullopt}),
            AccountError::verificationRejected(
                {Rejection::Reason::expiredOrMissing, Rejection::Action::requestNewCode, 0}),
            AccountError::serverError(503, QStringLiteral("busy")),
            AccountError::authError(AuthError::tokenExpired()),
        };
        QCOMPARE(errors[which].technicalDescription(), technical);
        QCOMPARE(errors[which].errorDescription(), userFacing);
    }
};

ORVO_TEST_MAIN(tst_AccountModels)
#include "tst_AccountModels.moc"
