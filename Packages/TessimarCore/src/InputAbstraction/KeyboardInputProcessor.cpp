#include <CommonKit/LogKit.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>

#include <algorithm>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory keyboardInputProcessorLog{QStringLiteral("InputProcessor")};

// The decision tables hold a handful of entries at most, so plain vectors searched in order are both the
// smallest and the fastest choice on the key monitor's path.
template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <typename T>
bool insertUnique(std::vector<T>& values, const T& value) {
    if (contains(values, value))
        return false;
    values.push_back(value);
    return true;
}

template <typename T>
bool erase(std::vector<T>& values, const T& value) {
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end())
        return false;
    values.erase(found);
    return true;
}

template <typename K, typename V>
V* lookup(std::vector<std::pair<K, V>>& table, const K& key) {
    for (auto& [entryKey, value] : table) {
        if (entryKey == key)
            return &value;
    }
    return nullptr;
}

template <typename K, typename V>
std::optional<V> take(std::vector<std::pair<K, V>>& table, const K& key) {
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if (entry->first == key) {
            V value = std::move(entry->second);
            table.erase(entry);
            return value;
        }
    }
    return std::nullopt;
}

template <typename K, typename V>
void put(std::vector<std::pair<K, V>>& table, const K& key, V value) {
    if (V* existing = lookup(table, key))
        *existing = std::move(value);
    else
        table.emplace_back(key, std::move(value));
}

// Of Fn, Control, Option and Command exactly Fn is held (Shift, Caps Lock and sides do not count).
bool isFnAlone(KeyModifiers modifiers) {
    const KeyModifiers lowFour =
        KeyModifiers::fn() | KeyModifiers::control() | KeyModifiers::option() | KeyModifiers::command();
    return (modifiers & lowFour) == KeyModifiers::fn();
}

bool isStillHeld(KeyModifiers held, const KeyboardShortcut& shortcut) {
    return held.retainsAcceptedShortcut(shortcut.requiredModifiers);
}

bool usesFn(const KeyboardShortcut& shortcut) {
    return shortcut.requiredModifiers.contains(KeyModifiers::fn());
}

std::vector<KeyboardShortcut> toVector(const QList<KeyboardShortcut>& list) {
    return {list.begin(), list.end()};
}

// The primary shortcuts in force: the first, and its backup when backups are enabled.
std::vector<KeyboardShortcut> primaryShortcutsInForce(const ShortcutConfiguration& configuration) {
    const QList<KeyboardShortcut>& primary = configuration.primaryModifiers;
    if (!configuration.voiceInputEnabled || primary.isEmpty())
        return {};
    return toVector(
        primary.first(configuration.enableBackupShortcuts ? std::min<qsizetype>(2, primary.size()) : 1));
}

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

KeyboardInputProcessor::SyncState::SyncState(const ShortcutConfiguration& configuration) {
    applyConfigurationTables(configuration);
    primaryKeyCodeShortcuts = withKeyCode(primaryShortcutsInForce(configuration));
    cancelShortcut = configuration.cancelKey().first();
}

void KeyboardInputProcessor::SyncState::applyConfigurationTables(const ShortcutConfiguration& configuration) {
    blockedKeyCodes.assign(configuration.blockedKeyCodes.begin(), configuration.blockedKeyCodes.end());
    handsFreeShortcuts = toVector(configuration.activeHandsFreeShortcuts());
    translationShortcuts = toVector(configuration.activeTranslationShortcuts());
    shouldBlockFnForEmojiPicker = configuration.usesFnKey();
}

KeyboardInputProcessor::KeyboardInputProcessor(ShortcutConfiguration configuration,
                                               std::chrono::duration<double> debounceInterval)
    : m_configuration(std::move(configuration))
    , m_debounceInterval(debounceInterval)
    , m_sync(m_configuration) {
    updatePrimaryShortcutMapping();
}

void KeyboardInputProcessor::updatePrimaryShortcutMapping() {
    m_activePrimaryShortcuts = primaryShortcutsInForce(m_configuration);
}

