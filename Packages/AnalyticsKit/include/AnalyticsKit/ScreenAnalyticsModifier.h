#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace AnalyticsKit {

// Reports a screen view each time the view it decorates appears. QML views keep one (from
// AnalyticsViewModifiers) and call appeared() from their appearance handler.
struct ScreenAnalyticsModifier {
    Q_GADGET

public:
    QString screenName;
    std::optional<QString> className;

    // Queues a screen view on the main thread; nothing while analytics is switched off.
    Q_INVOKABLE void appeared() const;
};

} // namespace AnalyticsKit
