#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace TessimarCore {

// The modifier keys held during a key event, with the left and right Control, Option (Alt) and Command
// (Super) keys told apart. Stored as its 16-bit raw value (the shortcut configuration keeps it as a
// number); bits 0x1000 to 0x8000 have no member and are kept as they are.
struct KeyModifiers {
    quint16 rawValue = 0;

    static constexpr quint16 fnBit = 0x1;
    static constexpr quint16 controlBit = 0x2;
    static constexpr quint16 optionBit = 0x4;
    static constexpr quint16 commandBit = 0x8;
    static constexpr quint16 shiftBit = 0x10;
    static constexpr quint16 capsLockBit = 0x20;
    static constexpr quint16 leftOptionBit = 0x40;
    static constexpr quint16 rightOptionBit = 0x80;
    static constexpr quint16 leftControlBit = 0x100;
    static constexpr quint16 rightControlBit = 0x200;
    static constexpr quint16 leftCommandBit = 0x400;
    static constexpr quint16 rightCommandBit = 0x800;

    static constexpr KeyModifiers none() { return {0}; }
    static constexpr KeyModifiers fn() { return {fnBit}; }
    static constexpr KeyModifiers control() { return {controlBit}; }
    static constexpr KeyModifiers option() { return {optionBit}; }
    static constexpr KeyModifiers command() { return {commandBit}; }
    static constexpr KeyModifiers shift() { return {shiftBit}; }
    static constexpr KeyModifiers capsLock() { return {capsLockBit}; }
    static constexpr KeyModifiers leftOption() { return {leftOptionBit}; }
    static constexpr KeyModifiers rightOption() { return {rightOptionBit}; }
    static constexpr KeyModifiers leftControl() { return {leftControlBit}; }
    static constexpr KeyModifiers rightControl() { return {rightControlBit}; }
    static constexpr KeyModifiers leftCommand() { return {leftCommandBit}; }
    static constexpr KeyModifiers rightCommand() { return {rightCommandBit}; }
    static constexpr KeyModifiers ctrlOption() { return {controlBit | optionBit}; }
    static constexpr KeyModifiers ctrlLeftOption() { return {controlBit | optionBit | leftOptionBit}; }
    static constexpr KeyModifiers ctrlRightOption() { return {controlBit | optionBit | rightOptionBit}; }
    static constexpr KeyModifiers optionSides() { return {leftOptionBit | rightOptionBit}; }
    static constexpr KeyModifiers controlSides() { return {leftControlBit | rightControlBit}; }
    static constexpr KeyModifiers commandSides() { return {leftCommandBit | rightCommandBit}; }

    // The key codes of the side-specific modifier keys.
    static constexpr quint16 leftOptionKeyCode = 58;
    static constexpr quint16 rightOptionKeyCode = 61;
    static constexpr quint16 leftControlKeyCode = 59;
    static constexpr quint16 rightControlKeyCode = 62;
    static constexpr quint16 leftCommandKeyCode = 55;
    static constexpr quint16 rightCommandKeyCode = 54;

    constexpr bool contains(KeyModifiers other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool intersects(KeyModifiers other) const { return (rawValue & other.rawValue) != 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(KeyModifiers other) const { return other.contains(*this); }
    constexpr bool isDisjoint(KeyModifiers other) const { return !intersects(other); }
    constexpr void insert(KeyModifiers other) { rawValue |= other.rawValue; }
    constexpr void remove(KeyModifiers other) { rawValue &= static_cast<quint16>(~other.rawValue); }

    friend constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
        return {static_cast<quint16>(a.rawValue | b.rawValue)};
    }
    friend constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
        return {static_cast<quint16>(a.rawValue & b.rawValue)};
    }
    friend constexpr KeyModifiers operator^(KeyModifiers a, KeyModifiers b) {
        return {static_cast<quint16>(a.rawValue ^ b.rawValue)};
    }
    // Set difference.
    friend constexpr KeyModifiers operator-(KeyModifiers a, KeyModifiers b) {
        return {static_cast<quint16>(a.rawValue & ~b.rawValue)};
    }
    friend constexpr bool operator==(KeyModifiers, KeyModifiers) = default;

    // Display and log text: "Right Ctrl" (the Fn key's part on Linux), "⌃L", "^", "⌥R", "⌘", "⇧", "⇪" in this
    // order; "none" when empty.
    QString description() const;

    // The set holds a side-specific Option key.
    constexpr bool requiresSpecificOptionSide() const { return intersects(optionSides()); }
    // Every side bit comes with its family's generic bit.
    bool hasValidSideSpecificRepresentation() const;
    // The held set without Caps Lock and without the side bits of families whose sides `required`
    // does not name: equal to `required` (without Caps Lock) when the same keys are held.
    KeyModifiers normalizedForShortcutMatching(KeyModifiers required) const;
    // The held sides meet the sides `required` names, exactly.
    bool satisfiesSideRequirements(KeyModifiers required) const;
    // The set with both side bits added for each of Control, Option and Command whose generic bit it holds.
    KeyModifiers expandedToBothSides() const;
    // Every modifier of `required` except Caps Lock is still held.
    constexpr bool retainsAcceptedShortcut(KeyModifiers required) const {
        return contains(required - capsLock());
    }

    // Of Fn, Control, Option, Command and Shift: Fn held without Control, Option or Command.
    constexpr bool isFnWithoutCmdCtrlOpt() const {
        return contains(fn()) && !intersects(control() | option() | command());
    }
    constexpr bool isPureFn() const { return isFnWithoutCmdCtrlOpt(); }
    constexpr bool isFnShift() const { return (*this & principal()) == (fn() | shift()); }
    constexpr bool isCtrlOption() const { return (*this & principal()) == ctrlOption(); }
    constexpr bool isCtrlShift() const { return (*this & principal()) == (control() | shift()); }

    // Fn, Control, Option, Command and Shift: the bits the predicates look at.
    static constexpr KeyModifiers principal() {
        return {fnBit | controlBit | optionBit | commandBit | shiftBit};
    }
};

inline size_t qHash(KeyModifiers modifiers, size_t seed = 0) {
    return ::qHash(modifiers.rawValue, seed);
}

} // namespace TessimarCore
