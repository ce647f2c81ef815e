#include <CommonAuth/AuthEnvironment.h>
#include <CommonAuth/AuthResult.h>
#include <CommonAuth/ChallengeResponse.h>
#include <CommonAuth/DeviceStatus.h>
#include <CommonAuth/JWTAccessTokenClaims.h>
#include <CommonAuth/RefreshTokenResponse.h>
#include <CommonAuth/StoredToken.h>
#include <CommonAuth/TokenRequest.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonKit/DecodingError.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>

using namespace CommonAuth;

namespace {

QByteArray tokenReply(const QString& tokens, const QString& session) {
    return QStringLiteral(
               R"({"user":{"user_id":"u1","username":"u1","login_source":"anonymous","is_new":true},
        "device":{"device_id":"d1","device_fingerprint":"f","expires_at":100},
        "tokens":%1,"session":%2})")
        .arg(tokens, session)
        .toUtf8();
}

const QString fullTokens = QStringLiteral(
    R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":60,
        "access_token_expires_at":1740817800,"refresh_token_expires_at":1743409800})");
const QString fullSession =
    QStringLiteral(R"({"session_id":"s","device_type":"linux","expires_at":"2025-04-01"})");

template <typename T>
bool decodes(const QByteArray& json) {
    try {
        decodeJson<T>(json, QStringLiteral("test"));
        return true;
    } catch (const CommonKit::DecodingError&) {
        return false;
    }
}

StoredToken sampleToken() {
    StoredToken token;
    token.accessToken = QStringLiteral("access");
    token.refreshToken = QStringLiteral("refresh");
    token.deviceId = QStringLiteral("device");
    token.installId = QStringLiteral("install");
    token.userId = QStringLiteral("user");
    token.deviceFingerprint = QStringLiteral("fingerprint");
    token.expiresAt = QDateTime::fromMSecsSinceEpoch(1'740'817'800'123, Qt::UTC);
    token.refreshTokenExpiresAt = QDateTime::fromMSecsSinceEpoch(1'743'409'800'000, Qt::UTC);
    token.authType = AuthType::email;
    token.scope = QStringList{QStringLiteral("asr")};
    token.credentialGeneration = QUuid::createUuid();
    return token;
}

} // namespace

