#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>

namespace TessimarCore {

bool MockKeyboardInputSource::isActive() const {
    std::lock_guard lock(m_lock);
    return m_isActive;
}

void MockKeyboardInputSource::start() {
    std::lock_guard lock(m_lock);
    m_isActive = true;
}

void MockKeyboardInputSource::stop() {
    std::lock_guard lock(m_lock);
    m_isActive = false;
    m_eventHistory.clear();
}

KeyboardEventHandler MockKeyboardInputSource::eventHandler() const {
    std::lock_guard lock(m_lock);
    return m_eventHandler;
}

void MockKeyboardInputSource::setEventHandler(KeyboardEventHandler handler) {
    std::lock_guard lock(m_lock);
    m_eventHandler = std::move(handler);
}

QList<KeyboardInputEvent> MockKeyboardInputSource::eventHistory() const {
    std::lock_guard lock(m_lock);
    return m_eventHistory;
}

void MockKeyboardInputSource::clearHistory() {
    std::lock_guard lock(m_lock);
    m_eventHistory.clear();
}

void MockKeyboardInputSource::reset() {
    std::lock_guard lock(m_lock);
    m_isActive = false;
    m_eventHistory.clear();
    m_eventHandler = nullptr;
}

InputProcessingResult MockKeyboardInputSource::simulateEvent(const KeyboardInputEvent& event) {
    KeyboardEventHandler handler;
    {
        std::lock_guard lock(m_lock);
        m_eventHistory.append(event);
        handler = m_eventHandler;
    }
    return handler ? handler(event) : InputProcessingResult::passThrough;
}

QList<InputProcessingResult>
MockKeyboardInputSource::simulateEvents(const QList<KeyboardInputEvent>& events) {
    QList<InputProcessingResult> results;
    results.reserve(events.size());
    for (const KeyboardInputEvent& event : events)
        results.append(simulateEvent(event));
    return results;
}

} // namespace TessimarCore
