#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace OrvoKeyboard {

// The remote switch that sends service traffic to the edge addresses instead of the primary ones. It is
// the analytics service's feature flag "international_routing_enabled", read afresh on every use so that
// a flag reload takes effect on the next request.
namespace InternationalRouting {

inline const QString featureFlagKey = QStringLiteral("international_routing_enabled");

// Reads a remote feature flag by name; an invalid QVariant when the flag is absent.
using FeatureFlagReader = std::function<QVariant(const QString& flag)>;

// Installed by each program when its analytics facade is set up; until then the switch reads off.
void setFeatureFlagReader(FeatureFlagReader reader);

// True only for a flag whose value is the boolean true.
bool isEnabled();

} // namespace InternationalRouting
} // namespace OrvoKeyboard
