#include <CommonAuth/TokenRequest.h>

namespace CommonAuth {

QJsonObject TokenRequest::toJson() const {
    QJsonObject object{{QStringLiteral("challenge"), challenge},
                       {QStringLiteral("nonce"), nonce},
                       {QStringLiteral("install_id"), installId},
                       {QStringLiteral("device_fingerprint"), deviceFingerprint}};
    insertIfPresent(object, QStringLiteral("device_id"), deviceId);
    insertIfPresent(object, QStringLiteral("user_id"), userId);
    insertIfPresent(object, QStringLiteral("device_type"), deviceType);
    insertIfPresent(object, QStringLiteral("identifier_for_vendor"), identifierForVendor);
    insertIfPresent(object, QStringLiteral("device_model"), deviceModel);
    insertIfPresent(object, QStringLiteral("os_version"), osVersion);
    insertIfPresent(object, QStringLiteral("app_version"), appVersion);
    insertIfPresent(object, QStringLiteral("package_name"), packageName);
    return object;
}

TokenRequest TokenRequest::fromJson(const JsonReader& reader) {
    TokenRequest request;
    request.challenge = reader.requiredString(QStringLiteral("challenge"));
    request.nonce = reader.requiredString(QStringLiteral("nonce"));
    request.installId = reader.requiredString(QStringLiteral("install_id"));
    request.deviceId = reader.optionalString(QStringLiteral("device_id"));
    request.deviceFingerprint = reader.requiredString(QStringLiteral("device_fingerprint"));
    request.userId = reader.optionalString(QStringLiteral("user_id"));
    request.deviceType = reader.optionalString(QStringLiteral("device_type"));
    request.identifierForVendor = reader.optionalString(QStringLiteral("identifier_for_vendor"));
    request.deviceModel = reader.optionalString(QStringLiteral("device_model"));
    request.osVersion = reader.optionalString(QStringLiteral("os_version"));
    request.appVersion = reader.optionalString(QStringLiteral("app_version"));
    request.packageName = reader.optionalString(QStringLiteral("package_name"));
    return request;
}

} // namespace CommonAuth
