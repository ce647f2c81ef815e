#include <Shared/Statistics/FormattedTime.h>

namespace OrvoKeyboard {

QString FormattedTime::displayString() const {
    QString joined;
    for (const Component& component : components)
        joined += component.value;
    return joined;
}

} // namespace OrvoKeyboard
