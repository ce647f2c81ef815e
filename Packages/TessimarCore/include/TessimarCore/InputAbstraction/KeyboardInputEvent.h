#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>
#include <TessimarCore/InputAbstraction/KeyboardEventType.h>

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace TessimarCore {

// One key-down, key-up or modifier change as an input source delivers it. Events serve as keys of the
// processor's pending tables, so two otherwise identical events made at different instants differ.
struct KeyboardInputEvent {
    using Clock = std::chrono::system_clock;

    Clock::time_point timestamp;
    KeyboardEventType eventType = KeyboardEventType::flagsChanged;
    // The virtual key code; for a modifier change, the code of the modifier key that changed. Absent for
    // events built without a key.
    std::optional<quint16> keyCode;
    KeyModifiers modifiers;

    static constexpr quint16 escapeKeyCode = 53;
    static constexpr quint16 spaceKeyCode = 49;
    static constexpr quint16 emojiPickerKeyCode = 179;

    bool isEscapeKey() const { return isKeyDown(escapeKeyCode); }
    bool isSpaceKey() const { return isKeyDown(spaceKeyCode); }
    bool isEmojiPickerKey() const { return isKeyDown(emojiPickerKeyCode); }
    // Escape without Fn, Control, Option, Command or Shift (Caps Lock and side bits do not matter).
    bool isPureEscapeKey() const {
        return isKeyDown(escapeKeyCode) && !modifiers.intersects(KeyModifiers::principal());
    }
    // Space with Fn and without Control, Option or Command; Shift allowed.
    bool isFnSpace() const { return isKeyDown(spaceKeyCode) && modifiers.isFnWithoutCmdCtrlOpt(); }
    bool isCtrlOptionSpace() const { return isKeyDown(spaceKeyCode) && modifiers.isCtrlOption(); }

    // "KeyboardInputEvent(keyDown, keyCode=49, modifiers=Fn)"; "noKey" for an event without a key.
    QString description() const;

    // Keys "timestamp" (ISO-8601, milliseconds), "eventType", "keyCode" (omitted when absent), "modifiers".
    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError for a missing key or a value of the wrong type.
    static KeyboardInputEvent fromJson(const QJsonObject& json);

    friend bool operator==(const KeyboardInputEvent& a, const KeyboardInputEvent& b) {
        return a.timestamp == b.timestamp && a.eventType == b.eventType && a.keyCode == b.keyCode &&
               a.modifiers == b.modifiers;
    }

private:
    bool isKeyDown(quint16 code) const { return eventType == KeyboardEventType::keyDown && keyCode == code; }
};

size_t qHash(const KeyboardInputEvent& event, size_t seed = 0);

} // namespace TessimarCore