void KeyboardInputProcessor::setConfiguration(ShortcutConfiguration configuration) {
    m_configuration = std::move(configuration);
    updatePrimaryShortcutMapping();
    std::lock_guard lock(m_syncLock);
    m_sync.applyConfigurationTables(m_configuration);
    m_sync.primaryKeyCodeShortcuts = withKeyCode(m_activePrimaryShortcuts);
    m_sync.activeKeyTogglePresses.clear();
    m_sync.keyToggleUpDebts.clear();
    m_sync.pendingAcceptedKeyToggles.clear();
    m_sync.pendingCancels.clear();
    ++m_sync.dispatchGeneration;
    m_sync.cancelShortcut = m_configuration.cancelKey().first();
}

// MARK: synchronous dispatch

KeyboardInputDispatch KeyboardInputProcessor::processEventForDispatch(const KeyboardInputEvent& event,
                                                                      bool allowCancel) {
    const InputProcessingResult result = processEvent(event, allowCancel);
    return consumeDispatch(event, result);
}

KeyboardInputDispatch KeyboardInputProcessor::consumeDispatch(const KeyboardInputEvent& event,
                                                              InputProcessingResult result) {
    std::lock_guard lock(m_syncLock);
    KeyboardInputDispatch dispatch;
    dispatch.result = result;
    dispatch.acceptedKeyToggle = take(m_sync.pendingAcceptedKeyToggles, event);
    dispatch.generation = m_sync.dispatchGeneration;
    dispatch.cancelTarget = take(m_sync.pendingCancels, event);
    dispatch.isCancelPress = erase(m_sync.cancelEvents, event);
    return dispatch;
}

