// The intro card before the first practice.
IntroCardContent {
    objectName: "tryIntroStepView"
}
