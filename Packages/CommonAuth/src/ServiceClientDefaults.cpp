#include <CommonAuth/ServiceClientDefaults.h>
#include <CommonKit/BundleInfo.h>

#include <QVariant>

namespace CommonAuth {
namespace {

QUrl fromSetting(const char* key, const char* builtInOrigin, const char* path) {
    const QVariant value = CommonKit::BundleInfo::main().infoDictionary.value(QLatin1String(key));
    QString origin = value.typeId() == QMetaType::QString && !value.toString().isEmpty()
                         ? value.toString()
                         : QString::fromLatin1(builtInOrigin);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return QUrl(origin + QLatin1String(path));
}

} // namespace

QUrl ServiceClientDefaults::primaryServiceBaseURL() {
    return fromSetting("OrvoAPIOrigin", "https://api.orvokeyboard.com", "/api/internal/v1");
}

QUrl ServiceClientDefaults::cnPingEndpoint() {
    return fromSetting("OrvoRegionPingCNOrigin", "https://ping-cn.orvokeyboard.com", "/ping");
}

QUrl ServiceClientDefaults::globalPingEndpoint() {
    return fromSetting("OrvoRegionPingGlobalOrigin", "https://ping-global.orvokeyboard.com", "/ping");
}

} // namespace CommonAuth
