#include <TestSupport/StandInAuthService.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace TestSupport {
namespace {

const QByteArray signingSecret = QByteArrayLiteral("stand-in-signing-secret");
const QString bundleId = QStringLiteral("org.orvokeyboard.OrvoKeyboard");

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

QString isoDate(qint64 unixSeconds) {
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
}

QString randomHex(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (auto& byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

QString newId(const QString& prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

StandInReply unauthorized(const QString& message) {
    return StandInReply::serviceError(401, QStringLiteral("UNAUTHORIZED"), message, {},
                                      QStringLiteral("authentication_error"));
}

StandInReply badRequest(const QString& code, const QString& message) {
    return StandInReply::serviceError(400, code, message, {}, QStringLiteral("invalid_request_error"));
}

StandInReply invalidCode(const QString& reason, const QString& action, int attemptsRemaining,
                         const QString& message) {
    return StandInReply::serviceError(
        400, QStringLiteral("INVALID_VERIFICATION_CODE"), message,
        {{QStringLiteral("details"), QJsonObject{{QStringLiteral("reason"), reason},
                                                 {QStringLiteral("action"), action},
                                                 {QStringLiteral("attempts_remaining"), attemptsRemaining}}}},
        QStringLiteral("invalid_request_error"));
}

bool plausibleEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s.]+$)"));
    return pattern.match(email).hasMatch();
}

constexpr int codeAttempts = 5;

} // namespace

QJsonObject StandInAuthService::Session::tokensJson() const {
    return tokenInfo(*this);
}

StandInAuthService::StandInAuthService(StandInBackEnd& backEnd) {
    installRoutes(backEnd);
}

void StandInAuthService::installRoutes(StandInBackEnd& backEnd) {
    backEnd.setHandler("GET", QStringLiteral("anon/auth/challenge"),
                       [this](const RecordedRequest&) { return challenge(); });
    backEnd.setHandler("POST", QStringLiteral("anon/auth/token"),
                       [this](const RecordedRequest& request) { return anonymousToken(request); });
    backEnd.setHandler("POST", QStringLiteral("anon/auth/refresh"),
                       [this](const RecordedRequest& request) { return refresh(request, true); });
    backEnd.setHandler("GET", QStringLiteral("anon/auth/status"),
                       [this](const RecordedRequest& request) { return deviceStatus(request); });
    backEnd.setHandler("POST", QStringLiteral("platform-auth/refresh"),
                       [this](const RecordedRequest& request) { return refresh(request, false); });
    backEnd.setHandler("POST", QStringLiteral("platform-auth/email/send-code"),
                       [this](const RecordedRequest& request) { return sendCode(request); });
    backEnd.setHandler("POST", QStringLiteral("platform-auth/email/login"),
                       [this](const RecordedRequest& request) { return login(request); });
    backEnd.setHandler("POST", QStringLiteral("platform-auth/delete-account"),
                       [this](const RecordedRequest& request) { return deleteAccount(request); });
}

StandInAuthService::Session StandInAuthService::signIn(const QString& email,
                                                       std::chrono::seconds accessLifetime) {
    bool isNew = false;
    const QString userId = userIdFor(email, &isNew);
    return issue(userId, email, newId(QStringLiteral("dev_")), QStringLiteral("mac"), false, accessLifetime);
}

bool StandInAuthService::isAccessTokenValid(const QString& accessToken) const {
    const auto found = m_accessTokens.find(accessToken);
    return found != m_accessTokens.end() && found->expiresAt > now();
}

QJsonObject StandInAuthService::claimsOf(const QString& accessToken) {
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
        .object();
}

StandInReply StandInAuthService::challenge() {
    const QString text = randomHex(16);
    m_openChallenges.insert(text);
    return StandInReply::json(200, QJsonObject{{QStringLiteral("challenge"), text},
                                               {QStringLiteral("difficulty"), m_powDifficulty},
                                               {QStringLiteral("expires_at"), now() + 300}});
}

