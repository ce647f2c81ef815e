#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>

#include <QMetaType>

namespace AnalyticsKit {

// Reports one fixed event, unchanged and with its stored time, each time the view it decorates appears.
struct AppearAnalyticsModifier {
    Q_GADGET

public:
    AnalyticsEvent event{QString(), std::nullopt, QDateTime()};

    Q_INVOKABLE void appeared() const;
};

} // namespace AnalyticsKit