InputProcessingResult KeyboardInputProcessor::processEvent(const KeyboardInputEvent& event,
                                                           bool allowCancel) {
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

InputProcessingResult KeyboardInputProcessor::processFlagsChanged(const KeyboardInputEvent& event) {
    const KeyModifiers held = event.modifiers;
    {
        std::lock_guard lock(m_syncLock);
        std::erase_if(m_sync.activeKeyTogglePresses,
                      [held](const auto& press) { return !isStillHeld(held, press.second); });
    }
    std::lock_guard lock(m_syncLock);
    if (!m_sync.shouldBlockFnForEmojiPicker)
        return InputProcessingResult::passThrough;
    const bool fnHeld = held.contains(KeyModifiers::fn());
    if (fnHeld) {
        if (m_sync.fnIsPressed) {
            if (!isFnAlone(held))
                m_sync.fnHadOtherKeys = true;
            return InputProcessingResult::passThrough;
        }
        if (!isFnAlone(held))
            return InputProcessingResult::passThrough;
        m_sync.fnIsPressed = true;
        m_sync.fnHadOtherKeys = false;
        m_sync.isBlockingFn = true;
        return InputProcessingResult::block;
    }
    if (!m_sync.fnIsPressed)
        return InputProcessingResult::passThrough;
    const bool swallowRelease = m_sync.isBlockingFn && !m_sync.fnHadOtherKeys;
    m_sync.fnIsPressed = false;
    m_sync.fnHadOtherKeys = false;
    m_sync.isBlockingFn = false;
    return swallowRelease ? InputProcessingResult::block : InputProcessingResult::passThrough;
}

std::optional<InputProcessingResult>
KeyboardInputProcessor::decideCancelKey(const KeyboardInputEvent& event, quint16 keyCode, bool allowCancel) {
    bool newlyPressed = false;
    KeyboardShortcut cancelShortcut;
    KeyModifiers tolerated;
    {
        std::lock_guard lock(m_syncLock);
        newlyPressed = insertUnique(m_sync.pressedKeyCodes, keyCode);
        if (const bool* decided = lookup(m_sync.cancelPresses, keyCode)) {
            m_sync.cancelEvents.push_back(event);
            return *decided ? InputProcessingResult::block : InputProcessingResult::passThrough;
        }
        cancelShortcut = m_sync.cancelShortcut;
        tolerated = m_sync.allowsHeldPrimaryModifiers ? m_sync.heldPrimaryModifiers : KeyModifiers::none();
    }
    if (!cancelShortcut.matchesCancelEvent(event, tolerated))
        return std::nullopt;
    std::lock_guard lock(m_syncLock);
    const bool cancels = newlyPressed && allowCancel && m_sync.cancelTarget.has_value();
    put(m_sync.cancelPresses, keyCode, cancels);
    m_sync.cancelEvents.push_back(event);
    if (cancels)
        put(m_sync.pendingCancels, event, *m_sync.cancelTarget);
    return cancels ? InputProcessingResult::block : InputProcessingResult::passThrough;
}

bool KeyboardInputProcessor::acceptToggle(const KeyboardInputEvent& event, quint16 keyCode,
                                          HandsFreeVariant variant) {
    std::lock_guard lock(m_syncLock);
    const auto& shortcuts =
        variant == HandsFreeVariant::normal ? m_sync.handsFreeShortcuts : m_sync.translationShortcuts;
    const auto match =
        std::find_if(shortcuts.begin(), shortcuts.end(), [&event](const KeyboardShortcut& shortcut) {
            return shortcut.keyCode.has_value() && shortcut.matches(event);
        });
    if (match == shortcuts.end())
        return false;
    const KeyboardShortcut shortcut = *match;
    insertUnique(m_sync.keyToggleUpDebts, keyCode);
    if (lookup(m_sync.activeKeyTogglePresses, keyCode))
        return true; // an auto-repeat of an accepted toggle
    m_sync.activeKeyTogglePresses.emplace_back(keyCode, shortcut);
    put(m_sync.pendingAcceptedKeyToggles, event, AcceptedKeyToggle{variant, shortcut});
    const KeyModifiers required = shortcut.requiredModifiers;
    if (variant == HandsFreeVariant::normal && !required.isEmpty() &&
        (required.contains(KeyModifiers::fn()) || required.contains(KeyModifiers::ctrlOption())))
        m_sync.pendingHandsFreeSource = shortcut;
    return true;
}

InputProcessingResult KeyboardInputProcessor::processKeyDown(const KeyboardInputEvent& event,
                                                             bool allowCancel) {
    const std::optional<quint16> keyCode = event.keyCode;
    if (keyCode) {
        if (const auto cancelVerdict = decideCancelKey(event, *keyCode, allowCancel))
            return *cancelVerdict;
        bool blocked = false;
        {
            std::lock_guard lock(m_syncLock);
            blocked = contains(m_sync.blockedKeyCodes, *keyCode);
        }
        if (blocked) {
            CommonKit::logDebug(blockedMessage(*keyCode), keyboardInputProcessorLog);
            return InputProcessingResult::block;
        }
    }
    if (event.modifiers.contains(KeyModifiers::fn())) {
        std::lock_guard lock(m_syncLock);
        m_sync.fnHadOtherKeys = true;
    }
    if (!keyCode)
        return InputProcessingResult::passThrough;
    if (acceptToggle(event, *keyCode, HandsFreeVariant::normal) ||
        acceptToggle(event, *keyCode, HandsFreeVariant::translation))
        return InputProcessingResult::block;

    bool primary = false;
    {
        std::lock_guard lock(m_syncLock);
        if (m_sync.activeKeyModifierKeyCode == keyCode) {
            primary = true;
        } else {
            const auto& shortcuts = m_sync.primaryKeyCodeShortcuts;
            primary =
                std::any_of(shortcuts.begin(), shortcuts.end(),
                            [&event](const KeyboardShortcut& shortcut) { return shortcut.matches(event); });
            if (primary)
                m_sync.activeKeyModifierKeyCode = keyCode;
        }
    }
    if (!primary)
        return InputProcessingResult::passThrough;
    CommonKit::logDebug(
        QStringLiteral("Blocked keyDown for primary key+modifier shortcut (keyCode=%1)").arg(*keyCode),
        keyboardInputProcessorLog);
    return InputProcessingResult::block;
}

InputProcessingResult KeyboardInputProcessor::processKeyUp(const KeyboardInputEvent& event) {
    if (!event.keyCode)
        return InputProcessingResult::passThrough;
    const quint16 keyCode = *event.keyCode;
    QString message;
    {
        std::lock_guard lock(m_syncLock);
        erase(m_sync.pressedKeyCodes, keyCode);
        if (const auto decided = take(m_sync.cancelPresses, keyCode)) {
            m_sync.cancelEvents.push_back(event);
            return *decided ? InputProcessingResult::block : InputProcessingResult::passThrough;
        }
        if (contains(m_sync.blockedKeyCodes, keyCode)) {
            message = blockedMessage(keyCode);
        } else if (m_sync.activeKeyModifierKeyCode == keyCode) {
            m_sync.activeKeyModifierKeyCode.reset();
            message = QStringLiteral("Blocked keyUp for active key+modifier push-to-talk (keyCode=%1)")
                          .arg(keyCode);
        } else if (erase(m_sync.keyToggleUpDebts, keyCode)) {
            take(m_sync.activeKeyTogglePresses, keyCode);
            message = QStringLiteral("Blocked keyUp for key+modifier toggle (keyCode=%1)").arg(keyCode);
        } else {
            return InputProcessingResult::passThrough;
        }
    }
    CommonKit::logDebug(message, keyboardInputProcessorLog);
    return InputProcessingResult::block;
}

void KeyboardInputProcessor::updateCancelAvailability(bool enabled, bool newTarget,
                                                      bool allowsHeldPrimaryModifiers) {
    std::lock_guard lock(m_syncLock);
    m_sync.allowsHeldPrimaryModifiers = allowsHeldPrimaryModifiers;
    if (!enabled)
        m_sync.cancelTarget.reset();
    else if (newTarget || !m_sync.cancelTarget)
        m_sync.cancelTarget = QUuid::createUuid();
}

void KeyboardInputProcessor::setPendingHandsFree(std::optional<KeyboardShortcut> shortcut) {
    std::lock_guard lock(m_syncLock);
    m_sync.pendingHandsFreeSource = shortcut;
}

std::optional<KeyboardShortcut> KeyboardInputProcessor::consumePendingHandsFree() {
    std::lock_guard lock(m_syncLock);
    return std::exchange(m_sync.pendingHandsFreeSource, std::nullopt);
}

bool KeyboardInputProcessor::hasPendingHandsFree() const {
    std::lock_guard lock(m_syncLock);
    return m_sync.pendingHandsFreeSource.has_value();
}

void KeyboardInputProcessor::markFnHadOtherKeys() {
    std::lock_guard lock(m_syncLock);
    m_sync.fnHadOtherKeys = true;
}

quint64 KeyboardInputProcessor::dispatchGeneration() const {
    std::lock_guard lock(m_syncLock);
    return m_sync.dispatchGeneration;
}

void KeyboardInputProcessor::resetSyncState(bool preservingCancelPresses) {
    std::lock_guard lock(m_syncLock);
    SyncState fresh;
    fresh.blockedKeyCodes = std::move(m_sync.blockedKeyCodes);
    fresh.handsFreeShortcuts = std::move(m_sync.handsFreeShortcuts);
    fresh.translationShortcuts = std::move(m_sync.translationShortcuts);
    fresh.shouldBlockFnForEmojiPicker = m_sync.shouldBlockFnForEmojiPicker;
    fresh.primaryKeyCodeShortcuts = std::move(m_sync.primaryKeyCodeShortcuts);
    fresh.cancelShortcut = m_sync.cancelShortcut;
    fresh.cancelTarget = m_sync.cancelTarget;
    fresh.allowsHeldPrimaryModifiers = m_sync.allowsHeldPrimaryModifiers;
    if (preservingCancelPresses) {
        fresh.cancelPresses = std::move(m_sync.cancelPresses);
        fresh.pressedKeyCodes = std::move(m_sync.pressedKeyCodes);
    }
    fresh.dispatchGeneration = m_sync.dispatchGeneration + 1;
    m_sync = std::move(fresh);
}

// MARK: effects

void KeyboardInputProcessor::processAsyncEffects(const KeyboardInputEvent& event) {
    processAsyncEffects(event, consumeDispatch(event, InputProcessingResult::passThrough));
}

void KeyboardInputProcessor::processAsyncEffects(const KeyboardInputEvent& event,
                                                 const KeyboardInputDispatch& dispatch) {
    if (dispatch.isCancelPress) {
        bool cancels = false;
        {
            std::lock_guard lock(m_syncLock);
            cancels = dispatch.generation == m_sync.dispatchGeneration && dispatch.cancelTarget &&
                      dispatch.cancelTarget == m_sync.cancelTarget;
        }
        if (cancels)
            emitEvent(KeyboardOutputEvent::cancelRequested());
        return;
    }
    std::optional<AcceptedKeyToggle> toggle;
    {
        std::lock_guard lock(m_syncLock);
        if (dispatch.generation == m_sync.dispatchGeneration)
            toggle = dispatch.acceptedKeyToggle;
    }
    switch (event.eventType) {
    case KeyboardEventType::flagsChanged:
        processAsyncFlagsChanged(event);
        break;
    case KeyboardEventType::keyDown:
        processAsyncKeyDown(event, toggle);
        break;
    case KeyboardEventType::keyUp:
        processAsyncKeyUp(event);
        break;
    }
}

void KeyboardInputProcessor::processAsyncFlagsChanged(const KeyboardInputEvent& event) {
    const KeyModifiers held = event.modifiers;
    const std::optional<KeyboardShortcut> primary = m_configuration.matchesPrimaryModifier(event);
    const std::optional<KeyboardShortcut> translation = m_configuration.matchesTranslationToggle(event);

    std::optional<KeyboardShortcut> newTranslationCombo = translation;
    if (!newTranslationCombo && m_activeTranslationCombo && isStillHeld(held, *m_activeTranslationCombo))
        newTranslationCombo = m_activeTranslationCombo;
    const bool translationInactive = !newTranslationCombo;

    if (m_activeKeyModifierShortcut && !isStillHeld(held, *m_activeKeyModifierShortcut)) {
        const KeyboardShortcut shortcut = *std::exchange(m_activeKeyModifierShortcut, std::nullopt);
        CommonKit::logDebug(QStringLiteral("Modifier released while key+modifier push-to-talk active (") +
                                shortcut.description() + QStringLiteral(") -> stop"),
                            keyboardInputProcessorLog);
        handleModifierUp(shortcut);
    }

    const bool fnWasPressed = m_isFnPressed;
    const std::vector<KeyboardShortcut> downBefore = m_activeModifierShortcuts;
    bool handsFreePending = false;
    {
        std::lock_guard lock(m_syncLock);
        handsFreePending = m_sync.pendingHandsFreeSource.has_value();
    }
    const bool handsFreeRecording = isHandsFreeRecording();

    if ((held - KeyModifiers::capsLock()).isEmpty())
        m_suppressPrimaryUntilAllModifiersReleased = false;

    // A fresh press of a primary shortcut clears combination state that a missed release left behind.
    if (primary && !contains(m_activeModifierShortcuts, *primary) && !handsFreeRecording &&
        ((m_activeTranslationCombo && !newTranslationCombo) || m_suppressFnModifierDownUntilRelease ||
         m_activeHandsFreeCombo || m_suppressPrimaryUntilAllModifiersReleased)) {
        m_activeTranslationCombo.reset();
        m_suppressFnModifierDownUntilRelease = false;
        m_activeHandsFreeCombo.reset();
        m_suppressPrimaryUntilAllModifiersReleased = false;
        CommonKit::logDebug(QStringLiteral("Cleared stale combo state on fresh primary modifier press (") +
                                primary->description() + QLatin1Char(')'),
                            keyboardInputProcessorLog);
    }

    const bool fnHeld = held.contains(KeyModifiers::fn());
    if (translationInactive) {
        if (!fnHeld)
            m_suppressFnModifierDownUntilRelease = false;
    } else if (!(fnHeld && fnWasPressed)) {
        m_suppressFnModifierDownUntilRelease = fnHeld;
    }

    const bool translationWasAbsent = !m_activeTranslationCombo;
    m_activeTranslationCombo = newTranslationCombo;
    if (translation && translationWasAbsent) {
        if (handsFreeRecording) {
            CommonKit::logDebug(translation->description() +
                                    QStringLiteral(" translation combo again -> stop hands-free"),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStop());
        } else {
            CommonKit::logDebug(translation->description() +
                                    QStringLiteral(" translation combo -> hands-free mode"),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStart(*translation, HandsFreeVariant::translation));
        }
    }

    std::optional<KeyboardShortcut> handsFree = m_configuration.matchesHandsFreeToggle(event);
    if (handsFree && handsFree->keyCode)
        handsFree.reset();
    if (!handsFree) {
        if (m_activeHandsFreeCombo && !isStillHeld(held, *m_activeHandsFreeCombo))
            m_activeHandsFreeCombo.reset();
    } else {
        if (!m_activeHandsFreeCombo) {
            m_suppressPrimaryUntilAllModifiersReleased = true;
            if (handsFreeRecording) {
                CommonKit::logDebug(handsFree->description() +
                                        QStringLiteral(" hands-free modifier-only combo -> stop"),
                                    keyboardInputProcessorLog);
                emitEvent(KeyboardOutputEvent::handsFreeStop());
            } else {
                CommonKit::logDebug(handsFree->description() +
                                        QStringLiteral(" hands-free modifier-only combo -> start"),
                                    keyboardInputProcessorLog);
                emitEvent(KeyboardOutputEvent::handsFreeStart(*handsFree, HandsFreeVariant::normal));
            }
        }
        m_activeHandsFreeCombo = handsFree;
    }
    const bool handsFreeInactive = !m_activeHandsFreeCombo;

    for (const KeyboardShortcut& shortcut : downBefore) {
        if (isStillHeld(held, shortcut))
            continue;
        erase(m_activeModifierShortcuts, shortcut);
        if (!handsFreePending) {
            if (translationInactive && handsFreeInactive)
                handleModifierUp(shortcut);
            continue;
        }
        setPressedFlag(shortcut, false);
        {
            std::lock_guard lock(m_syncLock);
            m_sync.pendingHandsFreeSource.reset();
        }
        CommonKit::logDebug(shortcut.description() +
                                QStringLiteral(" released but hands-free pending, skipping onModifierUp"),
                            keyboardInputProcessorLog);
    }

    if (!m_activeModifierShortcuts.empty())
        return;
    const auto pressed = std::find_if(
        m_activePrimaryShortcuts.begin(), m_activePrimaryShortcuts.end(),
        [&event](const KeyboardShortcut& shortcut) { return !shortcut.keyCode && shortcut.matches(event); });
    if (pressed == m_activePrimaryShortcuts.end())
        return;
    if (!translationInactive || !handsFreeInactive || m_suppressPrimaryUntilAllModifiersReleased)
        return;
    if (usesFn(*pressed) && (!isFnAlone(held) || m_suppressFnModifierDownUntilRelease))
        return;
    m_activeModifierShortcuts.push_back(*pressed);
    handleModifierDown(*pressed);
}

void KeyboardInputProcessor::processAsyncKeyDown(const KeyboardInputEvent& event,
                                                 const std::optional<AcceptedKeyToggle>& toggle) {
    if (toggle) {
        const KeyboardShortcut& shortcut = toggle->shortcut;
        const bool translation = toggle->variant == HandsFreeVariant::translation;
        if (isHandsFreeRecording()) {
            CommonKit::logDebug(shortcut.description() +
                                    (translation
                                         ? QStringLiteral(" translation combo in hands-free mode -> stop")
                                         : QStringLiteral(" hands-free combo in hands-free mode -> stop")),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStop());
        } else {
            CommonKit::logDebug(shortcut.description() +
                                    (translation ? QStringLiteral(" translation combo -> start hands-free")
                                                 : QStringLiteral(" hands-free combo -> start")),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStart(shortcut, toggle->variant));
        }
    }
    if (m_activeKeyModifierShortcut)
        return;
    const auto pressed = std::find_if(
        m_activePrimaryShortcuts.begin(), m_activePrimaryShortcuts.end(),
        [&event](const KeyboardShortcut& shortcut) { return shortcut.keyCode && shortcut.matches(event); });
    if (pressed == m_activePrimaryShortcuts.end())
        return;
    m_activeKeyModifierShortcut = *pressed;
    handleModifierDown(*pressed);
}

void KeyboardInputProcessor::processAsyncKeyUp(const KeyboardInputEvent& event) {
    if (!m_activeKeyModifierShortcut || m_activeKeyModifierShortcut->keyCode != event.keyCode)
        return;
    const KeyboardShortcut shortcut = *std::exchange(m_activeKeyModifierShortcut, std::nullopt);
    CommonKit::logDebug(QStringLiteral("Key released for key+modifier push-to-talk (") +
                            shortcut.description() + QStringLiteral(") -> stop"),
                        keyboardInputProcessorLog);
    handleModifierUp(shortcut);
}

void KeyboardInputProcessor::handleModifierDown(const KeyboardShortcut& shortcut) {
    const Clock::time_point now = m_now();
    if (const auto* last = lookup(m_lastModifierDownTime, shortcut);
        last && now - *last < m_debounceInterval) {
        CommonKit::logDebug(QStringLiteral("Debounced duplicate modifierDown (") + shortcut.description() +
                                QLatin1Char(')'),
                            keyboardInputProcessorLog);
        return;
    }
    put(m_lastModifierDownTime, shortcut, now);
    setPressedFlag(shortcut, true);
    emitEvent(KeyboardOutputEvent::modifierStateChanged(shortcut, true));
    if (isHandsFreeRecording()) {
        CommonKit::logDebug(shortcut.description() +
                                QStringLiteral(" pressed in hands-free mode -> stop recording"),
                            keyboardInputProcessorLog);
        emitEvent(KeyboardOutputEvent::handsFreeStop());
        return;
    }
    CommonKit::logDebug(shortcut.description() + QStringLiteral(" pressed -> push-to-talk"),
                        keyboardInputProcessorLog);
    {
        std::lock_guard lock(m_syncLock);
        m_sync.heldPrimaryModifiers = shortcut.requiredModifiers;
    }
    emitEvent(KeyboardOutputEvent::primaryKeyDown(shortcut));
}

void KeyboardInputProcessor::handleModifierUp(const KeyboardShortcut& shortcut) {
    {
        std::lock_guard lock(m_syncLock);
        m_sync.heldPrimaryModifiers = KeyModifiers::none();
    }
    const Clock::time_point now = m_now();
    if (const auto* last = lookup(m_lastModifierUpTime, shortcut); last && now - *last < m_debounceInterval) {
        CommonKit::logDebug(QStringLiteral("Debounced duplicate modifierUp (") + shortcut.description() +
                                QLatin1Char(')'),
                            keyboardInputProcessorLog);
        return;
    }
    put(m_lastModifierUpTime, shortcut, now);
    setPressedFlag(shortcut, false);
    emitEvent(KeyboardOutputEvent::modifierStateChanged(shortcut, false));
    if (isHandsFreeRecording()) {
        CommonKit::logDebug(shortcut.description() +
                                QStringLiteral(" released (hands-free mode, continue recording)"),
                            keyboardInputProcessorLog);
        return;
    }
    CommonKit::logDebug(shortcut.description() + QStringLiteral(" released -> stop recording"),
                        keyboardInputProcessorLog);
    emitEvent(KeyboardOutputEvent::primaryKeyUp(shortcut));
}

void KeyboardInputProcessor::setPressedFlag(const KeyboardShortcut& shortcut, bool pressed) {
    if (usesFn(shortcut))
        m_isFnPressed = pressed;
    else
        m_isCtrlOptionPressed = pressed;
}

bool KeyboardInputProcessor::isHandsFreeRecording() const {
    return m_queryIsHandsFreeRecording && m_queryIsHandsFreeRecording();
}

void KeyboardInputProcessor::emitEvent(const KeyboardOutputEvent& event) const {
    if (m_onOutputEvent)
        m_onOutputEvent(event);
}

void KeyboardInputProcessor::reset(bool preservingCancelPresses) {
    m_isFnPressed = false;
    m_isCtrlOptionPressed = false;
    m_activeTranslationCombo.reset();
    m_activeHandsFreeCombo.reset();
    m_activeModifierShortcuts.clear();
    m_lastModifierDownTime.clear();
    m_lastModifierUpTime.clear();
    m_suppressFnModifierDownUntilRelease = false;
    m_suppressPrimaryUntilAllModifiersReleased = false;
    m_activeKeyModifierShortcut.reset();
    resetSyncState(preservingCancelPresses);
}

} // namespace TessimarCore
