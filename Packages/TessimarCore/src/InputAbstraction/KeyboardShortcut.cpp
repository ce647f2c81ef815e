#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QHashFunctions>
#include <QJsonValue>

#include <array>

namespace TessimarCore {
namespace {

constexpr std::array<quint16, 20> functionKeyCodes{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                   103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

bool isWellFormed(KeyModifiers required) {
    return required.hasValidSideSpecificRepresentation();
}

bool matchesModifiersExactly(KeyModifiers held, KeyModifiers required) {
    return held.satisfiesSideRequirements(required) &&
           held.normalizedForShortcutMatching(required) == required - KeyModifiers::capsLock();
}

} // namespace

bool KeyboardShortcut::isFunctionKeyCode(quint16 code) {
    for (const quint16 functionKey : functionKeyCodes) {
        if (functionKey == code)
            return true;
    }
    return false;
}

bool KeyboardShortcut::matches(const KeyboardInputEvent& event) const {
    const KeyModifiers required = requiredModifiers;
    const KeyModifiers held = event.modifiers;
    if (!isWellFormed(required))
        return false;
    if (!keyCode)
        return matchesModifiersExactly(held, required);
    if (event.keyCode != keyCode)
        return false;
    if (required.isEmpty())
        return (held - KeyModifiers::capsLock()).isEmpty();
    if (required.contains(KeyModifiers::fn())) {
        const KeyModifiers others =
            KeyModifiers::control() | KeyModifiers::option() | KeyModifiers::command();
        if (!((held & others) - required).isEmpty())
            return false;
    }
    return held.satisfiesSideRequirements(required) &&
           held.normalizedForShortcutMatching(required).contains(required - KeyModifiers::capsLock());
}

bool KeyboardShortcut::matchesCancelEvent(const KeyboardInputEvent& event, KeyModifiers heldPrimary) const {
    if (!isValidCancelBinding() || event.keyCode != keyCode)
        return false;
    const KeyModifiers held = event.modifiers;
    if (*keyCode == KeyboardInputEvent::escapeKeyCode && requiredModifiers.isEmpty())
        return !held.contains(KeyModifiers::command());

    const bool functionKey = isFunctionKey();
    const KeyModifiers required = functionKey ? requiredModifiers - KeyModifiers::fn() : requiredModifiers;
    // The held primary shortcut's modifiers that the binding does not use are ignored, a Control, Option
    // or Command family on both sides.
    const KeyModifiers unused = heldPrimary - required;
    const KeyModifiers tolerated =
        (unused & (KeyModifiers::fn() | KeyModifiers::shift() | KeyModifiers::capsLock())) |
        (unused & (KeyModifiers::control() | KeyModifiers::option() | KeyModifiers::command()))
            .expandedToBothSides();
    KeyModifiers effective = held - tolerated;
    if (functionKey)
        effective.remove(KeyModifiers::fn());
    return matchesModifiersExactly(effective, required);
}

bool KeyboardShortcut::isValidCancelBinding() const {
    if (!keyCode || *keyCode >= 127)
        return false;
    if (!isWellFormed(requiredModifiers))
        return false;
    if (*keyCode >= 54 && *keyCode <= 63)
        return false;
    if (*keyCode == KeyboardInputEvent::escapeKeyCode &&
        requiredModifiers.contains(KeyModifiers::option() | KeyModifiers::command()))
        return false;
    if (isFunctionKey())
        return true;
    if ((requiredModifiers - KeyModifiers::capsLock()).isEmpty())
        return *keyCode == KeyboardInputEvent::escapeKeyCode;
    return requiredModifiers.intersects(KeyModifiers::fn() | KeyModifiers::control() |
                                        KeyModifiers::option() | KeyModifiers::command());
}

KeyboardShortcut KeyboardShortcut::normalizedCancelBinding() const {
    if (!isFunctionKey())
        return *this;
    return {keyCode, requiredModifiers - KeyModifiers::fn()};
}

QStringList KeyboardShortcut::keyCapLabels() const {
    const KeyModifiers m = requiredModifiers;
    QStringList labels;
    const auto add = [&](bool present, const char16_t* label) {
        if (present)
            labels.append(QString::fromUtf16(label));
    };
    // Right Control plays the Fn key on Linux.
    add(m.contains(KeyModifiers::fn()), u"Right Ctrl");
    add(m.contains(KeyModifiers::leftControl()), u"⌃L");
    add(m.contains(KeyModifiers::rightControl()), u"⌃R");
    add(m.contains(KeyModifiers::control()) && !m.intersects(KeyModifiers::controlSides()), u"⌃");
    add(m.contains(KeyModifiers::leftOption()), u"⌥L");
    add(m.contains(KeyModifiers::rightOption()), u"⌥R");
    add(m.contains(KeyModifiers::option()) && !m.intersects(KeyModifiers::optionSides()), u"⌥");
    add(m.contains(KeyModifiers::shift()), u"⇧");
    add(m.contains(KeyModifiers::leftCommand()), u"⌘L");
    add(m.contains(KeyModifiers::rightCommand()), u"⌘R");
    add(m.contains(KeyModifiers::command()) && !m.intersects(KeyModifiers::commandSides()), u"⌘");
    if (keyCode)
        labels.append(keyCapName(*keyCode));
    return labels;
}

QString KeyboardShortcut::keyCapName(quint16 code) {
    switch (code) {
    // Letters.
    case 0:
        return QStringLiteral("A");
    case 1:
        return QStringLiteral("S");
    case 2:
        return QStringLiteral("D");
    case 3:
        return QStringLiteral("F");
    case 4:
        return QStringLiteral("H");
    case 5:
        return QStringLiteral("G");
    case 6:
        return QStringLiteral("Z");
    case 7:
        return QStringLiteral("X");
    case 8:
        return QStringLiteral("C");
    case 9:
        return QStringLiteral("V");
    case 11:
        return QStringLiteral("B");
    case 12:
        return QStringLiteral("Q");
    case 13:
        return QStringLiteral("W");
    case 14:
        return QStringLiteral("E");
    case 15:
        return QStringLiteral("R");
    case 16:
        return QStringLiteral("Y");
    case 17:
        return QStringLiteral("T");
    case 31:
        return QStringLiteral("O");
    case 32:
        return QStringLiteral("U");
    case 34:
        return QStringLiteral("I");
    case 35:
        return QStringLiteral("P");
    case 37:
        return QStringLiteral("L");
    case 38:
        return QStringLiteral("J");
    case 40:
        return QStringLiteral("K");
    case 45:
        return QStringLiteral("N");
    case 46:
        return QStringLiteral("M");
    // Digits.
    case 18:
        return QStringLiteral("1");
    case 19:
        return QStringLiteral("2");
    case 20:
        return QStringLiteral("3");
    case 21:
        return QStringLiteral("4");
    case 23:
        return QStringLiteral("5");
    case 22:
        return QStringLiteral("6");
    case 26:
        return QStringLiteral("7");
    case 28:
        return QStringLiteral("8");
    case 25:
        return QStringLiteral("9");
    case 29:
        return QStringLiteral("0");
    // Punctuation.
    case 24:
        return QStringLiteral("=");
    case 27:
        return QStringLiteral("-");
    case 30:
        return QStringLiteral("]");
    case 33:
        return QStringLiteral("[");
    case 39:
        return QStringLiteral("'");
    case 41:
        return QStringLiteral(";");
    case 42:
        return QStringLiteral("\\");
    case 43:
        return QStringLiteral(",");
    case 44:
        return QStringLiteral("/");
    case 47:
        return QStringLiteral(".");
    case 50:
        return QStringLiteral("`");
    // Named keys.
    case 36:
        return QStringLiteral("return");
    case 48:
        return QStringLiteral("tab");
    case 49:
        return QStringLiteral("space");
    case 51:
        return QStringLiteral("delete");
    case 53:
        return QStringLiteral("esc");
    case 115:
        return QStringLiteral("home");
    case 116:
        return QStringLiteral("page up");
    case 117:
        return QStringLiteral("⌦");
    case 119:
        return QStringLiteral("end");
    case 121:
        return QStringLiteral("page down");
    case 123:
        return QStringLiteral("←");
    case 124:
        return QStringLiteral("→");
    case 125:
        return QStringLiteral("↓");
    case 126:
        return QStringLiteral("↑");
    default:
        break;
    }
    for (std::size_t i = 0; i < functionKeyCodes.size(); ++i) {
        if (functionKeyCodes[i] == code)
            return QStringLiteral("F%1").arg(i + 1);
    }
    return QStringLiteral("key %1").arg(code);
}

QString KeyboardShortcut::description() const {
    QString text = requiredModifiers.description();
    if (keyCode)
        text += QStringLiteral("+key(%1)").arg(*keyCode);
    return text;
}

QJsonObject KeyboardShortcut::toJson() const {
    QJsonObject json{{QStringLiteral("requiredModifiers"), requiredModifiers.rawValue}};
    if (keyCode)
        json.insert(QStringLiteral("keyCode"), *keyCode);
    return json;
}

KeyboardShortcut KeyboardShortcut::fromJson(const QJsonValue& json) {
    const auto sixteenBit = [](const QJsonValue& value) -> std::optional<quint16> {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (number < 0 || number > 0xFFFF || number != static_cast<double>(static_cast<int>(number)))
            return std::nullopt;
        return static_cast<quint16>(number);
    };
    if (!json.isObject())
        throw CommonKit::DecodingError(QStringLiteral("KeyboardShortcut: not an object"));
    const QJsonObject object = json.toObject();
    const auto modifiers = sixteenBit(object.value(QStringLiteral("requiredModifiers")));
    if (!modifiers)
        throw CommonKit::DecodingError(QStringLiteral("KeyboardShortcut: invalid \"requiredModifiers\""));
    KeyboardShortcut shortcut{std::nullopt, KeyModifiers{*modifiers}};
    const QJsonValue code = object.value(QStringLiteral("keyCode"));
    if (!code.isUndefined() && !code.isNull()) {
        shortcut.keyCode = sixteenBit(code);
        if (!shortcut.keyCode)
            throw CommonKit::DecodingError(QStringLiteral("KeyboardShortcut: invalid \"keyCode\""));
    }
    return shortcut;
}

size_t qHash(const KeyboardShortcut& shortcut, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, shortcut.keyCode ? 1 + static_cast<int>(*shortcut.keyCode) : 0);
    return combine(seed, shortcut.requiredModifiers.rawValue);
}

} // namespace TessimarCore
