#include "AuthFixtures.h"

#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainError.h>
#include <TestSupport/TestMain.h>

#include <QJsonObject>

using namespace CommonAuth;
using CommonSettings::KeychainError;
using Kind = PlatformCredentialMutationResult::Kind;

Q_DECLARE_METATYPE(CommonAuth::AuthType)

class tst_TokenStorage : public QObject {
    Q_OBJECT

    QString m_lockPath;

    TokenStorage storage(const CommonSettings::KeychainManager& keychain) {
        return TokenStorage(keychain, m_lockPath);
    }

    static StoredToken anonymousToken(const QDateTime& expiresAt) {
        StoredToken token = platformToken(QStringLiteral("an"), QStringLiteral("ar"));
        token.authType = AuthType::anonymous;
        token.credentialGeneration.reset();
        token.expiresAt = expiresAt;
        return token;
    }

private Q_SLOTS:
    void initTestCase() {
        m_lockPath =
            TestSupport::scratchPath(QStringLiteral("shared")) + QStringLiteral("/platform-credential.lock");
    }

    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void aCredentialWithoutGenerationGetsOneOnce() {
        auto keychain = testKeychain(QStringLiteral("generation"));
        StoredToken legacy = platformToken(QStringLiteral("a1"), QStringLiteral("r1"), 3600, std::nullopt);
        keychain.save(legacy.encoded(), TokenStorage::platformTokenKey);
        TokenStorage tokens = storage(keychain);

        const auto first = tokens.readPlatformToken();
        QVERIFY(first.token() && first.token()->credentialGeneration);
        const auto second = tokens.readPlatformToken();
        QCOMPARE(second.token()->credentialGeneration, first.token()->credentialGeneration);
        QCOMPARE(second.token()->accessToken, QStringLiteral("a1"));
    }

    void compareAndSwap_data() {
        QTest::addColumn<int>("situation");
        QTest::addColumn<int>("replaceResult");
        QTest::addColumn<int>("clearResult");
        // 0: the expected token is stored; 1: the expected token has no generation; 2: the other program
        // refreshed it; 3: a new sign-in replaced it; 4: nothing stored; 5: refresh token missing on one
        // side; 6: refresh token missing on both sides; 7: only the expiry differs.
        QTest::newRow("expected is stored") << 0 << int(Kind::applied) << int(Kind::applied);
        QTest::newRow("expected has no generation") << 1 << int(Kind::stale) << int(Kind::stale);
        QTest::newRow("refreshed by the other program") << 2 << int(Kind::stale) << int(Kind::stale);
        QTest::newRow("signed in again") << 3 << int(Kind::stale) << int(Kind::stale);
        QTest::newRow("nothing stored") << 4 << int(Kind::absent) << int(Kind::absent);
        QTest::newRow("refresh token missing on one side") << 5 << int(Kind::stale) << int(Kind::stale);
        QTest::newRow("refresh token missing on both") << 6 << int(Kind::applied) << int(Kind::applied);
        QTest::newRow("only the expiry differs") << 7 << int(Kind::applied) << int(Kind::applied);
    }

    void compareAndSwap() {
        QFETCH(int, situation);
        QFETCH(int, replaceResult);
        QFETCH(int, clearResult);
        for (const bool replacing : {true, false}) {
            auto keychain = testKeychain(QStringLiteral("cas"));
            TokenStorage tokens = storage(keychain);
            StoredToken stored = platformToken(QStringLiteral("a1"), QStringLiteral("r1"));
            StoredToken expected = stored;
            switch (situation) {
            case 1:
                expected.credentialGeneration.reset();
                break;
            case 2:
                stored.accessToken = QStringLiteral("a2");
                stored.refreshToken = QStringLiteral("r2");
                break;
            case 3:
                stored.credentialGeneration = QUuid::createUuid();
                break;
            case 5:
                expected.refreshToken.reset();
                break;
            case 6:
                stored.refreshToken.reset();
                expected.refreshToken.reset();
                break;
            case 7:
                expected.expiresAt = expected.expiresAt.addSecs(-100);
                break;
            }
            if (situation != 4)
                tokens.savePlatformToken(stored);

            StoredToken replacement = platformToken(QStringLiteral("a9"), QStringLiteral("r9"));
            const auto result = replacing ? tokens.replacePlatformToken(replacement, expected)
                                          : tokens.clearPlatformToken(expected);
            QCOMPARE(int(result.kind), replacing ? replaceResult : clearResult);

            const auto after = tokens.readPlatformToken();
            if (result.kind == Kind::applied && replacing) {
                QCOMPARE(after.token()->accessToken, QStringLiteral("a9"));
                // The stored generation stays, whatever the replacement carried.
                QCOMPARE(after.token()->credentialGeneration, stored.credentialGeneration);
            } else if (result.kind == Kind::applied) {
                QVERIFY(after.isAbsent());
            } else if (situation != 4) {
                QCOMPARE(after.token()->accessToken, stored.accessToken);
            }
        }
    }

