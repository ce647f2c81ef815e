#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputSource.h>

#include <QList>

#include <mutex>

namespace TessimarCore {

// An input source that delivers the events code hands it, and remembers them. Safe from several threads;
// its lock is never held while the handler runs, so the handler may call back into the source.
class MockKeyboardInputSource final : public KeyboardInputSource {
public:
    bool isActive() const override;
    void start() override;
    // Also forgets the history.
    void stop() override;
    KeyboardEventHandler eventHandler() const override;
    void setEventHandler(KeyboardEventHandler handler) override;

    QList<KeyboardInputEvent> eventHistory() const;
    void clearHistory();
    // Inactive, no history, no handler.
    void reset();

    // Records the event and returns the handler's verdict (passThrough without a handler). A stopped
    // source still delivers.
    InputProcessingResult simulateEvent(const KeyboardInputEvent& event);
    QList<InputProcessingResult> simulateEvents(const QList<KeyboardInputEvent>& events);

private:
    mutable std::mutex m_lock;
    bool m_isActive = false;
    KeyboardEventHandler m_eventHandler;
    QList<KeyboardInputEvent> m_eventHistory;
};

} // namespace TessimarCore
