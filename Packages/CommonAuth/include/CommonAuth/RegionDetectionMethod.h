#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// How a storage region was chosen.
enum class RegionDetectionMethod {
    geoip,    // the location lookup's country code
    latency,  // the faster ping endpoint
    device,   // both probes answered, neither won: the locale rule
    cached,   // read back from the stored record
    fallback, // both probes failed: the locale rule
};

QString regionDetectionMethodRawValue(RegionDetectionMethod method);
std::optional<RegionDetectionMethod> regionDetectionMethodFromRawValue(const QString& rawValue);

} // namespace CommonAuth
