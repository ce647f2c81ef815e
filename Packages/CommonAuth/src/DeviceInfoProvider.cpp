#include <CommonAuth/DeviceInfoProvider.h>

#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

namespace CommonAuth {

QString DeviceInfoProvider::systemVersion() {
    return QSysInfo::prettyProductName();
}

DeviceInfoPayload DeviceInfoProvider::getDeviceInfo() {
    return deviceInfo(CommonKit::BundleInfo::main());
}

DeviceInfoPayload DeviceInfoProvider::deviceInfo(const CommonKit::BundleInfo& bundle) {
    DeviceInfoPayload payload;
    payload.deviceModel = QStringLiteral("Linux");
    payload.systemName = QStringLiteral("Linux");
    payload.systemVersion = systemVersion();
    payload.appVersion = bundle.shortVersion.isEmpty() ? QStringLiteral("unknown") : bundle.shortVersion;
    payload.appBuild = bundle.buildNumber.isEmpty() ? QStringLiteral("unknown") : bundle.buildNumber;
    payload.locale = QLocale::system().name();
    payload.timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    payload.packageName = bundle.identifier;
    return payload;
}

} // namespace CommonAuth
