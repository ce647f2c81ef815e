#include <QStringList>

#include <MainApp/Services/RawKeyEvent.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {

std::optional<quint16> unsignedSixteen(const QString& text) {
    // Decimal digits only: no sign, no spaces.
    if (text.isEmpty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const uint value = text.toUInt();
    if (value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

} // namespace

std::optional<RawKeyEvent> RawKeyEvent::parse(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    const auto type = TessimarCore::KeyboardEventType::fromRawValue(pieces[0]);
    if (!type)
        return std::nullopt;
    RawKeyEvent event;
    event.eventType = *type;
    if (pieces.size() == 2) {
        event.modifiers.rawValue = unsignedSixteen(pieces[1]).value_or(0);
        return event;
    }
    event.keyCode = unsignedSixteen(pieces[1]);
    event.modifiers.rawValue = unsignedSixteen(pieces[2]).value_or(0);
    return event;
}

} // namespace OrvoKeyboard
