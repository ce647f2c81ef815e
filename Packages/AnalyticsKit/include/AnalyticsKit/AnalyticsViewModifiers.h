#pragma once

#include <AnalyticsKit/AppearAnalyticsModifier.h>
#include <AnalyticsKit/ScreenAnalyticsModifier.h>
#include <AnalyticsKit/TapAnalyticsModifier.h>

#include <QObject>
#include <QVariantMap>

namespace AnalyticsKit {

// Makes the view modifiers for QML (registerQmlModule makes one instance the singleton of every engine of
// the process; both programs call it before their first view). A view keeps the modifier it got when it
// was built and calls it on appearance or tap. An empty text stands for no screen or class name.
class AnalyticsViewModifiers : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE AnalyticsKit::ScreenAnalyticsModifier trackScreen(const QString& screenName,
                                                                  const QString& className = {}) const;
    Q_INVOKABLE AnalyticsKit::TapAnalyticsModifier trackTap(const QString& buttonName,
                                                            const QString& screenName = {}) const;
    // The event's time is taken now, when the view is built, not when it appears.
    Q_INVOKABLE AnalyticsKit::AppearAnalyticsModifier trackOnAppear(const QString& eventName,
                                                                    const QVariantMap& parameters = {}) const;
    static AppearAnalyticsModifier trackOnAppear(const AnalyticsEvent& event);
};

} // namespace AnalyticsKit