    void anUndecodableItemIsUnavailableAndKept() {
        auto keychain = testKeychain(QStringLiteral("garbage"));
        keychain.save(QByteArray("{not json"), TokenStorage::platformTokenKey);
        TokenStorage tokens = storage(keychain);
        const PlatformTokenStorageFailure unknown{PlatformTokenStorageFailure::Kind::unknown};
        QCOMPARE(tokens.readPlatformToken(), PlatformTokenReadResult::unavailable(unknown));
        const StoredToken expected = platformToken(QStringLiteral("a"), QStringLiteral("r"));
        QCOMPARE(tokens.replacePlatformToken(expected, expected),
                 PlatformCredentialMutationResult::unavailable(unknown));
        QCOMPARE(tokens.clearPlatformToken(expected), PlatformCredentialMutationResult::unavailable(unknown));
        QCOMPARE(keychain.getData(TokenStorage::platformTokenKey), QByteArray("{not json"));
    }

    void withoutItsLockNothingChanges() {
        auto keychain = testKeychain(QStringLiteral("nolock"));
        TokenStorage unlocked(keychain,
                              TestSupport::scratchPath(QStringLiteral("x")) + QStringLiteral("/gone/a.lock"));
        const StoredToken token = platformToken(QStringLiteral("a"), QStringLiteral("r"));
        keychain.save(token.encoded(), TokenStorage::platformTokenKey);
        const PlatformTokenStorageFailure coordination{
            PlatformTokenStorageFailure::Kind::coordinationUnavailable};
        QCOMPARE(unlocked.replacePlatformToken(token, token),
                 PlatformCredentialMutationResult::unavailable(coordination));
        QCOMPARE(unlocked.clearPlatformToken(token),
                 PlatformCredentialMutationResult::unavailable(coordination));
        QVERIFY(!unlocked.clearPlatformToken());
        QVERIFY_THROWS_EXCEPTION(PlatformCredentialCoordinationError, unlocked.savePlatformToken(token));
        QCOMPARE(unlocked.readPlatformToken().token()->accessToken, QStringLiteral("a"));
    }

    void clearingNothingSucceeds() {
        TokenStorage tokens = storage(testKeychain(QStringLiteral("empty")));
        QVERIFY(tokens.clearPlatformToken());
        QVERIFY(tokens.readPlatformToken().isAbsent());
    }

