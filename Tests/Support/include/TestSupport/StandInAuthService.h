#pragma once

#include <TestSupport/StandInBackEnd.h>

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>

namespace TestSupport {

// The authentication and account service, played on a stand-in back end: anonymous device sign-in by
// proof of work, e-mail code sign-in, refresh with rotation (a refresh token works once; using it again
// is answered 401), account deletion, and errors in the services' envelope. Access tokens are JWT-shaped
// (HS256 over a secret of this stand-in) and carry the usual claims. Tests may still script any route of
// the back end; scripted replies come before these handlers.
class StandInAuthService {
public:
    struct Session {
        QString userId;
        QString email;
        QString deviceId;
        QString accessToken;
        QString refreshToken;
        qint64 accessTokenExpiresAt = 0;
        qint64 refreshTokenExpiresAt = 0;
        // The "tokens" object of a sign-in reply.
        QJsonObject tokensJson() const;
    };

    explicit StandInAuthService(StandInBackEnd& backEnd);

    void setPowDifficulty(int difficulty) { m_powDifficulty = difficulty; }
    void setAccessTokenLifetime(std::chrono::seconds lifetime) { m_accessLifetime = lifetime; }
    void setRefreshTokenLifetime(std::chrono::seconds lifetime) { m_refreshLifetime = lifetime; }
    // The code every send-code request "mails" (default "123456").
    void setVerificationCode(const QString& code) { m_verificationCode = code; }
    void blockDeviceFingerprint(const QString& fingerprint) { m_blockedFingerprints.insert(fingerprint); }

    // An account session as a completed e-mail sign-in would start it, with the given access lifetime.
    Session signIn(const QString& email, std::chrono::seconds accessLifetime);

    bool isAccessTokenValid(const QString& accessToken) const;
    bool accountExists(const QString& email) const { return m_userIdsByEmail.contains(email); }
    // How many codes were sent to the address.
    int codesSent(const QString& email) const { return m_codesSent.value(email); }
    // The claims of a token this stand-in issued.
    static QJsonObject claimsOf(const QString& accessToken);

private:
    struct RefreshRecord {
        QString userId;
        QString deviceId;
        QString deviceType;
        bool anonymous = false;
        bool used = false;
        qint64 expiresAt = 0;
    };
    struct AccessRecord {
        QString userId;
        QString deviceId;
        bool anonymous = false;
        qint64 expiresAt = 0;
    };
    struct PendingCode {
        QString code;
        int wrongAttempts = 0;
    };

    void installRoutes(StandInBackEnd& backEnd);
    StandInReply challenge();
    StandInReply anonymousToken(const RecordedRequest& request);
    StandInReply refresh(const RecordedRequest& request, bool anonymous);
    StandInReply deviceStatus(const RecordedRequest& request);
    StandInReply sendCode(const RecordedRequest& request);
    StandInReply login(const RecordedRequest& request);
    StandInReply deleteAccount(const RecordedRequest& request);

    Session issue(const QString& userId, const QString& email, const QString& deviceId,
                  const QString& deviceType, bool anonymous, std::chrono::seconds accessLifetime);
    QString makeAccessToken(const QString& userId, const QString& deviceId, const QString& deviceType,
                            bool anonymous, qint64 issuedAt, qint64 expiresAt) const;
    static QJsonObject tokenInfo(const Session& session);
    QString userIdFor(const QString& email, bool* isNew);

    int m_powDifficulty = 2;
    std::chrono::seconds m_accessLifetime{3600};
    std::chrono::seconds m_refreshLifetime{30 * 24 * 3600};
    QString m_verificationCode = QStringLiteral("123456");
    QSet<QString> m_blockedFingerprints;
    QSet<QString> m_openChallenges;
    QHash<QString, AccessRecord> m_accessTokens;
    QHash<QString, RefreshRecord> m_refreshTokens;
    QHash<QString, QString> m_userIdsByEmail;
    QHash<QString, PendingCode> m_pendingCodes;
    QHash<QString, int> m_codesSent;
    QHash<QString, int> m_powCounts;
};

} // namespace TestSupport
