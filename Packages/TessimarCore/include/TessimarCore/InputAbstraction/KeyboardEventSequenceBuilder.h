#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>

#include <QList>

#include <chrono>

namespace TessimarCore {

// Builds time-stamped key event sequences for a simulated source: every event advances the clock by
// 10 ms, delay() by what it is given.
class KeyboardEventSequenceBuilder {
public:
    using Clock = KeyboardInputEvent::Clock;
    static constexpr std::chrono::milliseconds timeIncrement{10};

    explicit KeyboardEventSequenceBuilder(Clock::time_point start = Clock::now())
        : m_currentTime(start) {}

    KeyboardEventSequenceBuilder& flagsChanged(KeyModifiers modifiers);
    KeyboardEventSequenceBuilder& keyDown(quint16 keyCode, KeyModifiers modifiers = {});
    KeyboardEventSequenceBuilder& keyUp(quint16 keyCode, KeyModifiers modifiers = {});
    KeyboardEventSequenceBuilder& delay(std::chrono::milliseconds interval);

    QList<KeyboardInputEvent> build() const { return m_events; }
    Clock::time_point currentTime() const { return m_currentTime; }

    // Fn down, then up 110 ms later.
    static QList<KeyboardInputEvent> fnPressRelease();
    static QList<KeyboardInputEvent> ctrlOptionPressRelease();
    // Fn down, Space down and up with Fn held, Fn up: 10 ms apart.
    static QList<KeyboardInputEvent> fnSpace();
    static QList<KeyboardInputEvent> escapePress();

private:
    KeyboardEventSequenceBuilder& append(KeyboardEventType type, std::optional<quint16> keyCode,
                                         KeyModifiers modifiers);

    QList<KeyboardInputEvent> m_events;
    Clock::time_point m_currentTime;
};

} // namespace TessimarCore
