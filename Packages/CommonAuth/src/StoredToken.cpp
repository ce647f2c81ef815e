#include <CommonAuth/StoredToken.h>
#include <CommonKit/UuidText.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace CommonAuth {
namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceDateMilliseconds = 978'307'200'000;

double referenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceDateMilliseconds) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + referenceDateMilliseconds,
                                          Qt::UTC);
}

std::optional<QDateTime> optionalDate(const JsonReader& reader, const QString& key) {
    const auto seconds = reader.optionalNumber(key);
    return seconds ? std::optional<QDateTime>(fromReferenceSeconds(*seconds)) : std::nullopt;
}

} // namespace

bool StoredToken::isValid(const QDateTime& now) const {
    return expiresAt > now;
}

bool StoredToken::isExpiringSoon(const QDateTime& now) const {
    return now.msecsTo(expiresAt) < refreshMarginSeconds * 1000;
}

bool StoredToken::isRefreshTokenValid(const QDateTime& now) const {
    return refreshToken && refreshTokenExpiresAt && *refreshTokenExpiresAt > now;
}

QJsonObject StoredToken::toJson() const {
    QJsonObject object{{QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("deviceId"), deviceId},
                       {QStringLiteral("installId"), installId},
                       {QStringLiteral("deviceFingerprint"), deviceFingerprint},
                       {QStringLiteral("expiresAt"), referenceSeconds(expiresAt)},
                       {QStringLiteral("authType"), authTypeRawValue(authType)}};
    insertIfPresent(object, QStringLiteral("refreshToken"), refreshToken);
    insertIfPresent(object, QStringLiteral("userId"), userId);
    if (refreshTokenExpiresAt)
        object.insert(QStringLiteral("refreshTokenExpiresAt"), referenceSeconds(*refreshTokenExpiresAt));
    if (scope)
        object.insert(QStringLiteral("scope"), QJsonArray::fromStringList(*scope));
    if (credentialGeneration)
        object.insert(QStringLiteral("credentialGeneration"), CommonKit::uuidText(*credentialGeneration));
    return object;
}

QByteArray StoredToken::encoded() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

StoredToken StoredToken::fromJson(const JsonReader& reader) {
    StoredToken token;
    token.accessToken = reader.requiredString(QStringLiteral("accessToken"));
    token.refreshToken = reader.optionalString(QStringLiteral("refreshToken"));
    token.deviceId = reader.requiredString(QStringLiteral("deviceId"));
    token.installId = reader.requiredString(QStringLiteral("installId"));
    token.userId = reader.optionalString(QStringLiteral("userId"));
    token.deviceFingerprint = reader.requiredString(QStringLiteral("deviceFingerprint"));
    token.expiresAt = fromReferenceSeconds(reader.requiredNumber(QStringLiteral("expiresAt")));
    token.refreshTokenExpiresAt = optionalDate(reader, QStringLiteral("refreshTokenExpiresAt"));
    token.authType =
        authTypeFromRawValue(reader.stringIfPresent(QStringLiteral("authType")).value_or(QString()))
            .value_or(AuthType::anonymous);
    token.scope = reader.stringArrayIfPresent(QStringLiteral("scope"));
    if (const auto generation = reader.stringIfPresent(QStringLiteral("credentialGeneration"))) {
        const QUuid uuid = QUuid::fromString(*generation);
        if (generation->size() == 36 && !uuid.isNull())
            token.credentialGeneration = uuid;
    }
    return token;
}

} // namespace CommonAuth
