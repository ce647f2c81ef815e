#include <AnalyticsKit/StubAnalyticsProvider.h>

namespace AnalyticsKit {

void StubAnalyticsProvider::track(const AnalyticsEvent& event) {
    std::lock_guard lock(m_lock);
    m_trackedEvents.append(event);
}

void StubAnalyticsProvider::setUserId(const std::optional<QString>& userId) {
    std::lock_guard lock(m_lock);
    m_currentUserId = userId;
}

void StubAnalyticsProvider::setUserProperty(const std::optional<QString>& value, const QString& name) {
    std::lock_guard lock(m_lock);
    if (value)
        m_userProperties.insert(name, *value);
    else
        m_userProperties.remove(name);
}

void StubAnalyticsProvider::logScreen(const QString& name, const std::optional<QString>& className) {
    track(AnalyticsEvent::screenView(name, className));
}

void StubAnalyticsProvider::reset() {
    std::lock_guard lock(m_lock);
    m_trackedEvents.clear();
    m_currentUserId.reset();
    m_userProperties.clear();
}

QList<AnalyticsEvent> StubAnalyticsProvider::trackedEvents() const {
    std::lock_guard lock(m_lock);
    return m_trackedEvents;
}

std::optional<QString> StubAnalyticsProvider::currentUserId() const {
    std::lock_guard lock(m_lock);
    return m_currentUserId;
}

QMap<QString, QString> StubAnalyticsProvider::userProperties() const {
    std::lock_guard lock(m_lock);
    return m_userProperties;
}

} // namespace AnalyticsKit
