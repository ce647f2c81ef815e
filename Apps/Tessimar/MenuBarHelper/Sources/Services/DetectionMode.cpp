#include <Services/DetectionMode.h>

namespace OrvoKeyboardHelper {

std::optional<DetectionMode> DetectionMode::fromRawValue(const QString& rawValue) {
    for (const Value value : {off, modifierOnly, full}) {
        if (DetectionMode(value).rawValue() == rawValue)
            return DetectionMode(value);
    }
    return std::nullopt;
}

QString DetectionMode::rawValue() const {
    switch (m_value) {
    case off:
        return QStringLiteral("off");
    case modifierOnly:
        return QStringLiteral("modifierOnly");
    case full:
        break;
    }
    return QStringLiteral("full");
}

} // namespace OrvoKeyboardHelper
