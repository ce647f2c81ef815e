#include "KeyNames.h"

#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/Models/LocalizedStrings.h>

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

// F1 is 1.
std::optional<int> functionKeyNumber(quint16 code) {
    for (std::size_t i = 0; i < functionKeyCodes.size(); ++i) {
        if (functionKeyCodes[i] == code)
            return int(i) + 1;
    }
    return std::nullopt;
}

// A key of one side, as the desktop names it: "Left Ctrl", "Right Alt".
QString sidedKeyName(bool right, const QString& key) {
    return LocalizedStrings::localized(right ? QStringLiteral("key.right %@") : QStringLiteral("key.left %@"),
                                       {key});
}

// The modifiers as a PC keyboard names them, in the desktop's order: Ctrl, Alt, Shift, Super, each with
// its side where the set names one. Fn is Right Ctrl on Linux (see X11KeyboardTranslation) and takes Right
// Ctrl's place; Caps Lock never shows, and Shift has no sides.
QStringList modifierKeyNames(KeyModifiers m) {
    const QString ctrl = QStringLiteral("Ctrl");
    const QString alt = QStringLiteral("Alt");
    const QString super = QStringLiteral("Super");
    QStringList names;
    const auto add = [&](bool present, const QString& name) {
        if (present)
            names.append(name);
    };
    add(m.contains(KeyModifiers::leftControl()), sidedKeyName(false, ctrl));
    add(m.intersects(KeyModifiers::rightControl() | KeyModifiers::fn()), sidedKeyName(true, ctrl));
    add(m.contains(KeyModifiers::control()) && !m.intersects(KeyModifiers::controlSides()), ctrl);
    add(m.contains(KeyModifiers::leftOption()), sidedKeyName(false, alt));
    add(m.contains(KeyModifiers::rightOption()), sidedKeyName(true, alt));
    add(m.contains(KeyModifiers::option()) && !m.intersects(KeyModifiers::optionSides()), alt);
    add(m.contains(KeyModifiers::shift()), QStringLiteral("Shift"));
    add(m.contains(KeyModifiers::leftCommand()), sidedKeyName(false, super));
    add(m.contains(KeyModifiers::rightCommand()), sidedKeyName(true, super));
    add(m.contains(KeyModifiers::command()) && !m.intersects(KeyModifiers::commandSides()), super);
    return names;
}

const QString& keyChordSeparator() {
    static const QString separator = QStringLiteral(" + ");
    return separator;
}

} // namespace

bool KeyboardShortcut::isFunctionKeyCode(quint16 code) {
    return functionKeyNumber(code).has_value();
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
    QStringList labels = modifierKeyNames(requiredModifiers);
    if (keyCode)
        labels.append(keyCapName(*keyCode));
    return labels;
}

QString KeyboardShortcut::modifiersDisplayString(KeyModifiers modifiers) {
    return modifierKeyNames(modifiers).join(keyChordSeparator());
}

QString KeyboardShortcut::displayString() const {
    return keyCapLabels().join(keyChordSeparator());
}

QString KeyboardShortcut::keyCapName(quint16 code) {
    if (code == KeyboardInputEvent::spaceKeyCode)
        return LocalizedStrings::localized(QStringLiteral("key.space"));
    if (const KeyName* name = findKeyName(code))
        return QString::fromUtf16(name->name);
    if (const std::optional<int> number = functionKeyNumber(code))
        return QStringLiteral("F%1").arg(*number);
    return QStringLiteral("Key %1").arg(code);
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
