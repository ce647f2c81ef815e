#pragma once

#include <AnalyticsKit/AnalyticsProvider.h>

namespace AnalyticsKit {

// A silent back end for previews: it accepts every call and does nothing.
class ConsoleAnalyticsProvider : public AnalyticsProvider {
public:
    explicit ConsoleAnalyticsProvider(bool isEnabled)
        : m_isEnabled(isEnabled) {}

    bool isEnabled() const { return m_isEnabled; }

    QString name() const override { return QStringLiteral("Console"); }
    void configure() override {}
    void track(const AnalyticsEvent&) override {}
    void setUserId(const std::optional<QString>&) override {}
    void setUserProperty(const std::optional<QString>&, const QString&) override {}

private:
    bool m_isEnabled;
};

} // namespace AnalyticsKit
