#pragma once

#include <CommonAuth/RegionDetectionMethod.h>
#include <CommonAuth/StorageRegion.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace CommonAuth {

// The outcome of one detection, or of reading the stored record back.
struct RegionDetectionResult {
    StorageRegion region = StorageRegion::global;
    RegionDetectionMethod method = RegionDetectionMethod::fallback;
    // Whole milliseconds from sending to the complete reply; absent when the probe did not answer.
    std::optional<qint64> cnLatencyMs;
    std::optional<qint64> globalLatencyMs;
    QDateTime detectedAt;
    // Exactly as the location lookup returned it.
    std::optional<QString> countryCode;
    // Rebuilt from the stored record.
    bool isCached = false;
};

} // namespace CommonAuth
