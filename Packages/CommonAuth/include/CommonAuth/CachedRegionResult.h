#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonAuth/RegionDetectionMethod.h>
#include <CommonAuth/RegionDetectionResult.h>
#include <CommonAuth/StorageRegion.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The region record each program keeps across launches in its own standard defaults, under
// "com.commonauth.regionDetection.cache". Its keys are written exactly as named here, and "detectedAt" is
// in seconds since 2001-01-01 00:00:00 UTC.
struct CachedRegionResult {
    static inline const QString defaultsKey = QStringLiteral("com.commonauth.regionDetection.cache");

    StorageRegion region = StorageRegion::global;
    RegionDetectionMethod method = RegionDetectionMethod::fallback;
    std::optional<QString> countryCode;
    std::optional<qint64> cnLatencyMs;
    std::optional<qint64> globalLatencyMs;
    QDateTime detectedAt;

    static CachedRegionResult from(const RegionDetectionResult& result);

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError.
    static CachedRegionResult fromJson(const JsonReader& reader);

    friend bool operator==(const CachedRegionResult&, const CachedRegionResult&) = default;
};

} // namespace CommonAuth
