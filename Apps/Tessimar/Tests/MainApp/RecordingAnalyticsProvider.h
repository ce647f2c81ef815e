#pragma once

#include <AnalyticsKit/StubAnalyticsProvider.h>

#include <QStringList>
#include <QVariantMap>

// An analytics back end that records what reaches it and answers feature flags and the distinct
// identifier as the test sets them.
class RecordingAnalyticsProvider : public AnalyticsKit::StubAnalyticsProvider {
public:
    QVariantMap flags;
    std::optional<QString> distinct;
    QList<QVariantMap> personPropertiesForFlags;
    int flagReloads = 0;
    QStringList screens;
    // Identifying a user makes that user the distinct identifier, as the product-analytics back end does.
    bool identifyingSetsDistinct = false;

    void setUserId(const std::optional<QString>& userId) override {
        StubAnalyticsProvider::setUserId(userId);
        if (identifyingSetsDistinct)
            distinct = userId;
    }

    std::optional<QVariant> featureFlag(const QString& key) override {
        return flags.contains(key) ? std::optional<QVariant>(flags.value(key)) : std::nullopt;
    }
    std::optional<QString> distinctId() const override { return distinct; }
    void setPersonPropertiesForFlags(const QVariantMap& properties) override {
        personPropertiesForFlags.append(properties);
    }
    void reloadFeatureFlags() override { ++flagReloads; }
    void logScreen(const QString& name, const std::optional<QString>&) override { screens.append(name); }

    // The names of the events tracked so far, in order.
    QStringList eventNames() const {
        QStringList names;
        for (const auto& event : trackedEvents())
            names.append(event.name);
        return names;
    }
    // The "reason" of the last event named `name`.
    QString reasonOf(const QString& name) const {
        const auto events = trackedEvents();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return it->parameters.value_or(QVariantMap()).value(QStringLiteral("reason")).toString();
        return {};
    }
};
