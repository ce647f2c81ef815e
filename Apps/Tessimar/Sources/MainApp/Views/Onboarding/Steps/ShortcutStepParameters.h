#pragma once

#include <CommonKit/LogCategory.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <MainApp/Views/Settings/ShortcutValidator.h>

namespace OrvoKeyboard {

// What sets the onboarding's two shortcut steps apart: the voice-input step proves the voice-input
// trigger, the translation step the translation trigger; both otherwise work alike.
struct ShortcutStepParameters {
    // The modifier-state strings of the helper that the step watches ("fnKey:", "ctrlOption:").
    QStringList acceptedPrefixes;
    // The configuration's list whose entry 0 a recorded shortcut replaces.
    QList<TessimarCore::KeyboardShortcut> TessimarCore::ShortcutConfiguration::*list;
    ShortcutValidator::Action action;
    // The default shortcut the try-press row shows as key caps after the default-key text.
    TessimarCore::KeyboardShortcut defaultShortcut;
    // The keyboard corner lights Shift with the trigger key.
    bool lightsShift;

    QString titleKey;
    QString descriptionKey;
    QString detectedKey;
    QString tryPressKey;
    QString defaultKeyKey;
    QString customizeHintKey;
    QString customizePanelTitleKey;
    QString customizePanelDescriptionKey;
    QString customSetKey;

    CommonKit::LogCategory category;
    QString setupLogLine;
    QString verifiedLogLine;
    // Followed by the shortcut's display text.
    QString savedLogLine;

    static const ShortcutStepParameters& voiceInput();
    static const ShortcutStepParameters& translation();
};

} // namespace OrvoKeyboard
