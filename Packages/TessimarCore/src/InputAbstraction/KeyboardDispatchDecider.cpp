#include "KeyboardDecisionTables.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/InputAbstraction/KeyboardDispatchDecider.h>

namespace TessimarCore {
namespace {

std::vector<KeyboardShortcut> withKeyCode(const std::vector<KeyboardShortcut>& shortcuts) {
    std::vector<KeyboardShortcut> keyed;
    std::copy_if(shortcuts.begin(), shortcuts.end(), std::back_inserter(keyed),
                 [](const KeyboardShortcut& shortcut) { return shortcut.keyCode.has_value(); });
    return keyed;
}

QString blockedMessage(quint16 keyCode) {
    return QStringLiteral("Blocked keyCode=%1 (configured blocked key)").arg(keyCode);
}

} // namespace

void KeyboardDispatchDecider::State::applyConfigurationTables(const ShortcutConfiguration& configuration) {
    blockedKeyCodes.assign(configuration.blockedKeyCodes.begin(), configuration.blockedKeyCodes.end());
    handsFreeShortcuts = toVector(configuration.activeHandsFreeShortcuts());
    translationShortcuts = toVector(configuration.activeTranslationShortcuts());
    shouldBlockFnForEmojiPicker = configuration.usesFnKey();
}

KeyboardDispatchDecider::KeyboardDispatchDecider(const ShortcutConfiguration& configuration,
                                                 const std::vector<KeyboardShortcut>& primaryShortcuts) {
    m_state.applyConfigurationTables(configuration);
    m_state.primaryKeyCodeShortcuts = withKeyCode(primaryShortcuts);
    m_state.cancelShortcut = configuration.cancelKey().first();
}

void KeyboardDispatchDecider::applyConfiguration(const ShortcutConfiguration& configuration,
                                                 const std::vector<KeyboardShortcut>& primaryShortcuts) {
    std::lock_guard lock(m_lock);
    m_state.applyConfigurationTables(configuration);
    m_state.primaryKeyCodeShortcuts = withKeyCode(primaryShortcuts);
    m_state.activeKeyTogglePresses.clear();
    m_state.keyToggleUpDebts.clear();
    m_state.pendingAcceptedKeyToggles.clear();
    m_state.pendingCancels.clear();
    ++m_state.dispatchGeneration;
    m_state.cancelShortcut = configuration.cancelKey().first();
}

KeyboardInputDispatch KeyboardDispatchDecider::dispatch(const KeyboardInputEvent& event, bool allowCancel) {
    const InputProcessingResult result = decide(event, allowCancel);
    return consumeDispatch(event, result);
}

KeyboardInputDispatch KeyboardDispatchDecider::consumeDispatch(const KeyboardInputEvent& event,
                                                               InputProcessingResult result) {
    std::lock_guard lock(m_lock);
    KeyboardInputDispatch dispatch;
    dispatch.result = result;
    dispatch.acceptedKeyToggle = take(m_state.pendingAcceptedKeyToggles, event);
    dispatch.generation = m_state.dispatchGeneration;
    dispatch.cancelTarget = take(m_state.pendingCancels, event);
    dispatch.isCancelPress = erase(m_state.cancelEvents, event);
    return dispatch;
}

InputProcessingResult KeyboardDispatchDecider::decide(const KeyboardInputEvent& event, bool allowCancel) {
    switch (event.eventType) {
    case KeyboardEventType::flagsChanged:
        return processFlagsChanged(event);
    case KeyboardEventType::keyDown:
        return processKeyDown(event, allowCancel);
    case KeyboardEventType::keyUp:
        break;
    }
    return processKeyUp(event);
}

InputProcessingResult KeyboardDispatchDecider::processFlagsChanged(const KeyboardInputEvent& event) {
    const KeyModifiers held = event.modifiers;
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_state.activeKeyTogglePresses,
                      [held](const auto& press) { return !isStillHeld(held, press.second); });
    }
    std::lock_guard lock(m_lock);
    if (!m_state.shouldBlockFnForEmojiPicker)
        return InputProcessingResult::passThrough;
    const bool fnHeld = held.contains(KeyModifiers::fn());
    if (fnHeld) {
        if (m_state.fnIsPressed) {
            if (!isFnAlone(held))
                m_state.fnHadOtherKeys = true;
            return InputProcessingResult::passThrough;
        }
        if (!isFnAlone(held))
            return InputProcessingResult::passThrough;
        m_state.fnIsPressed = true;
        m_state.fnHadOtherKeys = false;
        m_state.isBlockingFn = true;
        return InputProcessingResult::block;
    }
    if (!m_state.fnIsPressed)
        return InputProcessingResult::passThrough;
    const bool swallowRelease = m_state.isBlockingFn && !m_state.fnHadOtherKeys;
    m_state.fnIsPressed = false;
    m_state.fnHadOtherKeys = false;
    m_state.isBlockingFn = false;
    return swallowRelease ? InputProcessingResult::block : InputProcessingResult::passThrough;
}

