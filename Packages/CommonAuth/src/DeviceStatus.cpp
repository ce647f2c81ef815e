#include <CommonAuth/DeviceStatus.h>
#include <CommonAuth/InternetDateTime.h>

namespace CommonAuth {

QJsonObject DeviceStatus::toJson() const {
    return {{QStringLiteral("device_id"), deviceId},
            {QStringLiteral("device_fingerprint"), deviceFingerprint},
            {QStringLiteral("is_blocked"), isBlocked},
            {QStringLiteral("pow_count"), powCount},
            {QStringLiteral("expires_at"), expiresAt},
            {QStringLiteral("created_at"), InternetDateTime::format(createdAt)}};
}

DeviceStatus DeviceStatus::fromJson(const JsonReader& reader) {
    DeviceStatus status;
    status.deviceId = reader.requiredString(QStringLiteral("device_id"));
    status.deviceFingerprint = reader.requiredString(QStringLiteral("device_fingerprint"));
    status.isBlocked = reader.requiredBool(QStringLiteral("is_blocked"));
    status.powCount = reader.requiredInt(QStringLiteral("pow_count"));
    status.expiresAt = reader.requiredInt(QStringLiteral("expires_at"));
    const auto createdAt = InternetDateTime::parse(reader.requiredString(QStringLiteral("created_at")));
    if (!createdAt)
        reader.fail(QStringLiteral("created_at"), QStringLiteral("expected an internet date-time"));
    status.createdAt = *createdAt;
    return status;
}

} // namespace CommonAuth
