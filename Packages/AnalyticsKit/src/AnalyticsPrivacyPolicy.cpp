#include "ProductionAnalyticsVocabulary.h"

#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <CommonKit/Graphemes.h>

#include <cmath>

namespace AnalyticsKit {
namespace {

namespace Vocabulary = ProductionAnalyticsVocabulary;

constexpr int maximumTextLength = 128;

QMap<QString, QString> keepKeys(const QMap<QString, QString>& map, const QSet<QString>& allowedKeys) {
    QMap<QString, QString> kept;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (allowedKeys.contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace

std::optional<AnalyticsEvent> AnalyticsPrivacyPolicy::sanitizeEvent(const AnalyticsEvent& event) const {
    if (m_mode == developer)
        return event;
    if (!Vocabulary::eventNames().contains(event.name))
        return std::nullopt;

    const auto& perEvent = Vocabulary::parameterKeys();
    const auto ownKeys = perEvent.constFind(event.name);
    const QSet<QString>& allowedKeys =
        ownKeys != perEvent.constEnd() ? *ownKeys : Vocabulary::commonParameterKeys();
    QVariantMap parameters = sanitizeParameters(event.parameters.value_or(QVariantMap()), allowedKeys);

    if (event.name == QLatin1String("feature_used")) {
        const QVariant featureName = parameters.value(QStringLiteral("feature_name"));
        if (featureName.typeId() != QMetaType::QString ||
            !Vocabulary::featureNames().contains(featureName.toString()))
            return std::nullopt;
    }
    if (!validateProductionEvent(event.name, parameters))
        return std::nullopt;

    std::optional<QVariantMap> kept;
    if (!parameters.isEmpty())
        kept = std::move(parameters);
    return AnalyticsEvent(event.name, std::move(kept), event.timestamp);
}

QMap<QString, QString>
AnalyticsPrivacyPolicy::sanitizeUserProperties(const QMap<QString, QString>& properties) const {
    if (m_mode == developer)
        return properties;
    return keepKeys(properties, Vocabulary::userPropertyKeys());
}

QMap<QString, QString>
AnalyticsPrivacyPolicy::sanitizeCrashReportTags(const QMap<QString, QString>& tags) const {
    if (m_mode == developer)
        return tags;
    return keepKeys(tags, Vocabulary::crashReportTagKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeUserPropertyPayload(const QVariantMap& properties) const {
    if (m_mode == developer)
        return properties;
    return sanitizeParameters(properties, Vocabulary::userPropertyKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeSuperProperties(const QVariantMap& properties) const {
    if (m_mode == developer)
        return properties;
    return sanitizeParameters(properties, Vocabulary::superPropertyKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeFlagProperties(const QVariantMap& properties) const {
    if (m_mode == developer)
        return properties;
    return sanitizeParameters(properties, Vocabulary::flagPropertyKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeCrashReportExtras(const QVariantMap& extras) const {
    if (m_mode == developer)
        return extras;
    return sanitizeParameters(extras, Vocabulary::crashReportExtraKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeCrashReportBreadcrumbData(const QVariantMap& data) const {
    if (m_mode == developer)
        return data;
    return sanitizeParameters(data, Vocabulary::breadcrumbDataKeys());
}

QVariantMap AnalyticsPrivacyPolicy::sanitizeParameters(const QVariantMap& parameters,
                                                       const QSet<QString>& allowedKeys) {
    QVariantMap sanitized;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (!allowedKeys.contains(it.key()))
            continue;
        if (std::optional<QVariant> value = safePrimitive(it.value()))
            sanitized.insert(it.key(), *value);
    }
    return sanitized;
}

std::optional<QVariant> AnalyticsPrivacyPolicy::safePrimitive(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString trimmed = value.toString().trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return QVariant(CommonKit::leadingGraphemes(trimmed, maximumTextLength));
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value;
    case QMetaType::Double:
        return std::isfinite(value.toDouble()) ? std::optional<QVariant>(value) : std::nullopt;
    case QMetaType::Float:
        return std::isfinite(value.toFloat()) ? std::optional<QVariant>(value) : std::nullopt;
    // The other numeric kinds pass as they are.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value;
    default:
        return std::nullopt;
    }
}

} // namespace AnalyticsKit