StandInReply StandInAuthService::anonymousToken(const RecordedRequest& request) {
    const QJsonObject body = request.jsonBody();
    const QString challengeText = body.value(QStringLiteral("challenge")).toString();
    const QString nonce = body.value(QStringLiteral("nonce")).toString();
    const QString fingerprint = body.value(QStringLiteral("device_fingerprint")).toString();
    if (!m_openChallenges.remove(challengeText))
        return badRequest(QStringLiteral("INVALID_CHALLENGE"), QStringLiteral("Unknown or used challenge"));
    const QByteArray digest =
        QCryptographicHash::hash((challengeText + nonce).toUtf8(), QCryptographicHash::Sha256).toHex();
    if (!digest.startsWith(QByteArray(m_powDifficulty, '0')))
        return badRequest(QStringLiteral("POW_INVALID"),
                          QStringLiteral("Proof of work does not meet the difficulty"));
    if (m_blockedFingerprints.contains(fingerprint))
        return StandInReply::serviceError(403, QStringLiteral("DEVICE_BLOCKED"),
                                          QStringLiteral("This device is blocked"), {},
                                          QStringLiteral("permission_error"));

    const QString existingDevice = body.value(QStringLiteral("device_id")).toString();
    const bool isNewDevice = existingDevice.isEmpty();
    const QString deviceId = isNewDevice ? newId(QStringLiteral("dev_")) : existingDevice;
    const QString userId = body.value(QStringLiteral("user_id")).toString(newId(QStringLiteral("anon_")));
    ++m_powCounts[deviceId];
    const Session session = issue(userId, {}, deviceId, body.value(QStringLiteral("device_type")).toString(),
                                  true, m_accessLifetime);
    return StandInReply::json(
        200, QJsonObject{{QStringLiteral("user"),
                          QJsonObject{{QStringLiteral("user_id"), userId},
                                      {QStringLiteral("username"), userId},
                                      {QStringLiteral("login_source"), QStringLiteral("anonymous")},
                                      {QStringLiteral("is_new"), isNewDevice}}},
                         {QStringLiteral("device"),
                          QJsonObject{{QStringLiteral("device_id"), deviceId},
                                      {QStringLiteral("device_fingerprint"), fingerprint},
                                      {QStringLiteral("pow_count"), m_powCounts.value(deviceId)},
                                      {QStringLiteral("expires_at"), session.refreshTokenExpiresAt}}},
                         {QStringLiteral("tokens"), tokenInfo(session)},
                         {QStringLiteral("session"),
                          QJsonObject{{QStringLiteral("session_id"), newId(QStringLiteral("ses_"))},
                                      {QStringLiteral("device_type"),
                                       body.value(QStringLiteral("device_type")).toString()},
                                      {QStringLiteral("expires_at"), isoDate(session.refreshTokenExpiresAt)},
                                      {QStringLiteral("is_new_device"), isNewDevice}}}});
}

StandInReply StandInAuthService::refresh(const RecordedRequest& request, bool anonymous) {
    const QString presented = request.jsonBody().value(QStringLiteral("refresh_token")).toString();
    const auto found = m_refreshTokens.find(presented);
    if (found == m_refreshTokens.end() || found->anonymous != anonymous)
        return unauthorized(QStringLiteral("Invalid refresh token"));
    if (found->used)
        return unauthorized(QStringLiteral("Refresh token already used"));
    if (found->expiresAt <= now())
        return unauthorized(QStringLiteral("Refresh token expired"));
    found->used = true;
    const RefreshRecord record = *found;
    const Session session =
        issue(record.userId, {}, record.deviceId, record.deviceType, anonymous, m_accessLifetime);
    return StandInReply::json(200, tokenInfo(session));
}

