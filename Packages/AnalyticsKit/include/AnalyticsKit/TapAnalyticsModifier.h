#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace AnalyticsKit {

// Reports "button_tapped" for each completed tap on the view it decorates. The view's own handling of
// the tap is unaffected: QML calls tapped() from a handler that does not accept the event.
struct TapAnalyticsModifier {
    Q_GADGET

public:
    QString buttonName;
    std::optional<QString> screenName;

    // Builds the event now (its time is the tap's) and queues it on the main thread.
    Q_INVOKABLE void tapped() const;
};

} // namespace AnalyticsKit
