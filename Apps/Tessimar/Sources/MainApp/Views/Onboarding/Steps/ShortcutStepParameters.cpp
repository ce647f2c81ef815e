#include <MainApp/Views/Onboarding/Steps/ShortcutStepParameters.h>

namespace OrvoKeyboard {

using TessimarCore::ShortcutConfiguration;

const ShortcutStepParameters& ShortcutStepParameters::voiceInput() {
    static const ShortcutStepParameters parameters{
        {QStringLiteral("fnKey:"), QStringLiteral("ctrlOption:")},
        &ShortcutConfiguration::primaryModifiers,
        ShortcutValidator::Action::voiceInput,
        TessimarCore::KeyboardShortcut::fn(),
        false,
        QStringLiteral("onboarding.shortcuts.voiceInput.title"),
        QStringLiteral("onboarding.shortcuts.voiceInput.description"),
        QStringLiteral("onboarding.shortcuts.voiceInput.detected"),
        QStringLiteral("onboarding.shortcuts.voiceInput.tryPress"),
        QStringLiteral("onboarding.shortcuts.voiceInput.defaultKey"),
        QStringLiteral("onboarding.shortcuts.customizeHint"),
        QStringLiteral("onboarding.shortcuts.customizePanel.title"),
        QStringLiteral("onboarding.shortcuts.customizePanel.description"),
        QStringLiteral("onboarding.shortcuts.voiceInput.customSet"),
        CommonKit::LogCategory{QStringLiteral("Onboarding.Shortcuts")},
        QStringLiteral("Key detection setup for voice input shortcut"),
        QStringLiteral("Voice input shortcut verified (IPC detection)"),
        QStringLiteral("Custom voice input shortcut saved: "),
    };
    return parameters;
}

const ShortcutStepParameters& ShortcutStepParameters::translation() {
    static const ShortcutStepParameters parameters{
        {QStringLiteral("translationToggle:")},
        &ShortcutConfiguration::translationToggle,
        ShortcutValidator::Action::translation,
        TessimarCore::KeyboardShortcut::fnShift(),
        true,
        QStringLiteral("onboarding.translationShortcut.title"),
        QStringLiteral("onboarding.translationShortcut.description"),
        QStringLiteral("onboarding.translationShortcut.detected"),
        QStringLiteral("onboarding.translationShortcut.tryPress"),
        QStringLiteral("onboarding.translationShortcut.defaultKey"),
        QStringLiteral("onboarding.translationShortcut.customizeHint"),
        QStringLiteral("onboarding.translationShortcut.customizePanel.title"),
        QStringLiteral("onboarding.translationShortcut.customizePanel.description"),
        QStringLiteral("onboarding.translationShortcut.customSet"),
        CommonKit::LogCategory{QStringLiteral("Onboarding.TranslationShortcut")},
        QStringLiteral("Key detection setup for translation shortcut"),
        QStringLiteral("Translation shortcut verified (IPC detection)"),
        QStringLiteral("Custom translation shortcut saved: "),
    };
    return parameters;
}

} // namespace OrvoKeyboard
