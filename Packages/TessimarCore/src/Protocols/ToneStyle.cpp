#include <TessimarCore/Protocols/ToneStyle.h>

namespace TessimarCore {

std::optional<ToneStyle> ToneStyle::fromRawValue(const QString& rawValue) {
    for (const Value style : allCases()) {
        if (ToneStyle(style).rawValue() == rawValue)
            return ToneStyle(style);
    }
    return std::nullopt;
}

QString ToneStyle::rawValue() const {
    switch (m_value) {
    case formal:
        return QStringLiteral("formal");
    case casual:
        return QStringLiteral("casual");
    case friendly:
        return QStringLiteral("friendly");
    case professional:
        return QStringLiteral("professional");
    case concise:
        break;
    }
    return QStringLiteral("concise");
}

} // namespace TessimarCore