StandInReply StandInAuthService::deviceStatus(const RecordedRequest& request) {
    const auto found = m_accessTokens.find(QString::fromLatin1(request.bearerToken()));
    if (found == m_accessTokens.end() || !found->anonymous || found->expiresAt <= now())
        return unauthorized(QStringLiteral("Invalid access token"));
    return StandInReply::json(200,
                              QJsonObject{{QStringLiteral("device_id"), found->deviceId},
                                          {QStringLiteral("device_fingerprint"), QString()},
                                          {QStringLiteral("is_blocked"), false},
                                          {QStringLiteral("pow_count"), m_powCounts.value(found->deviceId)},
                                          {QStringLiteral("expires_at"), found->expiresAt},
                                          {QStringLiteral("created_at"), isoDate(now())}});
}

StandInReply StandInAuthService::sendCode(const RecordedRequest& request) {
    const QString email = request.jsonBody().value(QStringLiteral("email")).toString();
    if (!plausibleEmail(email)) {
        return StandInReply::serviceError(
            422, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Request validation failed"),
            {{QStringLiteral("details"),
              QJsonObject{
                  {QStringLiteral("fields"),
                   QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("body.email")},
                                          {QStringLiteral("message"), QStringLiteral("Invalid email")}}}}}}},
            QStringLiteral("validation_error"));
    }
    m_pendingCodes.insert(email, PendingCode{m_verificationCode, 0});
    ++m_codesSent[email];
    return StandInReply::json(200, QJsonObject{{QStringLiteral("can_resend_after"), 60}});
}

StandInReply StandInAuthService::login(const RecordedRequest& request) {
    const QJsonObject body = request.jsonBody();
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString code = body.value(QStringLiteral("code")).toString();
    const auto pending = m_pendingCodes.find(email);
    if (pending == m_pendingCodes.end()) {
        return invalidCode(QStringLiteral("expired_or_missing"), QStringLiteral("request_new_code"), 0,
                           QStringLiteral("Verification code does not exist or has expired"));
    }
    if (pending->code != code) {
        const int remaining = codeAttempts - ++pending->wrongAttempts;
        if (remaining <= 0) {
            m_pendingCodes.erase(pending);
            return invalidCode(QStringLiteral("attempts_exhausted"), QStringLiteral("request_new_code"), 0,
                               QStringLiteral("Too many attempts"));
        }
        return invalidCode(QStringLiteral("invalid"), QStringLiteral("retry"), remaining,
                           QStringLiteral("Invalid verification code"));
    }
    m_pendingCodes.erase(pending);

    const QJsonObject deviceInfo = body.value(QStringLiteral("device_info")).toObject();
    bool isNew = false;
    const QString userId = userIdFor(email, &isNew);
    const QString deviceType = deviceInfo.value(QStringLiteral("device_type")).toString();
    const Session session = issue(userId, email, deviceInfo.value(QStringLiteral("device_id")).toString(),
                                  deviceType, false, m_accessLifetime);
    return StandInReply::json(
        200, QJsonObject{{QStringLiteral("user"),
                          QJsonObject{{QStringLiteral("id"), userId},
                                      {QStringLiteral("email"), email},
                                      {QStringLiteral("login_source"), QStringLiteral("email")},
                                      {QStringLiteral("is_registered"), true},
                                      {QStringLiteral("is_new"), isNew},
                                      {QStringLiteral("roles"), QJsonArray{QStringLiteral("user")}}}},
                         {QStringLiteral("tokens"), tokenInfo(session)},
                         {QStringLiteral("session"),
                          QJsonObject{{QStringLiteral("session_id"), newId(QStringLiteral("ses_"))},
                                      {QStringLiteral("device_type"), deviceType},
                                      {QStringLiteral("device_name"),
                                       deviceInfo.value(QStringLiteral("device_name"))},
                                      {QStringLiteral("expires_at"), isoDate(session.refreshTokenExpiresAt)},
                                      {QStringLiteral("is_new_device"), isNew}}}});
}

