#include <CommonKit/LogKit.h>
#include <Shared/Config/ServiceOriginOverride.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace OrvoKeyboard {

const QStringList& ServiceOriginOverride::keys() {
    static const QStringList names{QStringLiteral("OrvoAPIOrigin"),
                                   QStringLiteral("OrvoAPIEdgeOrigin"),
                                   QStringLiteral("OrvoAcceleratedAPIOrigin"),
                                   QStringLiteral("OrvoAcceleratedAPIEdgeOrigin"),
                                   QStringLiteral("OrvoStreamingASROrigin"),
                                   QStringLiteral("OrvoStreamingASREdgeOrigin"),
                                   QStringLiteral("OrvoRegionPingCNOrigin"),
                                   QStringLiteral("OrvoRegionPingGlobalOrigin")};
    return names;
}

#ifdef ORVO_RELEASE_BUILD

CommonKit::BundleInfo ServiceOriginOverride::applied(CommonKit::BundleInfo info, const QProcessEnvironment&) {
    return info;
}

#else

namespace {

const CommonKit::LogCategory serviceOriginOverrideLog{QStringLiteral("ServiceOriginOverride")};

// Scheme, host and optionally a port; nothing else.
bool isBareOrigin(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() &&
           (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() &&
           !url.hasFragment();
}

} // namespace

CommonKit::BundleInfo ServiceOriginOverride::applied(CommonKit::BundleInfo info,
                                                     const QProcessEnvironment& environment) {
    if (!environment.contains(environmentVariable))
        return info;
    const QJsonDocument document = QJsonDocument::fromJson(environment.value(environmentVariable).toUtf8());
    if (!document.isObject()) {
        CommonKit::logWarning(QStringLiteral("Ignored service origins that are not a JSON object"),
                              serviceOriginOverrideLog);
        return info;
    }
    const QJsonObject origins = document.object();
    for (auto entry = origins.begin(); entry != origins.end(); ++entry) {
        const QString origin = entry.value().toString();
        if (!keys().contains(entry.key()) || !isBareOrigin(origin)) {
            CommonKit::logWarning(QStringLiteral("Ignored service origin override for ") + entry.key(),
                                  serviceOriginOverrideLog);
            continue;
        }
        info.infoDictionary.insert(entry.key(), origin);
        CommonKit::logInfo(QStringLiteral("Service origin overridden: ") + entry.key(),
                           serviceOriginOverrideLog);
    }
    return info;
}

#endif

} // namespace OrvoKeyboard
