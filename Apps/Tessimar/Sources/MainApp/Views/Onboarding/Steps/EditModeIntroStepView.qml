// The intro card before voice editing.
IntroCardContent {
    objectName: "editModeIntroStepView"
}
