#include <Platform/X11/X11KeyEventTranslator.h>

namespace OrvoKeyboardHelper {

using TessimarCore::KeyboardEventType;
using TessimarCore::KeyboardInputEvent;
using TessimarCore::X11KeyboardTranslation;

void X11KeyEventTranslator::setCapsLockEngaged(bool engaged) {
    m_capsLock = engaged;
    m_held.setCapsLockEngaged(engaged);
}

std::optional<KeyboardInputEvent> X11KeyEventTranslator::translate(int xKeycode, bool pressed) {
    KeyboardInputEvent event;
    event.timestamp = KeyboardInputEvent::Clock::now();
    event.keyCode = m_map.keyCode(xKeycode);
    if (event.keyCode == X11KeyboardTranslation::capsLockKeyCode) {
        if (!pressed)
            return std::nullopt;
        setCapsLockEngaged(!m_capsLock);
        event.eventType = KeyboardEventType::flagsChanged;
    } else if (event.keyCode && X11KeyboardTranslation::isModifierKey(*event.keyCode)) {
        if (pressed)
            m_held.press(*event.keyCode);
        else
            m_held.release(*event.keyCode);
        event.eventType = KeyboardEventType::flagsChanged;
    } else {
        event.eventType = pressed ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
    }
    event.modifiers = m_held.modifiers();
    return event;
}

} // namespace OrvoKeyboardHelper
