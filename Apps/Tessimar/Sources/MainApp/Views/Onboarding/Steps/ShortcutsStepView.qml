// The voice-input shortcut step.
ShortcutStepContent {
    objectName: "shortcutsStepView"
}
