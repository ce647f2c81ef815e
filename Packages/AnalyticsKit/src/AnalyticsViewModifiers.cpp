#include <AnalyticsKit/AnalyticsFunctions.h>
#include <AnalyticsKit/AnalyticsViewModifiers.h>

namespace AnalyticsKit {
namespace {

std::optional<QString> unlessEmpty(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

void ScreenAnalyticsModifier::appeared() const {
    analyticsLogScreen(screenName, className);
}

void TapAnalyticsModifier::tapped() const {
    analyticsTrack(AnalyticsEvent::buttonTapped(buttonName, screenName));
}

void AppearAnalyticsModifier::appeared() const {
    analyticsTrack(event);
}

ScreenAnalyticsModifier AnalyticsViewModifiers::trackScreen(const QString& screenName,
                                                            const QString& className) const {
    return {screenName, unlessEmpty(className)};
}

TapAnalyticsModifier AnalyticsViewModifiers::trackTap(const QString& buttonName,
                                                      const QString& screenName) const {
    return {buttonName, unlessEmpty(screenName)};
}

AppearAnalyticsModifier AnalyticsViewModifiers::trackOnAppear(const QString& eventName,
                                                              const QVariantMap& parameters) const {
    std::optional<QVariantMap> eventParameters;
    if (!parameters.isEmpty())
        eventParameters = parameters;
    return trackOnAppear(AnalyticsEvent(eventName, eventParameters, QDateTime::currentDateTimeUtc()));
}

AppearAnalyticsModifier AnalyticsViewModifiers::trackOnAppear(const AnalyticsEvent& event) {
    return {event};
}

} // namespace AnalyticsKit
