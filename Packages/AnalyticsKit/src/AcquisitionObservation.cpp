#include <AnalyticsKit/AcquisitionObservation.h>

namespace AnalyticsKit::AcquisitionObservation {

std::optional<AnalyticsEvent> firstOpen(CommonSettings::UserDefaults& defaults, bool enabled) {
    const QString key = QLatin1String(firstObservedOpenKey);
    if (defaults.boolValue(key))
        return std::nullopt;
    defaults.set(true, key);
    if (!enabled)
        return std::nullopt;
    return AnalyticsEvent(
        QStringLiteral("app_first_open"),
        QVariantMap{{QStringLiteral("schema_version"), AnalyticsEvent::schemaVersion},
                    {QStringLiteral("observation_basis"), QStringLiteral("first_instrumented_open")}},
        QDateTime::currentDateTimeUtc());
}

} // namespace AnalyticsKit::AcquisitionObservation
