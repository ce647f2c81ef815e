#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>

#include <QHashFunctions>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace AnalyticsKit {

// What of an analytics event, a property map or a crash report may leave the program. `developer` lets
// everything through unchanged. `production` keeps only allow-listed event names, parameter keys and
// property keys, reduces every value to a safe primitive and applies each event's own rules; whatever
// fails is dropped without a word. Pure and safe from any thread.
class AnalyticsPrivacyPolicy {
public:
    enum Mode { developer, production };

    constexpr AnalyticsPrivacyPolicy(Mode mode)
        : m_mode(mode) {}

    constexpr Mode mode() const { return m_mode; }
    friend constexpr bool operator==(AnalyticsPrivacyPolicy, AnalyticsPrivacyPolicy) = default;
    friend size_t qHash(AnalyticsPrivacyPolicy policy, size_t seed = 0) noexcept {
        return ::qHash(static_cast<int>(policy.m_mode), seed);
    }

    // Nothing means the event must not be sent. A surviving event keeps its name and time; it has no
    // parameters at all when none survive.
    std::optional<AnalyticsEvent> sanitizeEvent(const AnalyticsEvent& event) const;

    // Keep the allowed keys; text values are not touched.
    QMap<QString, QString> sanitizeUserProperties(const QMap<QString, QString>& properties) const;
    QMap<QString, QString> sanitizeCrashReportTags(const QMap<QString, QString>& tags) const;

    // Keep the allowed keys with safe primitive values (sanitizeParameters()).
    QVariantMap sanitizeUserPropertyPayload(const QVariantMap& properties) const;
    QVariantMap sanitizeSuperProperties(const QVariantMap& properties) const;
    QVariantMap sanitizeFlagProperties(const QVariantMap& properties) const;
    QVariantMap sanitizeCrashReportExtras(const QVariantMap& extras) const;
    QVariantMap sanitizeCrashReportBreadcrumbData(const QVariantMap& data) const;

    // The pairs whose key is allowed, each value through safePrimitive(); pairs whose value is refused
    // are left out. No key is changed or added.
    static QVariantMap sanitizeParameters(const QVariantMap& parameters, const QSet<QString>& allowedKeys);

    // The value if it is a kind that may leave the program: text (trimmed, cut to 128 user-perceived
    // characters, refused when empty), bool, int, qint64, finite double or float, or another numeric
    // kind. Anything else (dates, lists, maps, identifiers, objects) is refused.
    static std::optional<QVariant> safePrimitive(const QVariant& value);

private:
    // The per-event production rules; may remove keys and rewrite "logical_action_id", never adds a key.
    static bool validateProductionEvent(const QString& name, QVariantMap& parameters);

    Mode m_mode;
};

} // namespace AnalyticsKit
