#pragma once

#include <CommonAuth/StoredToken.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainManager.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

// A keychain of the test's own in the harness's Secret Service: a fresh service name, so test programs
// running side by side never see each other's items.
inline CommonSettings::KeychainManager testKeychain(const QString& purpose) {
    return CommonSettings::KeychainManager(
        QStringLiteral("org.orvokeyboard.test.%1.%2")
            .arg(purpose, QUuid::createUuid().toString(QUuid::Id128).left(12)),
        QStringLiteral("test-group"));
}

// A platform credential as a sign-in stores it, expiring `secondsLeft` from now.
inline CommonAuth::StoredToken platformToken(const QString& access, const QString& refresh,
                                             qint64 secondsLeft = 3600,
                                             std::optional<QUuid> generation = QUuid::createUuid()) {
    CommonAuth::StoredToken token;
    token.accessToken = access;
    token.refreshToken = refresh;
    token.deviceId = QStringLiteral("device-1");
    token.installId = QStringLiteral("install-1");
    token.userId = QStringLiteral("user-1");
    token.deviceFingerprint = QStringLiteral("fingerprint");
    token.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
    token.refreshTokenExpiresAt = QDateTime::currentDateTimeUtc().addDays(30);
    token.authType = CommonAuth::AuthType::email;
    token.credentialGeneration = generation;
    return token;
}
