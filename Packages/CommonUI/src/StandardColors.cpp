#include <CommonUI/StandardColors.h>

namespace CommonUI::StandardColors {

QColor resolve(StandardColor color, CommonSettings::ColorScheme scheme) {
    const bool dark = scheme == CommonSettings::ColorScheme::dark;
    switch (color) {
    case StandardColor::green:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case StandardColor::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case StandardColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case StandardColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case StandardColor::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    }
    return {};
}

} // namespace CommonUI::StandardColors
