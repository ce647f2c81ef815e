#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/AccessibilityConfig.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace TessimarCore {
namespace {

bool searchesAny(const QStringList& patterns, const QString& text) {
    for (const QString& pattern : patterns) {
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        if (expression.isValid() && expression.match(text).hasMatch())
            return true;
    }
    return false;
}

QJsonObject requiredObject(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isObject())
        throw CommonKit::DecodingError(
            QStringLiteral("AccessibilityConfig: missing object \"%1\"").arg(QLatin1String(key)));
    return value.toObject();
}

QStringList requiredStrings(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isArray())
        throw CommonKit::DecodingError(
            QStringLiteral("AccessibilityConfig: missing array \"%1\"").arg(QLatin1String(key)));
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            throw CommonKit::DecodingError(
                QStringLiteral("AccessibilityConfig: non-string in \"%1\"").arg(QLatin1String(key)));
        strings.append(element.toString());
    }
    return strings;
}

AppAccessibilityConfig::AppList appList(const QJsonObject& json) {
    return {requiredStrings(json, "exact"), requiredStrings(json, "regex")};
}

URLAccessibilityConfig::URLList urlList(const QJsonObject& json) {
    return {requiredStrings(json, "exact"), requiredStrings(json, "prefix"), requiredStrings(json, "domain"),
            requiredStrings(json, "regex")};
}

QJsonObject toJson(const AppAccessibilityConfig::AppList& list) {
    return {{QStringLiteral("exact"), QJsonArray::fromStringList(list.exact)},
            {QStringLiteral("regex"), QJsonArray::fromStringList(list.regex)}};
}

QJsonObject toJson(const URLAccessibilityConfig::URLList& list) {
    return {{QStringLiteral("exact"), QJsonArray::fromStringList(list.exact)},
            {QStringLiteral("prefix"), QJsonArray::fromStringList(list.prefix)},
            {QStringLiteral("domain"), QJsonArray::fromStringList(list.domain)},
            {QStringLiteral("regex"), QJsonArray::fromStringList(list.regex)}};
}

} // namespace

bool AppAccessibilityConfig::AppList::matches(const QString& bundleId) const {
    if (bundleId.isEmpty())
        return false;
    return exact.contains(bundleId) || searchesAny(regex, bundleId);
}

bool URLAccessibilityConfig::URLList::matches(const QString& address) const {
    if (address.isEmpty())
        return false;
    if (exact.contains(address))
        return true;
    for (const QString& start : prefix) {
        if (address.startsWith(start))
            return true;
    }
    const QUrl parsed(address, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty() && domain.contains(parsed.host()))
        return true;
    return searchesAny(regex, address);
}

bool AccessibilityConfig::shouldCollectContext(const QString& bundleId,
                                               const std::optional<QString>& address) const {
    const bool appAllows = bundleId.isEmpty() || app.isWhitelisted(bundleId) || !app.isBlacklisted(bundleId);
    const bool urlAllows = !address || url.isWhitelisted(*address) || !url.isBlacklisted(*address);
    return appAllows && urlAllows;
}

bool AccessibilityConfig::shouldAttemptInsert(const QString& bundleId, const std::optional<QString>& address,
                                              bool isEditable) const {
    if (!bundleId.isEmpty() && app.isWhitelisted(bundleId))
        return true;
    if (!bundleId.isEmpty() && app.isBlacklisted(bundleId))
        return false;
    if (address && url.isWhitelisted(*address))
        return true;
    if (address && url.isBlacklisted(*address))
        return false;
    return isEditable;
}

AccessibilityConfig AccessibilityConfig::fromJson(const QJsonObject& json) {
    const QJsonValue version = json.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != static_cast<double>(version.toInt()))
        throw CommonKit::DecodingError(QStringLiteral("AccessibilityConfig: missing integer \"version\""));
    const QJsonObject appJson = requiredObject(json, "app");
    const QJsonObject urlJson = requiredObject(json, "url");
    AccessibilityConfig config;
    config.version = version.toInt();
    config.app = {appList(requiredObject(appJson, "whitelist")),
                  appList(requiredObject(appJson, "blacklist"))};
    config.url = {urlList(requiredObject(urlJson, "whitelist")),
                  urlList(requiredObject(urlJson, "blacklist"))};
    return config;
}

QJsonObject AccessibilityConfig::toJson() const {
    return {{QStringLiteral("version"), version},
            {QStringLiteral("app"),
             QJsonObject{{QStringLiteral("whitelist"), TessimarCore::toJson(app.whitelist)},
                         {QStringLiteral("blacklist"), TessimarCore::toJson(app.blacklist)}}},
            {QStringLiteral("url"),
             QJsonObject{{QStringLiteral("whitelist"), TessimarCore::toJson(url.whitelist)},
                         {QStringLiteral("blacklist"), TessimarCore::toJson(url.blacklist)}}}};
}

} // namespace TessimarCore
