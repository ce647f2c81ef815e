// The translation shortcut step.
ShortcutStepContent {
    objectName: "translationShortcutStepView"
}
