// The intro card before whisper mode.
IntroCardContent {
    objectName: "whisperIntroStepView"
}
