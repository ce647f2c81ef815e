#include <CommonAuth/CachedRegionResult.h>
#include <CommonAuth/GeoIPResponse.h>
#include <CommonAuth/RegionDetectionMethod.h>
#include <CommonAuth/StorageRegion.h>

#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace CommonAuth {
namespace {

// The reference date of the stored record's time stamps.
const QDateTime referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

QString systemLocaleIdentifier(const QLocale& locale) {
    QString identifier = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript)
        identifier += QLatin1Char('-') + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        identifier += QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
    return identifier;
}

} // namespace

QString storageRegionRawValue(StorageRegion region) {
    return region == StorageRegion::cn ? QStringLiteral("cn") : QStringLiteral("global");
}

std::optional<StorageRegion> storageRegionFromRawValue(const QString& rawValue) {
    for (const auto region : allStorageRegions()) {
        if (storageRegionRawValue(region) == rawValue)
            return region;
    }
    return std::nullopt;
}

QList<StorageRegion> allStorageRegions() {
    return {StorageRegion::cn, StorageRegion::global};
}

StorageRegion storageRegionForLocale(const QString& identifier, const QString& languageCode) {
    const QString lowered = identifier.toLower();
    if (lowered.contains(QStringLiteral("cn")) || lowered.contains(QStringLiteral("hans")) ||
        languageCode.toLower() == QStringLiteral("zh"))
        return StorageRegion::cn;
    return StorageRegion::global;
}

StorageRegion defaultStorageRegion() {
    const QLocale locale = QLocale::system();
    const QString language =
        locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language());
    return storageRegionForLocale(systemLocaleIdentifier(locale), language);
}

QString regionDetectionMethodRawValue(RegionDetectionMethod method) {
    switch (method) {
    case RegionDetectionMethod::geoip:
        return QStringLiteral("geoip");
    case RegionDetectionMethod::latency:
        return QStringLiteral("latency");
    case RegionDetectionMethod::device:
        return QStringLiteral("device");
    case RegionDetectionMethod::cached:
        return QStringLiteral("cached");
    case RegionDetectionMethod::fallback:
        break;
    }
    return QStringLiteral("fallback");
}

std::optional<RegionDetectionMethod> regionDetectionMethodFromRawValue(const QString& rawValue) {
    for (const auto method :
         {RegionDetectionMethod::geoip, RegionDetectionMethod::latency, RegionDetectionMethod::device,
          RegionDetectionMethod::cached, RegionDetectionMethod::fallback}) {
        if (regionDetectionMethodRawValue(method) == rawValue)
            return method;
    }
    return std::nullopt;
}

CachedRegionResult CachedRegionResult::from(const RegionDetectionResult& result) {
    return {result.region,      result.method,          result.countryCode,
            result.cnLatencyMs, result.globalLatencyMs, result.detectedAt};
}

QJsonObject CachedRegionResult::toJson() const {
    QJsonObject object{{QStringLiteral("region"), storageRegionRawValue(region)},
                       {QStringLiteral("method"), regionDetectionMethodRawValue(method)}};
    insertIfPresent(object, QStringLiteral("countryCode"), countryCode);
    insertIfPresent(object, QStringLiteral("cnLatencyMs"), cnLatencyMs);
    insertIfPresent(object, QStringLiteral("globalLatencyMs"), globalLatencyMs);
    object.insert(QStringLiteral("detectedAt"), double(referenceDate.msecsTo(detectedAt)) / 1000.0);
    return object;
}

CachedRegionResult CachedRegionResult::fromJson(const JsonReader& reader) {
    CachedRegionResult record;
    const QString region = reader.requiredString(QStringLiteral("region"));
    const auto parsedRegion = storageRegionFromRawValue(region);
    if (!parsedRegion)
        reader.fail(QStringLiteral("region"), QStringLiteral("unknown region ") + region);
    record.region = *parsedRegion;
    const QString method = reader.requiredString(QStringLiteral("method"));
    const auto parsedMethod = regionDetectionMethodFromRawValue(method);
    if (!parsedMethod)
        reader.fail(QStringLiteral("method"), QStringLiteral("unknown method ") + method);
    record.method = *parsedMethod;
    record.countryCode = reader.optionalString(QStringLiteral("countryCode"));
    record.cnLatencyMs = reader.optionalInt(QStringLiteral("cnLatencyMs"));
    record.globalLatencyMs = reader.optionalInt(QStringLiteral("globalLatencyMs"));
    const double seconds = reader.requiredNumber(QStringLiteral("detectedAt"));
    record.detectedAt = referenceDate.addMSecs(qint64(std::llround(seconds * 1000.0)));
    return record;
}

QJsonObject GeoIPResponse::toJson() const {
    QJsonObject object;
    insertIfPresent(object, QStringLiteral("country_code"), countryCode);
    insertIfPresent(object, QStringLiteral("country_name"), countryName);
    insertIfPresent(object, QStringLiteral("ip"), ip);
    return object;
}

GeoIPResponse GeoIPResponse::fromJson(const JsonReader& reader) {
    return {reader.optionalString(QStringLiteral("country_code")),
            reader.optionalString(QStringLiteral("country_name")),
            reader.optionalString(QStringLiteral("ip"))};
}

} // namespace CommonAuth
