#pragma once

#include <TessimarCore/InputAbstraction/KeyboardDispatchDecider.h>
#include <TessimarCore/InputAbstraction/KeyboardInputDispatch.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/KeyboardOutputEvent.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace TessimarCore {

// Turns every raw key event into a verdict (pass it to the focused application or swallow it) and, in a
// second step, into recording intents.
//
// The verdict must be returned from inside the key monitor's callback before the key reaches any
// application: processEventForDispatch() has the KeyboardDispatchDecider compute it on the monitor's
// thread. processAsyncEffects() then runs on the main thread with the same event and its dispatch, tracks
// which trigger shortcuts are down, applies the debounce and emits KeyboardOutputEvent values through
// onOutputEvent; the end of a held translation shortcut (its combination no longer held, or its key up) is
// one of them, so that its owner can end a translation the shortcut was held for. A press that stops a
// hands-free recording ends it only: the keys held for it start nothing until every modifier is up,
// whichever is added or let go first. A dispatch of an older
// generation (before a configuration change or reset) loses its toggle and its cancel request.
class KeyboardInputProcessor {
public:
    using Clock = std::chrono::steady_clock;
    using OutputHandler = std::function<void(const KeyboardOutputEvent&)>;
    using HandsFreeQuery = std::function<bool()>;

    KeyboardInputProcessor(ShortcutConfiguration configuration,
                           std::chrono::duration<double> debounceInterval);
    KeyboardInputProcessor(const KeyboardInputProcessor&) = delete;
    KeyboardInputProcessor& operator=(const KeyboardInputProcessor&) = delete;

    // Main thread.
    const ShortcutConfiguration& configuration() const { return m_configuration; }
    // Rebuilds the tables, forgets toggle keys and pending decisions, and starts a new generation.
    void setConfiguration(ShortcutConfiguration configuration);

    // Main thread: sink of the recording intents (none: intents are dropped).
    void setOnOutputEvent(OutputHandler handler) { m_onOutputEvent = std::move(handler); }
    // Main thread: whether a hands-free recording runs (none: it does not).
    void setQueryIsHandsFreeRecording(HandsFreeQuery query) {
        m_queryIsHandsFreeRecording = std::move(query);
    }
    // The clock of the debounce.
    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

    // Any thread (the key monitor's): the verdict for one event. With allowCancel false the cancel key
    // passes through.
    KeyboardInputDispatch processEventForDispatch(const KeyboardInputEvent& event, bool allowCancel) {
        return m_dispatch.dispatch(event, allowCancel);
    }
    // The verdict alone; the caller must then hand the same event to processAsyncEffects(event).
    InputProcessingResult processEvent(const KeyboardInputEvent& event, bool allowCancel) {
        return m_dispatch.decide(event, allowCancel);
    }

    // Main thread: what a cancel press may cancel. A new operation (or none so far) gets a fresh target.
    void updateCancelAvailability(bool enabled, bool newTarget, bool allowsHeldPrimaryModifiers) {
        m_dispatch.updateCancelAvailability(enabled, newTarget, allowsHeldPrimaryModifiers);
    }
    void setPendingHandsFree(std::optional<KeyboardShortcut> shortcut) {
        m_dispatch.setPendingHandsFree(std::move(shortcut));
    }
    std::optional<KeyboardShortcut> consumePendingHandsFree() { return m_dispatch.consumePendingHandsFree(); }
    bool hasPendingHandsFree() const { return m_dispatch.hasPendingHandsFree(); }
    void markFnHadOtherKeys() { m_dispatch.markFnHadOtherKeys(); }
    // Back to the idle decision state, keeping the tables and the cancel target; optionally keeps the
    // verdicts of cancel keys still down, so their release gets the verdict of their press.
    void resetSyncState(bool preservingCancelPresses) { m_dispatch.reset(preservingCancelPresses); }
    quint64 dispatchGeneration() const { return m_dispatch.generation(); }

    // Main thread, once per dispatched event, in order.
    void processAsyncEffects(const KeyboardInputEvent& event, const KeyboardInputDispatch& dispatch);
    void processAsyncEffects(const KeyboardInputEvent& event);
    // Everything back to idle, and a new generation. Preserving cancel presses (the keys are still
    // watched), the keys that stopped a hands-free recording still start nothing until every modifier is up.
    void reset(bool preservingCancelPresses);

    bool isFnPressed() const { return m_isFnPressed; }
    bool isCtrlOptionPressed() const { return m_isCtrlOptionPressed; }
    bool isModifierActive() const { return m_isFnPressed || m_isCtrlOptionPressed; }
    std::chrono::duration<double> debounceInterval() const { return m_debounceInterval; }

private:
    using AcceptedKeyToggle = KeyboardInputDispatch::AcceptedKeyToggle;

    void processAsyncFlagsChanged(const KeyboardInputEvent& event);
    void processAsyncKeyDown(const KeyboardInputEvent& event, const std::optional<AcceptedKeyToggle>& toggle);
    void processAsyncKeyUp(const KeyboardInputEvent& event);
    void handleModifierDown(const KeyboardShortcut& shortcut);
    void handleModifierUp(const KeyboardShortcut& shortcut);
    void setPressedFlag(const KeyboardShortcut& shortcut, bool pressed);
    // Emits the stop and lets the keys held for it start nothing until every modifier is up.
    void stopHandsFree();
    bool isHandsFreeRecording() const;
    void emitEvent(const KeyboardOutputEvent& event) const;

    ShortcutConfiguration m_configuration;
    OutputHandler m_onOutputEvent;
    HandsFreeQuery m_queryIsHandsFreeRecording;
    std::chrono::duration<double> m_debounceInterval;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };

    // The effects step's own state: main thread only.
    bool m_isFnPressed = false;
    bool m_isCtrlOptionPressed = false;
    std::vector<std::pair<KeyboardShortcut, Clock::time_point>> m_lastModifierDownTime;
    std::vector<std::pair<KeyboardShortcut, Clock::time_point>> m_lastModifierUpTime;
    bool m_suppressFnModifierDownUntilRelease = false;
    std::optional<KeyboardShortcut> m_activeTranslationCombo;
    std::optional<KeyboardShortcut> m_activeHandsFreeCombo;
    bool m_suppressPrimaryUntilAllModifiersReleased = false;
    // A press stopped a hands-free recording: no push-to-talk, hands-free or translation starts until every
    // modifier is up.
    bool m_suppressStartsUntilAllModifiersReleased = false;
    std::vector<KeyboardShortcut> m_activePrimaryShortcuts;
    std::vector<KeyboardShortcut> m_activeModifierShortcuts;
    std::optional<KeyboardShortcut> m_activeKeyModifierShortcut;
    // The translation toggle with a key code whose key is down.
    std::optional<KeyboardShortcut> m_activeTranslationKey;

    KeyboardDispatchDecider m_dispatch;
};

} // namespace TessimarCore
