#include <CommonAuth/DeviceInfoPayload.h>

namespace CommonAuth {

QJsonObject DeviceInfoPayload::toJson() const {
    QJsonObject object{{QStringLiteral("device_model"), deviceModel},
                       {QStringLiteral("system_name"), systemName},
                       {QStringLiteral("system_version"), systemVersion},
                       {QStringLiteral("app_version"), appVersion},
                       {QStringLiteral("app_build"), appBuild},
                       {QStringLiteral("screen_width"), screenWidth},
                       {QStringLiteral("screen_height"), screenHeight},
                       {QStringLiteral("locale"), locale},
                       {QStringLiteral("timezone"), timezone}};
    insertIfPresent(object, QStringLiteral("identifier_for_vendor"), identifierForVendor);
    insertIfPresent(object, QStringLiteral("package_name"), packageName);
    return object;
}

DeviceInfoPayload DeviceInfoPayload::fromJson(const JsonReader& reader) {
    DeviceInfoPayload payload;
    payload.deviceModel = reader.requiredString(QStringLiteral("device_model"));
    payload.systemName = reader.requiredString(QStringLiteral("system_name"));
    payload.systemVersion = reader.requiredString(QStringLiteral("system_version"));
    payload.appVersion = reader.requiredString(QStringLiteral("app_version"));
    payload.appBuild = reader.requiredString(QStringLiteral("app_build"));
    payload.screenWidth = reader.requiredInt(QStringLiteral("screen_width"));
    payload.screenHeight = reader.requiredInt(QStringLiteral("screen_height"));
    payload.locale = reader.requiredString(QStringLiteral("locale"));
    payload.timezone = reader.requiredString(QStringLiteral("timezone"));
    payload.identifierForVendor = reader.optionalString(QStringLiteral("identifier_for_vendor"));
    payload.packageName = reader.optionalString(QStringLiteral("package_name"));
    return payload;
}

} // namespace CommonAuth