    void signInStoresANewLineage() {
        auto keychain = testKeychain(QStringLiteral("signin"));
        TokenStorage tokens = storage(keychain);
        const StoredToken old = platformToken(QStringLiteral("a1"), QStringLiteral("r1"));
        tokens.savePlatformToken(old);
        TokenResponse::TokenInfo info{QStringLiteral("h.e30.s"),
                                      QStringLiteral("r2"),
                                      QStringLiteral("Bearer"),
                                      60,
                                      1'900'000'000,
                                      1'900'100'000};
        const QUuid generation =
            tokens.saveExternalAuthToken(info, QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("i"),
                                         QStringLiteral("f"), AuthType::email);
        QVERIFY(generation != *old.credentialGeneration);
        const PlatformTokenReadResult read = tokens.readPlatformToken();
        const StoredToken* stored = read.token();
        QCOMPARE(stored->credentialGeneration, generation);
        QCOMPARE(stored->expiresAt, QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
        QCOMPARE(stored->refreshTokenExpiresAt, QDateTime::fromSecsSinceEpoch(1'900'100'000, Qt::UTC));
        QVERIFY(!stored->scope); // "e30" is {}: no claims to read
        QCOMPARE(tokens.clearPlatformToken(old).kind, Kind::stale);
    }

    void installIdentifiers() {
        auto keychain = testKeychain(QStringLiteral("install"));
        TokenStorage tokens = storage(keychain);
        const QString created = tokens.getOrCreateInstallIdStrict();
        QCOMPARE(created.size(), 36);
        QCOMPARE(created, created.toUpper());
        QCOMPARE(tokens.getOrCreateInstallId(), created);

        // A keychain that cannot be read: the lenient read makes a new one, the strict read fails.
        TokenStorage locked(keychain, m_lockPath, {}, []() -> QString {
            throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
        });
        QVERIFY_THROWS_EXCEPTION(KeychainError, locked.getOrCreateInstallIdStrict());
        QCOMPARE(keychain.getString(TokenStorage::installIdKey), created);
        keychain.save(QByteArray("\xff\xfe"), TokenStorage::installIdKey);
        const QString replaced = tokens.getOrCreateInstallId();
        QVERIFY(replaced != created);
        QCOMPARE(keychain.getString(TokenStorage::installIdKey), replaced);
    }

    void aLockedKeychainReadsAsUnavailable() {
        TokenStorage tokens(testKeychain(QStringLiteral("locked")), m_lockPath, []() -> StoredToken {
            throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
        });
        const auto result = tokens.readPlatformToken();
        QVERIFY(result.failure());
        QCOMPARE(result.failure()->description(), QStringLiteral("status(-25308)"));
    }

    void anonymousTokenReads() {
        auto keychain = testKeychain(QStringLiteral("anonymous"));
        TokenStorage tokens = storage(keychain);
        QVERIFY(!tokens.getAnonymousToken());
        keychain.save(QByteArray("null"), TokenStorage::anonymousTokenKey);
        QVERIFY(!tokens.getAnonymousToken());
        StoredToken anonymous = platformToken(QStringLiteral("an"), QStringLiteral("ar"));
        anonymous.authType = AuthType::anonymous;
        anonymous.credentialGeneration.reset();
        anonymous.userId = QStringLiteral("anon-user");
        tokens.saveAnonymousToken(anonymous);
        QCOMPARE(tokens.getAnonymousToken(), anonymous);
        QCOMPARE(tokens.getDeviceId(), QStringLiteral("device-1"));
        QCOMPARE(tokens.getUserId(), QStringLiteral("anon-user"));
        tokens.savePlatformToken(platformToken(QStringLiteral("p"), QStringLiteral("pr")));
        QCOMPARE(tokens.getUserId(), QStringLiteral("user-1"));
        tokens.clearAnonymousToken();
        QVERIFY(!tokens.getAnonymousToken());
    }

    // The anonymous token's own fields and its expiry, read from the keychain at each call.
    void anonymousIdentityAndExpiry_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("expiringSoon");
        QTest::newRow("no anonymous token") << false << qint64(0) << false << true;
        QTest::newRow("an hour left") << true << qint64(3600) << true << false;
        QTest::newRow("301 s left") << true << qint64(301) << true << false;
        QTest::newRow("299 s left") << true << qint64(299) << true << true;
        QTest::newRow("expired a second ago") << true << qint64(-1) << false << true;
    }
    void anonymousIdentityAndExpiry() {
        QFETCH(bool, stored);
        QFETCH(qint64, secondsLeft);
        auto keychain = testKeychain(QStringLiteral("identity"));
        TokenStorage tokens = storage(keychain);
        // A platform token never stands in for the anonymous one.
        tokens.savePlatformToken(platformToken(QStringLiteral("p"), QStringLiteral("pr")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (stored)
            tokens.saveAnonymousToken(anonymousToken(now.addSecs(secondsLeft)));
        QTEST(tokens.hasValidToken(now), "valid");
        QTEST(tokens.isTokenExpiringSoon(now), "expiringSoon");
        QCOMPARE(tokens.getInstallId(), stored ? std::optional(QStringLiteral("install-1")) : std::nullopt);
        QCOMPARE(tokens.getDeviceFingerprint(),
                 stored ? std::optional(QStringLiteral("fingerprint")) : std::nullopt);
        QCOMPARE(tokens.getDeviceId(), stored ? std::optional(QStringLiteral("device-1")) : std::nullopt);
        QCOMPARE(tokens.getToken(), tokens.getAnonymousToken());
    }

    // A stored token goes to the item of its kind: an account's under the lock, with a generation.
    void savingATokenRoutesItByItsKind_data() {
        QTest::addColumn<AuthType>("authType");
        QTest::newRow("anonymous") << AuthType::anonymous;
        QTest::newRow("e-mail account") << AuthType::email;
    }
    void savingATokenRoutesItByItsKind() {
        QFETCH(AuthType, authType);
        auto keychain = testKeychain(QStringLiteral("route"));
        TokenStorage tokens = storage(keychain);
        StoredToken token = platformToken(QStringLiteral("a1"), QStringLiteral("r1"), 3600, std::nullopt);
        token.authType = authType;
        tokens.saveToken(token);
        if (authType == AuthType::anonymous) {
            QCOMPARE(tokens.getAnonymousToken(), token);
            QVERIFY(tokens.readPlatformToken().isAbsent());
            return;
        }
        QVERIFY(!tokens.getAnonymousToken());
        const std::optional<StoredToken> platform = tokens.getPlatformToken();
        QVERIFY(platform);
        QCOMPARE(platform->accessToken, QStringLiteral("a1"));
        QVERIFY(platform->credentialGeneration);
        // Without its lock an account's token is not written, and saying so is the caller's.
        TokenStorage unlocked(keychain, TestSupport::scratchPath(QStringLiteral("route")) +
                                            QStringLiteral("/gone/a.lock"));
        QVERIFY_THROWS_EXCEPTION(PlatformCredentialCoordinationError, unlocked.saveToken(token));
    }

    // The platform token as an optional: present only when it can be read and carries a generation.
    void platformTokenOrNothing() {
        auto keychain = testKeychain(QStringLiteral("optional"));
        TokenStorage tokens = storage(keychain);
        QVERIFY(!tokens.getPlatformToken());
        keychain.save(QByteArray("{not json"), TokenStorage::platformTokenKey);
        QVERIFY(!tokens.getPlatformToken());
        // An unreadable item is kept for a later read, not taken as absent.
        QCOMPARE(keychain.getData(TokenStorage::platformTokenKey), QByteArray("{not json"));
        keychain.save(platformToken(QStringLiteral("a"), QStringLiteral("r"), 3600, std::nullopt).encoded(),
                      TokenStorage::platformTokenKey);
        const std::optional<StoredToken> upgraded = tokens.getPlatformToken();
        QVERIFY(upgraded && upgraded->credentialGeneration);
        QCOMPARE(tokens.getPlatformToken(), upgraded);
    }

    // `clear` forgets the anonymous token alone; `clearAll` both, and a platform token it cannot clear
    // stays without failing the call.
    void clearingTokens() {
        auto keychain = testKeychain(QStringLiteral("clear"));
        TokenStorage tokens = storage(keychain);
        const QDateTime inAnHour = QDateTime::currentDateTimeUtc().addSecs(3600);
        tokens.saveAnonymousToken(anonymousToken(inAnHour));
        tokens.savePlatformToken(platformToken(QStringLiteral("p"), QStringLiteral("pr")));
        tokens.clear();
        QVERIFY(!tokens.getToken());
        QVERIFY(tokens.getPlatformToken());

        tokens.saveAnonymousToken(anonymousToken(inAnHour));
        TokenStorage unlocked(keychain, TestSupport::scratchPath(QStringLiteral("clear")) +
                                            QStringLiteral("/gone/a.lock"));
        unlocked.clearAll();
        QVERIFY(!tokens.getToken());
        QVERIFY(tokens.getPlatformToken());

        tokens.saveAnonymousToken(anonymousToken(inAnHour));
        tokens.clearAll();
        QVERIFY(!tokens.getToken());
        QVERIFY(tokens.readPlatformToken().isAbsent());
        // Nothing left to clear is no failure.
        tokens.clearAll();
        QVERIFY(tokens.readPlatformToken().isAbsent());
    }
};

ORVO_TEST_MAIN(tst_TokenStorage)
#include "tst_TokenStorage.moc"
