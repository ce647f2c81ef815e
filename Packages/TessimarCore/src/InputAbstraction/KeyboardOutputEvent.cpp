#include <TessimarCore/InputAbstraction/KeyboardOutputEvent.h>

namespace TessimarCore {

std::optional<HandsFreeVariant> HandsFreeVariant::fromRawValue(const QString& rawValue) {
    for (const Value value : allCases()) {
        if (HandsFreeVariant(value).rawValue() == rawValue)
            return HandsFreeVariant(value);
    }
    return std::nullopt;
}

QString KeyboardOutputEvent::description() const {
    switch (m_kind) {
    case Kind::primaryKeyDown:
        return QStringLiteral("primaryKeyDown(") + m_shortcut.description() + QLatin1Char(')');
    case Kind::primaryKeyUp:
        return QStringLiteral("primaryKeyUp(") + m_shortcut.description() + QLatin1Char(')');
    case Kind::handsFreeStart:
        return QStringLiteral("handsFreeStart(") + m_shortcut.description() + QStringLiteral(", ") +
               m_variant.rawValue() + QLatin1Char(')');
    case Kind::modifierStateChanged:
        return QStringLiteral("modifierStateChanged(") + m_shortcut.description() + QStringLiteral(", ") +
               (m_isPressed ? QStringLiteral("pressed") : QStringLiteral("released")) + QLatin1Char(')');
    case Kind::handsFreeStop:
        return QStringLiteral("handsFreeStop");
    case Kind::translationReleased:
        return QStringLiteral("translationReleased(") + m_shortcut.description() + QLatin1Char(')');
    case Kind::cancelRequested:
        break;
    }
    return QStringLiteral("cancelRequested");
}

} // namespace TessimarCore
