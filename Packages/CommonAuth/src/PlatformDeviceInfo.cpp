#include <CommonAuth/DeviceInfoProvider.h>
#include <CommonAuth/PlatformDeviceInfo.h>

#include <QSysInfo>

namespace CommonAuth {

PlatformDeviceInfo PlatformDeviceInfo::current(const std::optional<QString>& existingDeviceId,
                                               const QString& installId, const QString& fingerprint,
                                               const std::optional<QString>& distributionChannel,
                                               DeviceIdSource existingDeviceIdSource) {
    const DeviceInfoPayload facts = DeviceInfoProvider::getDeviceInfo();
    QMap<QString, QString> extra{{QStringLiteral("device_fingerprint"), fingerprint},
                                 {QStringLiteral("install_id"), installId},
                                 {QStringLiteral("device_model"), facts.deviceModel},
                                 {QStringLiteral("os_version"), facts.osVersion()},
                                 {QStringLiteral("app_version"), facts.appVersion}};
    static const QStringList channels{QStringLiteral("official"), QStringLiteral("appstore"),
                                      QStringLiteral("testflight")};
    if (distributionChannel && channels.contains(*distributionChannel))
        extra.insert(QStringLiteral("distribution_channel"), *distributionChannel);
    if (facts.packageName)
        extra.insert(QStringLiteral("package_name"), *facts.packageName);
    if (existingDeviceId && existingDeviceIdSource == DeviceIdSource::anonymous)
        extra.insert(QStringLiteral("anon_device_id"), *existingDeviceId);

    PlatformDeviceInfo info;
    info.deviceType = DeviceInfoProvider::deviceType();
    info.deviceId = existingDeviceId.value_or(installId);
    const QString hostName = QSysInfo::machineHostName();
    info.deviceName = hostName.isEmpty() ? QStringLiteral("Linux") : hostName;
    info.extraData = extra;
    return info;
}

QJsonObject PlatformDeviceInfo::toJson() const {
    QJsonObject object{{QStringLiteral("device_type"), deviceType},
                       {QStringLiteral("device_id"), deviceId},
                       {QStringLiteral("device_name"), deviceName},
                       {QStringLiteral("schema_version"), schemaVersion}};
    if (extraData) {
        QJsonObject extra;
        for (auto it = extraData->begin(); it != extraData->end(); ++it)
            extra.insert(it.key(), it.value());
        object.insert(QStringLiteral("extra_data"), extra);
    }
    return object;
}

} // namespace CommonAuth
