#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// One binding: an optional key plus the modifiers that must be held. Without a key it is a
// modifier-only binding (the combination itself, pressed and released).
struct KeyboardShortcut {
    std::optional<quint16> keyCode;
    KeyModifiers requiredModifiers;

    static constexpr KeyboardShortcut escape() { return {53, KeyModifiers::none()}; }
    static constexpr KeyboardShortcut fn() { return {std::nullopt, KeyModifiers::fn()}; }
    static constexpr KeyboardShortcut ctrlOption() { return {std::nullopt, KeyModifiers::ctrlOption()}; }
    static constexpr KeyboardShortcut ctrlLeftOption() {
        return {std::nullopt, KeyModifiers::ctrlLeftOption()};
    }
    static constexpr KeyboardShortcut ctrlRightOption() {
        return {std::nullopt, KeyModifiers::ctrlRightOption()};
    }
    static constexpr KeyboardShortcut fnSpace() { return {49, KeyModifiers::fn()}; }
    static constexpr KeyboardShortcut ctrlOptionSpace() { return {49, KeyModifiers::ctrlOption()}; }
    static constexpr KeyboardShortcut fnShift() {
        return {std::nullopt, KeyModifiers::fn() | KeyModifiers::shift()};
    }
    static constexpr KeyboardShortcut ctrlShift() {
        return {std::nullopt, KeyModifiers::control() | KeyModifiers::shift()};
    }

    // The key codes of F1 to F20.
    static bool isFunctionKeyCode(quint16 keyCode);

    // Whether the event triggers this binding. Extra held modifiers prevent a modifier-only match (except
    // Caps Lock and sides the binding does not name); a key binding tolerates them unless it uses Fn.
    bool matches(const KeyboardInputEvent& event) const;
    // Whether the event triggers this binding as the cancel key while the modifiers of a still-held
    // primary shortcut are down: those, Caps Lock, unnamed sides and (for a function key) Fn are ignored.
    bool matchesCancelEvent(const KeyboardInputEvent& event, KeyModifiers heldPrimaryModifiers) const;
    bool isFunctionKey() const { return keyCode && isFunctionKeyCode(*keyCode); }
    // Whether the binding may serve as the cancel key.
    bool isValidCancelBinding() const;
    // A function-key binding without Fn; others unchanged.
    KeyboardShortcut normalizedCancelBinding() const;

    // The names of the binding's keys as the Linux desktop names them, one form on every key cap and in
    // every text: the modifiers in the order Ctrl, Alt, Shift, Super ("Left Ctrl", "Right Alt", "Shift",
    // "Super"; Fn is "Right Ctrl"; Caps Lock never shows), then the key ("Space", "Esc", "F5", "Key 10").
    // Side and Space words follow the interface language.
    QStringList keyCapLabels() const;
    // The key-cap names joined by " + " ("Right Alt + Shift", "Right Ctrl + Space"); empty for no key and
    // no modifier.
    QString displayString() const;
    // The modifier part of displayString.
    static QString modifiersDisplayString(KeyModifiers modifiers);
    // The name of one key: "Esc", "Space", "Enter", "F1", "Key 10".
    static QString keyCapName(quint16 keyCode);
    // Log text: the modifiers' description, then "+key(49)" when there is a key.
    QString description() const;

    // {"keyCode": n (omitted when absent), "requiredModifiers": n}
    QJsonObject toJson() const;
    // "keyCode" may be missing or null; "requiredModifiers" is required. Throws CommonKit::DecodingError.
    static KeyboardShortcut fromJson(const QJsonValue& json);

    friend constexpr bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

size_t qHash(const KeyboardShortcut& shortcut, size_t seed = 0);

} // namespace TessimarCore