StandInReply StandInAuthService::deleteAccount(const RecordedRequest& request) {
    const auto found = m_accessTokens.find(QString::fromLatin1(request.bearerToken()));
    if (found == m_accessTokens.end() || found->anonymous || found->expiresAt <= now())
        return unauthorized(QStringLiteral("Invalid access token"));
    const QString userId = found->userId;
    int invalidated = 0;
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();) {
        if (it->userId == userId) {
            invalidated += it->used ? 0 : 1;
            it = m_refreshTokens.erase(it);
        } else {
            ++it;
        }
    }
    m_accessTokens.removeIf([&](const auto& entry) { return entry.value().userId == userId; });
    m_userIdsByEmail.removeIf([&](const auto& entry) { return entry.value() == userId; });
    return StandInReply::json(200,
                              QJsonObject{{QStringLiteral("deleted"), true},
                                          {QStringLiteral("bundle_id"), bundleId},
                                          {QStringLiteral("deactivated_at"), isoDate(now())},
                                          {QStringLiteral("sessions_invalidated"), invalidated},
                                          {QStringLiteral("message"), QStringLiteral("Account deleted")}});
}

StandInAuthService::Session StandInAuthService::issue(const QString& userId, const QString& email,
                                                      const QString& deviceId, const QString& deviceType,
                                                      bool anonymous, std::chrono::seconds accessLifetime) {
    const qint64 issuedAt = now();
    Session session;
    session.userId = userId;
    session.email = email;
    session.deviceId = deviceId;
    session.accessTokenExpiresAt = issuedAt + accessLifetime.count();
    session.refreshTokenExpiresAt = issuedAt + m_refreshLifetime.count();
    session.accessToken =
        makeAccessToken(userId, deviceId, deviceType, anonymous, issuedAt, session.accessTokenExpiresAt);
    session.refreshToken = QStringLiteral("rt_") + randomHex(24);
    m_accessTokens.insert(session.accessToken,
                          AccessRecord{userId, deviceId, anonymous, session.accessTokenExpiresAt});
    m_refreshTokens.insert(session.refreshToken, RefreshRecord{userId, deviceId, deviceType, anonymous, false,
                                                               session.refreshTokenExpiresAt});
    return session;
}

QString StandInAuthService::makeAccessToken(const QString& userId, const QString& deviceId,
                                            const QString& deviceType, bool anonymous, qint64 issuedAt,
                                            qint64 expiresAt) const {
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonArray scope =
        anonymous ? QJsonArray{QStringLiteral("asr"), QStringLiteral("llm")}
                  : QJsonArray{QStringLiteral("asr"), QStringLiteral("llm"), QStringLiteral("sync")};
    const QJsonObject claims{{QStringLiteral("sub"), userId},
                             {QStringLiteral("jti"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("type"), QStringLiteral("access")},
                             {QStringLiteral("device_type"), deviceType},
                             {QStringLiteral("device_id"), deviceId},
                             {QStringLiteral("scope"), scope},
                             {QStringLiteral("exp"), expiresAt},
                             {QStringLiteral("iat"), issuedAt},
                             {QStringLiteral("bundle_id"), bundleId},
                             {QStringLiteral("aud"), QStringLiteral("orvo-api")},
                             {QStringLiteral("iss"), QStringLiteral("stand-in")}};
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                    base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, signingSecret, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

QJsonObject StandInAuthService::tokenInfo(const Session& session) {
    return QJsonObject{{QStringLiteral("access_token"), session.accessToken},
                       {QStringLiteral("refresh_token"), session.refreshToken},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), session.accessTokenExpiresAt - now()},
                       {QStringLiteral("access_token_expires_at"), session.accessTokenExpiresAt},
                       {QStringLiteral("refresh_token_expires_at"), session.refreshTokenExpiresAt}};
}

QString StandInAuthService::userIdFor(const QString& email, bool* isNew) {
    const auto found = m_userIdsByEmail.find(email);
    *isNew = found == m_userIdsByEmail.end();
    if (!*isNew)
        return *found;
    const QString userId = newId(QStringLiteral("usr_"));
    m_userIdsByEmail.insert(email, userId);
    return userId;
}

} // namespace TestSupport