std::optional<InputProcessingResult>
KeyboardDispatchDecider::decideCancelKey(const KeyboardInputEvent& event, quint16 keyCode, bool allowCancel) {
    bool newlyPressed = false;
    KeyboardShortcut cancelShortcut;
    KeyModifiers tolerated;
    {
        std::lock_guard lock(m_lock);
        newlyPressed = insertUnique(m_state.pressedKeyCodes, keyCode);
        if (const bool* decided = lookup(m_state.cancelPresses, keyCode)) {
            m_state.cancelEvents.push_back(event);
            return *decided ? InputProcessingResult::block : InputProcessingResult::passThrough;
        }
        cancelShortcut = m_state.cancelShortcut;
        tolerated = m_state.allowsHeldPrimaryModifiers ? m_state.heldPrimaryModifiers : KeyModifiers::none();
    }
    if (!cancelShortcut.matchesCancelEvent(event, tolerated))
        return std::nullopt;
    std::lock_guard lock(m_lock);
    const bool cancels = newlyPressed && allowCancel && m_state.cancelTarget.has_value();
    put(m_state.cancelPresses, keyCode, cancels);
    m_state.cancelEvents.push_back(event);
    if (cancels)
        put(m_state.pendingCancels, event, *m_state.cancelTarget);
    return cancels ? InputProcessingResult::block : InputProcessingResult::passThrough;
}

bool KeyboardDispatchDecider::acceptToggle(const KeyboardInputEvent& event, quint16 keyCode,
                                           HandsFreeVariant variant) {
    std::lock_guard lock(m_lock);
    const auto& shortcuts =
        variant == HandsFreeVariant::normal ? m_state.handsFreeShortcuts : m_state.translationShortcuts;
    const auto match =
        std::find_if(shortcuts.begin(), shortcuts.end(), [&event](const KeyboardShortcut& shortcut) {
            return shortcut.keyCode.has_value() && shortcut.matches(event);
        });
    if (match == shortcuts.end())
        return false;
    const KeyboardShortcut shortcut = *match;
    insertUnique(m_state.keyToggleUpDebts, keyCode);
    if (lookup(m_state.activeKeyTogglePresses, keyCode))
        return true; // an auto-repeat of an accepted toggle
    m_state.activeKeyTogglePresses.emplace_back(keyCode, shortcut);
    put(m_state.pendingAcceptedKeyToggles, event, AcceptedKeyToggle{variant, shortcut});
    const KeyModifiers required = shortcut.requiredModifiers;
    if (variant == HandsFreeVariant::normal && !required.isEmpty() &&
        (required.contains(KeyModifiers::fn()) || required.contains(KeyModifiers::ctrlOption())))
        m_state.pendingHandsFreeSource = shortcut;
    return true;
}

InputProcessingResult KeyboardDispatchDecider::processKeyDown(const KeyboardInputEvent& event,
                                                              bool allowCancel) {
    const std::optional<quint16> keyCode = event.keyCode;
    if (keyCode) {
        if (const auto cancelVerdict = decideCancelKey(event, *keyCode, allowCancel))
            return *cancelVerdict;
        bool blocked = false;
        {
            std::lock_guard lock(m_lock);
            blocked = contains(m_state.blockedKeyCodes, *keyCode);
        }
        if (blocked) {
            CommonKit::logDebug(blockedMessage(*keyCode), keyboardInputProcessorLog);
            return InputProcessingResult::block;
        }
    }
    if (event.modifiers.contains(KeyModifiers::fn())) {
        std::lock_guard lock(m_lock);
        m_state.fnHadOtherKeys = true;
    }
    if (!keyCode)
        return InputProcessingResult::passThrough;
    if (acceptToggle(event, *keyCode, HandsFreeVariant::normal) ||
        acceptToggle(event, *keyCode, HandsFreeVariant::translation))
        return InputProcessingResult::block;

    bool primary = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state.activeKeyModifierKeyCode == keyCode) {
            primary = true;
        } else {
            const auto& shortcuts = m_state.primaryKeyCodeShortcuts;
            primary =
                std::any_of(shortcuts.begin(), shortcuts.end(),
                            [&event](const KeyboardShortcut& shortcut) { return shortcut.matches(event); });
            if (primary)
                m_state.activeKeyModifierKeyCode = keyCode;
        }
    }
    if (!primary)
        return InputProcessingResult::passThrough;
    CommonKit::logDebug(
        QStringLiteral("Blocked keyDown for primary key+modifier shortcut (keyCode=%1)").arg(*keyCode),
        keyboardInputProcessorLog);
    return InputProcessingResult::block;
}

