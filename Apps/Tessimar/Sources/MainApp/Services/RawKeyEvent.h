#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>
#include <TessimarCore/InputAbstraction/KeyboardEventType.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// One key event the helper forwards in full key-detection mode.
struct RawKeyEvent {
    TessimarCore::KeyboardEventType eventType = TessimarCore::KeyboardEventType::keyDown;
    std::optional<quint16> keyCode;
    TessimarCore::KeyModifiers modifiers;

    // The helper's text: the event type, the key code and the modifiers' raw value, joined by ":"
    // ("keyDown:49:8"). Empty pieces are dropped; with two pieces the second is the modifiers. Nothing when
    // the type is unknown or fewer than two pieces remain; a number that is not an unsigned 16-bit decimal
    // gives no key code, or no modifiers.
    static std::optional<RawKeyEvent> parse(const QString& text);

    friend bool operator==(const RawKeyEvent& left, const RawKeyEvent& right) {
        return left.eventType == right.eventType && left.keyCode == right.keyCode &&
               left.modifiers.rawValue == right.modifiers.rawValue;
    }
};

} // namespace OrvoKeyboard
