#include "KeyboardDecisionTables.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>

#include <algorithm>

namespace TessimarCore {
namespace {

bool usesFn(const KeyboardShortcut& shortcut) {
    return shortcut.requiredModifiers.contains(KeyModifiers::fn());
}

// The primary shortcuts in force: the first, and its backup when backups are enabled.
std::vector<KeyboardShortcut> primaryShortcutsInForce(const ShortcutConfiguration& configuration) {
    const QList<KeyboardShortcut>& primary = configuration.primaryModifiers;
    if (!configuration.voiceInputEnabled || primary.isEmpty())
        return {};
    return toVector(
        primary.first(configuration.enableBackupShortcuts ? std::min<qsizetype>(2, primary.size()) : 1));
}

} // namespace

KeyboardInputProcessor::KeyboardInputProcessor(ShortcutConfiguration configuration,
                                               std::chrono::duration<double> debounceInterval)
    : m_configuration(std::move(configuration))
    , m_debounceInterval(debounceInterval)
    , m_activePrimaryShortcuts(primaryShortcutsInForce(m_configuration))
    , m_dispatch(m_configuration, m_activePrimaryShortcuts) {}

void KeyboardInputProcessor::setConfiguration(ShortcutConfiguration configuration) {
    m_configuration = std::move(configuration);
    m_activePrimaryShortcuts = primaryShortcutsInForce(m_configuration);
    m_dispatch.applyConfiguration(m_configuration, m_activePrimaryShortcuts);
}

// MARK: effects

void KeyboardInputProcessor::processAsyncEffects(const KeyboardInputEvent& event) {
    processAsyncEffects(event, m_dispatch.consumeDispatch(event, InputProcessingResult::passThrough));
}

void KeyboardInputProcessor::processAsyncEffects(const KeyboardInputEvent& event,
                                                 const KeyboardInputDispatch& dispatch) {
    if (dispatch.isCancelPress) {
        if (m_dispatch.cancelsCurrentTarget(dispatch))
            emitEvent(KeyboardOutputEvent::cancelRequested());
        return;
    }
    const std::optional<AcceptedKeyToggle> toggle = m_dispatch.currentToggle(dispatch);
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

    const std::optional<KeyboardShortcut> heldTranslationCombo = m_activeTranslationCombo;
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
    const bool handsFreePending = m_dispatch.hasPendingHandsFree();
    const bool handsFreeRecording = isHandsFreeRecording();

    if ((held - KeyModifiers::capsLock()).isEmpty()) {
        m_suppressPrimaryUntilAllModifiersReleased = false;
        m_suppressStartsUntilAllModifiersReleased = false;
    }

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
            stopHandsFree();
        } else if (m_suppressStartsUntilAllModifiersReleased) {
            CommonKit::logDebug(translation->description() +
                                    QStringLiteral(" translation combo held with the keys that stopped "
                                                   "hands-free -> nothing"),
                                keyboardInputProcessorLog);
        } else {
            CommonKit::logDebug(translation->description() +
                                    QStringLiteral(" translation combo -> hands-free mode"),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStart(*translation, HandsFreeVariant::translation));
        }
    }
    if (heldTranslationCombo && !m_activeTranslationCombo) {
        CommonKit::logDebug(heldTranslationCombo->description() +
                                QStringLiteral(" translation combo released"),
                            keyboardInputProcessorLog);
        emitEvent(KeyboardOutputEvent::translationReleased(*heldTranslationCombo));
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
                stopHandsFree();
            } else if (!m_suppressStartsUntilAllModifiersReleased) {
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
        m_dispatch.setPendingHandsFree(std::nullopt);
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
    if (!translationInactive || !handsFreeInactive || m_suppressPrimaryUntilAllModifiersReleased ||
        m_suppressStartsUntilAllModifiersReleased)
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
            stopHandsFree();
        } else if (m_suppressStartsUntilAllModifiersReleased) {
            CommonKit::logDebug(
                shortcut.description() +
                    QStringLiteral(" pressed with the keys that stopped hands-free -> nothing"),
                keyboardInputProcessorLog);
        } else {
            CommonKit::logDebug(shortcut.description() +
                                    (translation ? QStringLiteral(" translation combo -> start hands-free")
                                                 : QStringLiteral(" hands-free combo -> start")),
                                keyboardInputProcessorLog);
            emitEvent(KeyboardOutputEvent::handsFreeStart(shortcut, toggle->variant));
        }
        if (translation)
            m_activeTranslationKey = shortcut;
    }
    if (m_activeKeyModifierShortcut || m_suppressStartsUntilAllModifiersReleased)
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
    // A key that stopped hands-free with no modifier held is all there was to let go.
    if ((event.modifiers - KeyModifiers::capsLock()).isEmpty())
        m_suppressStartsUntilAllModifiersReleased = false;
    if (m_activeTranslationKey && m_activeTranslationKey->keyCode == event.keyCode) {
        const KeyboardShortcut shortcut = *std::exchange(m_activeTranslationKey, std::nullopt);
        CommonKit::logDebug(shortcut.description() + QStringLiteral(" translation key released"),
                            keyboardInputProcessorLog);
        emitEvent(KeyboardOutputEvent::translationReleased(shortcut));
    }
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
        stopHandsFree();
        return;
    }
    CommonKit::logDebug(shortcut.description() + QStringLiteral(" pressed -> push-to-talk"),
                        keyboardInputProcessorLog);
    m_dispatch.setHeldPrimaryModifiers(shortcut.requiredModifiers);
    emitEvent(KeyboardOutputEvent::primaryKeyDown(shortcut));
}

void KeyboardInputProcessor::handleModifierUp(const KeyboardShortcut& shortcut) {
    m_dispatch.setHeldPrimaryModifiers(KeyModifiers::none());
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

void KeyboardInputProcessor::stopHandsFree() {
    // By the time the keys of this press change again the recording may be over, and a key added or let go
    // would look like a new press (a translation combination newly held, the trigger key left alone).
    m_suppressStartsUntilAllModifiersReleased = true;
    emitEvent(KeyboardOutputEvent::handsFreeStop());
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
    // The keys that stopped a hands-free recording are still down when the dictation they ended resets
    // the session: forgotten, the trigger key left held as Shift goes up would read as a fresh press. Only
    // the end of monitoring, which sees no more releases, forgets them.
    if (!preservingCancelPresses)
        m_suppressStartsUntilAllModifiersReleased = false;
    m_activeKeyModifierShortcut.reset();
    m_activeTranslationKey.reset();
    m_dispatch.reset(preservingCancelPresses);
}

} // namespace TessimarCore