InputProcessingResult KeyboardDispatchDecider::processKeyUp(const KeyboardInputEvent& event) {
    if (!event.keyCode)
        return InputProcessingResult::passThrough;
    const quint16 keyCode = *event.keyCode;
    QString message;
    {
        std::lock_guard lock(m_lock);
        erase(m_state.pressedKeyCodes, keyCode);
        if (const auto decided = take(m_state.cancelPresses, keyCode)) {
            m_state.cancelEvents.push_back(event);
            return *decided ? InputProcessingResult::block : InputProcessingResult::passThrough;
        }
        if (contains(m_state.blockedKeyCodes, keyCode)) {
            message = blockedMessage(keyCode);
        } else if (m_state.activeKeyModifierKeyCode == keyCode) {
            m_state.activeKeyModifierKeyCode.reset();
            message = QStringLiteral("Blocked keyUp for active key+modifier push-to-talk (keyCode=%1)")
                          .arg(keyCode);
        } else if (erase(m_state.keyToggleUpDebts, keyCode)) {
            take(m_state.activeKeyTogglePresses, keyCode);
            message = QStringLiteral("Blocked keyUp for key+modifier toggle (keyCode=%1)").arg(keyCode);
        } else {
            return InputProcessingResult::passThrough;
        }
    }
    CommonKit::logDebug(message, keyboardInputProcessorLog);
    return InputProcessingResult::block;
}

void KeyboardDispatchDecider::updateCancelAvailability(bool enabled, bool newTarget,
                                                       bool allowsHeldPrimaryModifiers) {
    std::lock_guard lock(m_lock);
    m_state.allowsHeldPrimaryModifiers = allowsHeldPrimaryModifiers;
    if (!enabled)
        m_state.cancelTarget.reset();
    else if (newTarget || !m_state.cancelTarget)
        m_state.cancelTarget = QUuid::createUuid();
}

void KeyboardDispatchDecider::setPendingHandsFree(std::optional<KeyboardShortcut> shortcut) {
    std::lock_guard lock(m_lock);
    m_state.pendingHandsFreeSource = shortcut;
}

std::optional<KeyboardShortcut> KeyboardDispatchDecider::consumePendingHandsFree() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_state.pendingHandsFreeSource, std::nullopt);
}

bool KeyboardDispatchDecider::hasPendingHandsFree() const {
    std::lock_guard lock(m_lock);
    return m_state.pendingHandsFreeSource.has_value();
}

void KeyboardDispatchDecider::markFnHadOtherKeys() {
    std::lock_guard lock(m_lock);
    m_state.fnHadOtherKeys = true;
}

quint64 KeyboardDispatchDecider::generation() const {
    std::lock_guard lock(m_lock);
    return m_state.dispatchGeneration;
}

void KeyboardDispatchDecider::reset(bool preservingCancelPresses) {
    std::lock_guard lock(m_lock);
    State fresh;
    fresh.blockedKeyCodes = std::move(m_state.blockedKeyCodes);
    fresh.handsFreeShortcuts = std::move(m_state.handsFreeShortcuts);
    fresh.translationShortcuts = std::move(m_state.translationShortcuts);
    fresh.shouldBlockFnForEmojiPicker = m_state.shouldBlockFnForEmojiPicker;
    fresh.primaryKeyCodeShortcuts = std::move(m_state.primaryKeyCodeShortcuts);
    fresh.cancelShortcut = m_state.cancelShortcut;
    fresh.cancelTarget = m_state.cancelTarget;
    fresh.allowsHeldPrimaryModifiers = m_state.allowsHeldPrimaryModifiers;
    if (preservingCancelPresses) {
        fresh.cancelPresses = std::move(m_state.cancelPresses);
        fresh.pressedKeyCodes = std::move(m_state.pressedKeyCodes);
    }
    fresh.dispatchGeneration = m_state.dispatchGeneration + 1;
    m_state = std::move(fresh);
}

void KeyboardDispatchDecider::setHeldPrimaryModifiers(KeyModifiers modifiers) {
    std::lock_guard lock(m_lock);
    m_state.heldPrimaryModifiers = modifiers;
}

bool KeyboardDispatchDecider::cancelsCurrentTarget(const KeyboardInputDispatch& dispatch) const {
    std::lock_guard lock(m_lock);
    return dispatch.generation == m_state.dispatchGeneration && dispatch.cancelTarget &&
           dispatch.cancelTarget == m_state.cancelTarget;
}

std::optional<KeyboardDispatchDecider::AcceptedKeyToggle>
KeyboardDispatchDecider::currentToggle(const KeyboardInputDispatch& dispatch) const {
    std::lock_guard lock(m_lock);
    if (dispatch.generation == m_state.dispatchGeneration)
        return dispatch.acceptedKeyToggle;
    return std::nullopt;
}

} // namespace TessimarCore
