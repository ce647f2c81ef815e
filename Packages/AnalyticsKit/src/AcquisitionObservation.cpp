#include <AnalyticsKit/AcquisitionObservation.h>

namespace AnalyticsKit::AcquisitionObservation {

std::optional<AnalyticsEvent> firstOpen(QSettings& defaults, bool enabled) {
    const QString key = QLatin1String(firstObservedOpenKey);
    if (defaults.value(key, false).toBool())
        return std::nullopt;
    defaults.setValue(key, true);
    defaults.sync();
    if (!enabled)
        return std::nullopt;
    return AnalyticsEvent(
        QStringLiteral("app_first_open"),
        QVariantMap{{QStringLiteral("schema_version"), AnalyticsEvent::schemaVersion},
                    {QStringLiteral("observation_basis"), QStringLiteral("first_instrumented_open")}},
        QDateTime::currentDateTimeUtc());
}

} // namespace AnalyticsKit::AcquisitionObservation
