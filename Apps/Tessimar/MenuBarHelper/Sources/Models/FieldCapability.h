#pragma once

#include <QDateTime>
#include <QString>

#include <Models/CapabilityConfidence.h>
#include <Models/CapabilitySource.h>
#include <Models/InsertionStrategy.h>
#include <optional>

namespace OrvoKeyboardHelper {

// How a kind of text field takes inserted text, as predicted or learned.
struct FieldCapability {
    enum class Platform { macOS, iOS };

    int schemaVersion = 1;
    QString classifierVersion;
    // The wire value the catalogue shares with the other platforms.
    Platform platform = Platform::macOS;
    InsertionStrategy strategy = InsertionStrategy::unknown;
    CapabilityConfidence confidence = CapabilityConfidence::none;
    CapabilitySource source = CapabilitySource::predictedOnly;
    QString reason;
    std::optional<QDateTime> predictedAt;
    std::optional<QDateTime> observedAt;
    int observationSamples = 0;

    friend bool operator==(const FieldCapability&, const FieldCapability&) = default;
};

} // namespace OrvoKeyboardHelper
