#include <CommonAuth/DeviceFingerprint.h>
#include <CommonAuth/DeviceInfoProvider.h>
#include <CommonAuth/JWTDecoder.h>
#include <CommonAuth/PowSolver.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>

using namespace CommonAuth;

namespace {
QString tokenWithPayload(const QByteArray& json) {
    return QStringLiteral("h.") +
           QString::fromLatin1(
               json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}
} // namespace

class tst_DeviceIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fingerprintIsTheDigestOfItsParts() {
        QCOMPARE(
            DeviceFingerprint::compose(QStringLiteral("x86_64"), QStringLiteral("Debian GNU/Linux 12"), {}),
            PowSolver::sha256Hex("x86_64|Debian GNU/Linux 12"));
        const QString fingerprint = DeviceFingerprint::generate();
        QCOMPARE(fingerprint.size(), 64);
        QCOMPARE(fingerprint, DeviceFingerprint::generate());
        QVERIFY(
            DeviceFingerprint::compose(QStringLiteral("x86_64"), QStringLiteral("Debian GNU/Linux 13"), {}) !=
            DeviceFingerprint::compose(QStringLiteral("x86_64"), QStringLiteral("Debian GNU/Linux 12"), {}));
    }

    void machineIdNeverAppearsAsItIs() {
        const QByteArray machineId = "0123456789abcdef0123456789abcdef";
        const QString digest = DeviceFingerprint::machineIdDigest(machineId);
        QCOMPARE(digest.size(), 64);
        QVERIFY(!digest.contains(QString::fromLatin1(machineId)));
        QVERIFY(digest != PowSolver::sha256Hex(machineId));
        QVERIFY(DeviceFingerprint::machineIdDigest({}).isEmpty());
    }

    void deviceFactsNameThisSystem() {
        CommonKit::BundleInfo bundle;
        const DeviceInfoPayload bare = DeviceInfoProvider::deviceInfo(bundle);
        QCOMPARE(bare.appVersion, QStringLiteral("unknown"));
        QCOMPARE(bare.appBuild, QStringLiteral("unknown"));
        QVERIFY(!bare.packageName);
        QVERIFY(!bare.identifierForVendor);
        QVERIFY(bare.osVersion().startsWith(QStringLiteral("Linux ")));
        // Nine keys: the two optional ones are left out.
        QCOMPARE(bare.toJson().size(), 9);

        bundle.identifier = QStringLiteral("org.example.App");
        bundle.shortVersion = QStringLiteral("1.2");
        bundle.buildNumber = QStringLiteral("42");
        const DeviceInfoPayload full = DeviceInfoProvider::deviceInfo(bundle);
        QCOMPARE(full.appVersion, QStringLiteral("1.2"));
        QCOMPARE(full.appBuild, QStringLiteral("42"));
        QCOMPARE(full.packageName, QStringLiteral("org.example.App"));
    }

    void payloadDecoding_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("error"); // -1: decodes
        QTest::addColumn<QByteArray>("payload");
        const int structure = int(JWTDecoder::DecodingError::Code::invalidStructure);
        const int base64 = int(JWTDecoder::DecodingError::Code::base64DecodingFailed);
        QTest::newRow("two pieces") << "a.b" << structure << QByteArray();
        QTest::newRow("four pieces") << "a.b.c.d" << structure << QByteArray();
        QTest::newRow("empty payload") << "a..c" << -1 << QByteArray();
        // 15 characters with a "-": one "=" appended, "-" read as "+".
        QTest::newRow("url alphabet and padding") << "h.-_-_-_-_-_-_-_-.s" << -1 << QByteArray();
        QTest::newRow("not base64") << "h.ab*d.s" << base64 << QByteArray();
        QTest::newRow("plain") << tokenWithPayload("{\"a\":1}") << -1 << QByteArray("{\"a\":1}");
    }

    void payloadDecoding() {
        QFETCH(QString, token);
        QFETCH(int, error);
        QFETCH(QByteArray, payload);
        try {
            const QByteArray decoded = JWTDecoder::decodePayload(token);
            QCOMPARE(error, -1);
            if (!payload.isEmpty())
                QCOMPARE(decoded, payload);
        } catch (const JWTDecoder::DecodingError& thrown) {
            QCOMPARE(int(thrown.code()), error);
        }
    }

    void urlAlphabetIsReadAsStandardBase64() {
        QCOMPARE(JWTDecoder::decodePayload(QStringLiteral("h.-_-_-_-_-_-_-_-.s")),
                 QByteArray::fromBase64("+/+/+/+/+/+/+/+="));
    }

    void claimsFailToDecode_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("empty payload") << "a..c";
        QTest::newRow("no sub") << tokenWithPayload(R"({"jti":"j"})");
    }

    void claimsFailToDecode() {
        QFETCH(QString, token);
        try {
            JWTDecoder::decodeAccessToken(token);
            QFAIL("decoded");
        } catch (const JWTDecoder::DecodingError& error) {
            QCOMPARE(error.code(), JWTDecoder::DecodingError::Code::jsonDecodingFailed);
            QVERIFY(
                error.errorDescription().startsWith(QStringLiteral("Failed to decode JWT payload JSON: ")));
        }
    }

    void readsTheClaimsTheServiceIssues() {
        TestSupport::StandInBackEnd backEnd;
        TestSupport::StandInAuthService service(backEnd);
        const auto session = service.signIn(QStringLiteral("a@b.co"), std::chrono::seconds(600));
        const JWTAccessTokenClaims claims = JWTDecoder::decodeAccessToken(session.accessToken);
        QCOMPARE(claims.sub, session.userId);
        QCOMPARE(claims.exp, session.accessTokenExpiresAt);
        QVERIFY(claims.scope.contains(QStringLiteral("sync")));
    }
};

ORVO_TEST_MAIN(tst_DeviceIdentity)
#include "tst_DeviceIdentity.moc"
