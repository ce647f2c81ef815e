#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputDispatch.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QUuid>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace TessimarCore {

// The synchronous step of key processing: the verdict for each raw key event (pass it to the focused
// application or swallow it), computed on the key monitor's thread from a small lock-guarded record
// alone, without calling out. What a verdict promises the effects step (an accepted toggle, a cancel
// request) is kept under its event until the dispatch is consumed. A generation counter grows with every
// configuration change and reset; the effects step drops the toggle and the cancel of a dispatch of an
// older generation.
class KeyboardDispatchDecider {
public:
    using AcceptedKeyToggle = KeyboardInputDispatch::AcceptedKeyToggle;

    // `primaryShortcuts`: the primary shortcuts in force.
    KeyboardDispatchDecider(const ShortcutConfiguration& configuration,
                            const std::vector<KeyboardShortcut>& primaryShortcuts);
    KeyboardDispatchDecider(const KeyboardDispatchDecider&) = delete;
    KeyboardDispatchDecider& operator=(const KeyboardDispatchDecider&) = delete;

    // Main thread: takes a new configuration's tables, forgets toggle keys and pending decisions, and
    // starts a new generation.
    void applyConfiguration(const ShortcutConfiguration& configuration,
                            const std::vector<KeyboardShortcut>& primaryShortcuts);

    // Any thread (the key monitor's): the verdict for one event, and with it what it promised.
    KeyboardInputDispatch dispatch(const KeyboardInputEvent& event, bool allowCancel);
    // The verdict alone; consumeDispatch(event, ...) then takes what it promised.
    InputProcessingResult decide(const KeyboardInputEvent& event, bool allowCancel);
    KeyboardInputDispatch consumeDispatch(const KeyboardInputEvent& event, InputProcessingResult result);

    // Main thread: what a cancel press may cancel. A new operation (or none so far) gets a fresh target.
    void updateCancelAvailability(bool enabled, bool newTarget, bool allowsHeldPrimaryModifiers);
    void setPendingHandsFree(std::optional<KeyboardShortcut> shortcut);
    std::optional<KeyboardShortcut> consumePendingHandsFree();
    bool hasPendingHandsFree() const;
    void markFnHadOtherKeys();
    // The modifiers of the primary shortcut whose push-to-talk runs (none when it ended); a cancel key
    // may tolerate them.
    void setHeldPrimaryModifiers(KeyModifiers modifiers);
    // Back to the idle decision state, keeping the tables and the cancel target; optionally keeps the
    // verdicts of cancel keys still down, so their release gets the verdict of their press.
    void reset(bool preservingCancelPresses);
    quint64 generation() const;

    // Main thread, for the effects of a dispatch: whether its cancel press still cancels the current
    // target, and its accepted toggle unless a newer generation began.
    bool cancelsCurrentTarget(const KeyboardInputDispatch& dispatch) const;
    std::optional<AcceptedKeyToggle> currentToggle(const KeyboardInputDispatch& dispatch) const;

private:
    // Guarded by m_lock.
    struct State {
        bool fnIsPressed = false;
        bool fnHadOtherKeys = false;
        bool isBlockingFn = false;
        std::optional<KeyboardShortcut> pendingHandsFreeSource;
        std::vector<quint16> blockedKeyCodes;
        std::vector<KeyboardShortcut> handsFreeShortcuts;
        std::vector<KeyboardShortcut> translationShortcuts;
        bool shouldBlockFnForEmojiPicker = true;
        std::vector<KeyboardShortcut> primaryKeyCodeShortcuts;
        std::optional<quint16> activeKeyModifierKeyCode;
        std::vector<std::pair<quint16, KeyboardShortcut>> activeKeyTogglePresses;
        std::vector<quint16> keyToggleUpDebts;
        std::vector<std::pair<KeyboardInputEvent, AcceptedKeyToggle>> pendingAcceptedKeyToggles;
        quint64 dispatchGeneration = 0;
        KeyboardShortcut cancelShortcut = KeyboardShortcut::escape();
        std::optional<QUuid> cancelTarget;
        KeyModifiers heldPrimaryModifiers;
        bool allowsHeldPrimaryModifiers = false;
        std::vector<std::pair<quint16, bool>> cancelPresses;
        std::vector<quint16> pressedKeyCodes;
        std::vector<std::pair<KeyboardInputEvent, QUuid>> pendingCancels;
        std::vector<KeyboardInputEvent> cancelEvents;

        void applyConfigurationTables(const ShortcutConfiguration& configuration);
    };

    InputProcessingResult processFlagsChanged(const KeyboardInputEvent& event);
    InputProcessingResult processKeyDown(const KeyboardInputEvent& event, bool allowCancel);
    InputProcessingResult processKeyUp(const KeyboardInputEvent& event);
    std::optional<InputProcessingResult> decideCancelKey(const KeyboardInputEvent& event, quint16 keyCode,
                                                         bool allowCancel);
    bool acceptToggle(const KeyboardInputEvent& event, quint16 keyCode, HandsFreeVariant variant);

    mutable std::mutex m_lock;
    State m_state;
};

} // namespace TessimarCore
