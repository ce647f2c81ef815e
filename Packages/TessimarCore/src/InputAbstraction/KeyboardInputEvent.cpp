#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>

#include <QDateTime>
#include <QHashFunctions>

namespace TessimarCore {

std::optional<KeyboardEventType> KeyboardEventType::fromRawValue(const QString& rawValue) {
    for (const KeyboardEventType type : {flagsChanged, keyDown, keyUp}) {
        if (type.rawValue() == rawValue)
            return type;
    }
    return std::nullopt;
}

QString KeyboardEventType::rawValue() const {
    switch (m_value) {
    case flagsChanged:
        return QStringLiteral("flagsChanged");
    case keyDown:
        return QStringLiteral("keyDown");
    case keyUp:
        break;
    }
    return QStringLiteral("keyUp");
}

QString KeyboardInputEvent::description() const {
    const QString key = keyCode ? QStringLiteral("keyCode=%1").arg(*keyCode) : QStringLiteral("noKey");
    return QStringLiteral("KeyboardInputEvent(") + eventType.rawValue() + QStringLiteral(", ") + key +
           QStringLiteral(", modifiers=") + modifiers.description() + QLatin1Char(')');
}

QJsonObject KeyboardInputEvent::toJson() const {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
    QJsonObject json{
        {QStringLiteral("timestamp"),
         QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toString(Qt::ISODateWithMs)},
        {QStringLiteral("eventType"), eventType.rawValue()},
        {QStringLiteral("modifiers"), modifiers.rawValue},
    };
    if (keyCode)
        json.insert(QStringLiteral("keyCode"), *keyCode);
    return json;
}

KeyboardInputEvent KeyboardInputEvent::fromJson(const QJsonObject& json) {
    const auto fail = [](const char* what) {
        return CommonKit::DecodingError(QStringLiteral("KeyboardInputEvent: ") + QString::fromLatin1(what));
    };
    const QDateTime time =
        QDateTime::fromString(json.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    constexpr qint64 clockLimitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count();
    if (!time.isValid() || time.toMSecsSinceEpoch() > clockLimitMs ||
        time.toMSecsSinceEpoch() < -clockLimitMs)
        throw fail("invalid \"timestamp\"");
    const auto type = KeyboardEventType::fromRawValue(json.value(QStringLiteral("eventType")).toString());
    if (!type)
        throw fail("invalid \"eventType\"");
    const auto isSixteenBit = [](const QJsonValue& value) {
        return value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 0xFFFF &&
               value.toDouble() == static_cast<double>(value.toInt());
    };
    const QJsonValue modifiers = json.value(QStringLiteral("modifiers"));
    if (!isSixteenBit(modifiers))
        throw fail("invalid \"modifiers\"");

    KeyboardInputEvent event;
    event.timestamp = Clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
    event.eventType = *type;
    event.modifiers = KeyModifiers{static_cast<quint16>(modifiers.toInt())};
    if (const QJsonValue code = json.value(QStringLiteral("keyCode")); !code.isUndefined()) {
        if (!isSixteenBit(code))
            throw fail("invalid \"keyCode\"");
        event.keyCode = static_cast<quint16>(code.toInt());
    }
    return event;
}

size_t qHash(const KeyboardInputEvent& event, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, event.timestamp.time_since_epoch().count());
    seed = combine(seed, static_cast<int>(event.eventType));
    seed = combine(seed, event.keyCode ? 1 + static_cast<int>(*event.keyCode) : 0);
    return combine(seed, event.modifiers.rawValue);
}

} // namespace TessimarCore
