#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <Models/CapabilityConfidence.h>
#include <Models/CapabilitySource.h>
#include <Models/InsertionStrategy.h>
#include <optional>

namespace OrvoKeyboardHelper {

// How a kind of text field takes inserted text, as predicted or learned.
struct FieldCapability {
    // "macOS" and "iOS" come from records other builds wrote; this one writes "linux".
    enum class Platform { macOS, iOS, linux };

    qint64 schemaVersion = 1;
    QString classifierVersion;
    Platform platform = Platform::linux;
    InsertionStrategy strategy = InsertionStrategy::unknown;
    CapabilityConfidence confidence = CapabilityConfidence::none;
    CapabilitySource source = CapabilitySource::predictedOnly;
    QString reason;
    std::optional<QDateTime> predictedAt;
    std::optional<QDateTime> observedAt;
    qint64 observationSamples = 0;
    // When the field's application last reported an accessible insertion into it done and the field did
    // not change: it drops such insertions, and text goes into it by paste. Absent from records of other
    // builds.
    std::optional<QDateTime> accessibleInsertionDroppedAt;

    // The stored object: dates as seconds since 2001-01-01, left out when absent, enumerations by raw value.
    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError for a missing required member, a wrong type, an unknown raw value or a
    // time out of the range of dates.
    static FieldCapability fromJson(const QJsonObject& object);

    friend bool operator==(const FieldCapability&, const FieldCapability&) = default;
};

} // namespace OrvoKeyboardHelper
