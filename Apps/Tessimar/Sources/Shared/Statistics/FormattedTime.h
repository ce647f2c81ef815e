#pragma once

#include <QList>
#include <QString>

namespace OrvoKeyboard {

// A formatted counter as ordered parts, so that a view can draw the digits and the units in two sizes.
struct FormattedTime {
    struct Component {
        QString value;
        bool isUnit = false;

        friend bool operator==(const Component&, const Component&) = default;
    };

    QList<Component> components;

    // The parts joined with no separator.
    QString displayString() const;

    friend bool operator==(const FormattedTime&, const FormattedTime&) = default;
};

} // namespace OrvoKeyboard
