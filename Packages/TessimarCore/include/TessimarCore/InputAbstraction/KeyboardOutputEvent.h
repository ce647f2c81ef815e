#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QString>

namespace TessimarCore {

// A recording intent of the keyboard input processor. What a press or a release of the primary shortcut
// means (hold to talk, tap, a quick second press) is the dictation state machine's decision.
class KeyboardOutputEvent {
public:
    enum class Kind {
        primaryKeyDown, // shortcut(): the push-to-talk shortcut went down
        primaryKeyUp,   // shortcut(): it went up
        handsFreeStart, // shortcut(), variant(): start a recording that goes on after the keys are released
        modifierStateChanged, // shortcut(), isPressed(): a primary shortcut went down or up
        handsFreeStop,        // stop the hands-free recording
        cancelRequested,      // cancel the current operation
        translationReleased,  // shortcut(): the translation shortcut that was held went up
    };

    static KeyboardOutputEvent primaryKeyDown(KeyboardShortcut shortcut) {
        return KeyboardOutputEvent(Kind::primaryKeyDown, shortcut);
    }
    static KeyboardOutputEvent primaryKeyUp(KeyboardShortcut shortcut) {
        return KeyboardOutputEvent(Kind::primaryKeyUp, shortcut);
    }
    static KeyboardOutputEvent handsFreeStart(KeyboardShortcut shortcut, HandsFreeVariant variant) {
        KeyboardOutputEvent event(Kind::handsFreeStart, shortcut);
        event.m_variant = variant;
        return event;
    }
    static KeyboardOutputEvent modifierStateChanged(KeyboardShortcut shortcut, bool pressed) {
        KeyboardOutputEvent event(Kind::modifierStateChanged, shortcut);
        event.m_isPressed = pressed;
        return event;
    }
    static KeyboardOutputEvent handsFreeStop() { return KeyboardOutputEvent(Kind::handsFreeStop, {}); }
    static KeyboardOutputEvent cancelRequested() { return KeyboardOutputEvent(Kind::cancelRequested, {}); }
    static KeyboardOutputEvent translationReleased(KeyboardShortcut shortcut) {
        return KeyboardOutputEvent(Kind::translationReleased, shortcut);
    }

    Kind kind() const { return m_kind; }
    KeyboardShortcut shortcut() const { return m_shortcut; }
    HandsFreeVariant variant() const { return m_variant; }
    bool isPressed() const { return m_isPressed; }

    // "primaryKeyDown(Fn)", "handsFreeStart(Fn+key(49), normal)", "modifierStateChanged(^⌥, released)"...
    QString description() const;

    friend bool operator==(const KeyboardOutputEvent&, const KeyboardOutputEvent&) = default;

private:
    KeyboardOutputEvent(Kind kind, KeyboardShortcut shortcut)
        : m_kind(kind)
        , m_shortcut(shortcut) {}

    Kind m_kind;
    KeyboardShortcut m_shortcut;
    HandsFreeVariant m_variant = HandsFreeVariant::normal;
    bool m_isPressed = false;
};

} // namespace TessimarCore
