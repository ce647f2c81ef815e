#pragma once

#include <TessimarCore/Models/AlertAction.h>

#include <QString>

namespace TessimarCore {

// A button of an alert.
struct AlertButton {
    enum class Style { primary, secondary };

    // Unique within one alert's buttons.
    QString id;
    QString titleKey;
    Style style = Style::primary;
    AlertAction action = AlertAction::dismiss;

    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

} // namespace TessimarCore