class tst_AuthDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenRequestLeavesOutAbsentFields() {
        TokenRequest request;
        request.challenge = QStringLiteral("c");
        request.nonce = QStringLiteral("7");
        request.installId = QStringLiteral("i");
        request.deviceFingerprint = QStringLiteral("f");
        QStringList keys = request.toJson().keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("challenge"), QStringLiteral("device_fingerprint"),
                                    QStringLiteral("install_id"), QStringLiteral("nonce")}));
    }

    void serviceDocuments_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("type"); // 0 token reply, 1 refresh reply, 2 device status, 3 claims

        QTest::newRow("token reply") << tokenReply(fullTokens, fullSession) << true << 0;
        QTest::newRow("token reply without refresh_token")
            << tokenReply(QString(fullTokens).replace(QStringLiteral(R"("refresh_token":"r",)"), QString()),
                          fullSession)
            << true << 0;
        QTest::newRow("session expires_at as a number")
            << tokenReply(
                   fullTokens,
                   QString(fullSession).replace(QStringLiteral(R"("2025-04-01")"), QStringLiteral("5")))
            << false << 0;
        QTest::newRow("missing nested object")
            << QByteArray(R"({"user":{"user_id":"u","username":"u","login_source":"a","is_new":true}})")
            << false << 0;
        QTest::newRow("refresh reply") << fullTokens.toUtf8() << true << 1;
        QTest::newRow("refresh reply without refresh_token")
            << QString(fullTokens).replace(QStringLiteral(R"("refresh_token":"r",)"), QString()).toUtf8()
            << false << 1;
        QTest::newRow("expiry as text")
            << QString(fullTokens)
                   .replace(QStringLiteral("1740817800"), QStringLiteral(R"("1740817800")"))
                   .toUtf8()
            << false << 1;

        const QString status = QStringLiteral(
            R"({"device_id":"d","device_fingerprint":"f","is_blocked":false,"pow_count":3,"expires_at":9,
                "created_at":"%1"})");
        QTest::newRow("device status")
            << status.arg(QStringLiteral("2025-03-01T08:30:00Z")).toUtf8() << true << 2;
        QTest::newRow("device status with fractional seconds")
            << status.arg(QStringLiteral("2025-03-01T08:30:00.000Z")).toUtf8() << false << 2;

        const QString claims = QStringLiteral(
            R"({"sub":"u","jti":"j","type":"access","device_type":"linux","device_id":"d","scope":["asr"],
                "exp":2,"iat":1%1})");
        QTest::newRow("claims without optional fields") << claims.arg(QString()).toUtf8() << true << 3;
        QTest::newRow("claims with one audience")
            << claims.arg(QStringLiteral(R"(,"aud":"api","iss":"x","bundle_id":"b")")).toUtf8() << true << 3;
        QTest::newRow("claims with an audience list")
            << claims.arg(QStringLiteral(R"(,"aud":["api"])")).toUtf8() << false << 3;
        QTest::newRow("claims without sub")
            << claims.arg(QString()).replace(QStringLiteral(R"("sub":"u",)"), QString()).toUtf8() << false
            << 3;
    }

    void serviceDocuments() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, type);
        switch (type) {
        case 0:
            QCOMPARE(::decodes<TokenResponse>(json), decodes);
            break;
        case 1:
            QCOMPARE(::decodes<RefreshTokenResponse>(json), decodes);
            break;
        case 2:
            QCOMPARE(::decodes<DeviceStatus>(json), decodes);
            break;
        default:
            QCOMPARE(::decodes<JWTAccessTokenClaims>(json), decodes);
        }
    }

    void authResultReadsUnixSecondsAndDefaultsNewDevice() {
        const auto response =
            decodeJson<TokenResponse>(tokenReply(fullTokens, fullSession), QStringLiteral("t"));
        const AuthResult result = AuthResult::from(response);
        QCOMPARE(result.expiresAt, QDateTime::fromSecsSinceEpoch(1'740'817'800, Qt::UTC));
        QCOMPARE(result.isNewDevice, false);
        QCOMPARE(result.isNewUser, true);
        QCOMPARE(result.deviceId, QStringLiteral("d1"));
    }

    void storedTokenRoundTrips() {
        const StoredToken token = sampleToken();
        QCOMPARE(decodeJson<StoredToken>(token.encoded(), QStringLiteral("t")), token);
    }

    void storedTokenUsesTheStoredForm() {
        const StoredToken token = sampleToken();
        const QJsonObject json = token.toJson();
        // Seconds since 2001-01-01, with the fraction kept.
        QCOMPARE(json[QStringLiteral("expiresAt")].toDouble(), 762'510'600.123);
        QCOMPARE(json[QStringLiteral("authType")].toString(), QStringLiteral("email"));
        const QString generation = json[QStringLiteral("credentialGeneration")].toString();
        QCOMPARE(generation, generation.toUpper());
        QCOMPARE(generation.size(), 36);
    }

    void storedTokenReadsLenientFields_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("authType");
        QTest::addColumn<bool>("hasScope");
        QTest::addColumn<bool>("hasGeneration");
        const int anonymous = int(AuthType::anonymous);
        QTest::newRow("no authType") << "authType" << QJsonValue(QJsonValue::Undefined) << anonymous << true
                                     << true;
        QTest::newRow("unknown authType")
            << "authType" << QJsonValue(QStringLiteral("magic")) << anonymous << true << true;
        QTest::newRow("authType apple")
            << "authType" << QJsonValue(QStringLiteral("apple")) << int(AuthType::apple) << true << true;
        QTest::newRow("scope as one string")
            << "scope" << QJsonValue(QStringLiteral("asr")) << int(AuthType::email) << false << true;
        QTest::newRow("generation not a UUID") << "credentialGeneration" << QJsonValue(QStringLiteral("xyz"))
                                               << int(AuthType::email) << true << false;
        QTest::newRow("generation in lower case")
            << "credentialGeneration"
            << QJsonValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower())
            << int(AuthType::email) << true << true;
    }

    void storedTokenReadsLenientFields() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(int, authType);
        QFETCH(bool, hasScope);
        QFETCH(bool, hasGeneration);
        QJsonObject json = sampleToken().toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        const StoredToken token = StoredToken::fromJson(JsonReader(json));
        QCOMPARE(int(token.authType), authType);
        QCOMPARE(token.scope.has_value(), hasScope);
        QCOMPARE(token.credentialGeneration.has_value(), hasGeneration);
        QCOMPARE(token.accessToken, QStringLiteral("access"));
        QCOMPARE(isPlatformAuth(token.authType), token.authType != AuthType::anonymous);
    }

    void storedTokenNeedsItsRequiredFields() {
        QJsonObject json = sampleToken().toJson();
        json.remove(QStringLiteral("accessToken"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, StoredToken::fromJson(JsonReader(json)));
    }

    void expiryTests_data() {
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("expiringSoon");
        QTest::newRow("301 s ahead") << qint64(301) << true << false;
        QTest::newRow("300 s ahead") << qint64(300) << true << false;
        QTest::newRow("299 s ahead") << qint64(299) << true << true;
        QTest::newRow("10 s ago") << qint64(-10) << false << true;
    }

    void expiryTests() {
        QFETCH(qint64, secondsAhead);
        QFETCH(bool, valid);
        QFETCH(bool, expiringSoon);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        StoredToken token = sampleToken();
        token.expiresAt = now.addSecs(secondsAhead);
        QCOMPARE(token.isValid(now), valid);
        QCOMPARE(token.isExpiringSoon(now), expiringSoon);
    }

    void refreshTokenNeedsAnExpiry() {
        StoredToken token = sampleToken();
        QVERIFY(token.isRefreshTokenValid(QDateTime::fromSecsSinceEpoch(0)));
        token.refreshTokenExpiresAt.reset();
        QVERIFY(!token.isRefreshTokenValid(QDateTime::fromSecsSinceEpoch(0)));
    }

    void environmentsReadTheirRawValues() {
        for (const auto name : AuthEnvironment::allNames())
            QCOMPARE(AuthEnvironment::nameFromRawValue(AuthEnvironment{name, {}}.rawValue()), name);
        QVERIFY(!AuthEnvironment::nameFromRawValue(QStringLiteral("Production")));
    }
};

ORVO_TEST_MAIN(tst_AuthDocuments)
#include "tst_AuthDocuments.moc"
