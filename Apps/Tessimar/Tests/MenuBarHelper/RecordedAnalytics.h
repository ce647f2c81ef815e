#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/AnalyticsProvider.h>

#include <QList>

// Every analytics event the facade passes on.
class RecordedAnalytics : public AnalyticsKit::AnalyticsProvider {
public:
    QList<AnalyticsKit::AnalyticsEvent> events;
    QString name() const override { return QStringLiteral("recorded"); }
    void configure() override {}
    void track(const AnalyticsKit::AnalyticsEvent& event) override { events.append(event); }
    void setUserId(const std::optional<QString>&) override {}
    void setUserProperty(const std::optional<QString>&, const QString&) override {}
};
