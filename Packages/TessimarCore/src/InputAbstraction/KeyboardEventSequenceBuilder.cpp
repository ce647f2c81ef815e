#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>

namespace TessimarCore {

using namespace std::chrono_literals;

KeyboardEventSequenceBuilder& KeyboardEventSequenceBuilder::append(KeyboardEventType type,
                                                                   std::optional<quint16> keyCode,
                                                                   KeyModifiers modifiers) {
    m_events.append({m_currentTime, type, keyCode, modifiers});
    m_currentTime += timeIncrement;
    return *this;
}

KeyboardEventSequenceBuilder& KeyboardEventSequenceBuilder::flagsChanged(KeyModifiers modifiers) {
    return append(KeyboardEventType::flagsChanged, std::nullopt, modifiers);
}

KeyboardEventSequenceBuilder& KeyboardEventSequenceBuilder::keyDown(quint16 keyCode, KeyModifiers modifiers) {
    return append(KeyboardEventType::keyDown, keyCode, modifiers);
}

KeyboardEventSequenceBuilder& KeyboardEventSequenceBuilder::keyUp(quint16 keyCode, KeyModifiers modifiers) {
    return append(KeyboardEventType::keyUp, keyCode, modifiers);
}

KeyboardEventSequenceBuilder& KeyboardEventSequenceBuilder::delay(std::chrono::milliseconds interval) {
    m_currentTime += interval;
    return *this;
}

QList<KeyboardInputEvent> KeyboardEventSequenceBuilder::fnPressRelease() {
    return KeyboardEventSequenceBuilder()
        .flagsChanged(KeyModifiers::fn())
        .delay(100ms)
        .flagsChanged(KeyModifiers::none())
        .build();
}

QList<KeyboardInputEvent> KeyboardEventSequenceBuilder::ctrlOptionPressRelease() {
    return KeyboardEventSequenceBuilder()
        .flagsChanged(KeyModifiers::ctrlOption())
        .delay(100ms)
        .flagsChanged(KeyModifiers::none())
        .build();
}

QList<KeyboardInputEvent> KeyboardEventSequenceBuilder::fnSpace() {
    return KeyboardEventSequenceBuilder()
        .flagsChanged(KeyModifiers::fn())
        .keyDown(KeyboardInputEvent::spaceKeyCode, KeyModifiers::fn())
        .keyUp(KeyboardInputEvent::spaceKeyCode, KeyModifiers::fn())
        .flagsChanged(KeyModifiers::none())
        .build();
}

QList<KeyboardInputEvent> KeyboardEventSequenceBuilder::escapePress() {
    return KeyboardEventSequenceBuilder()
        .keyDown(KeyboardInputEvent::escapeKeyCode)
        .keyUp(KeyboardInputEvent::escapeKeyCode)
        .build();
}

} // namespace TessimarCore
