#pragma once

#include <AnalyticsKit/AnalyticsProvider.h>

#include <QList>

#include <mutex>

namespace AnalyticsKit {

// An in-memory back end that records what reaches it, for previews and tests. Safe to read from another
// thread while calls arrive.
class StubAnalyticsProvider : public AnalyticsProvider {
public:
    QString name() const override { return QStringLiteral("Stub"); }
    void configure() override {}
    void track(const AnalyticsEvent& event) override;
    void setUserId(const std::optional<QString>& userId) override;
    // Nothing removes the property.
    void setUserProperty(const std::optional<QString>& value, const QString& name) override;
    void logScreen(const QString& name, const std::optional<QString>& className) override;
    void reset() override;

    QList<AnalyticsEvent> trackedEvents() const;
    std::optional<QString> currentUserId() const;
    QMap<QString, QString> userProperties() const;

private:
    mutable std::mutex m_lock;
    QList<AnalyticsEvent> m_trackedEvents;
    std::optional<QString> m_currentUserId;
    QMap<QString, QString> m_userProperties;
};

} // namespace AnalyticsKit
