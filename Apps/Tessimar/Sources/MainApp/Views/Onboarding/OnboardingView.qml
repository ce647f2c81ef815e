import QtQuick.Controls
import "../Root"

PlaceholderPage {
    id: page
    objectName: "onboardingView"
    titleKey: "onboarding.title"

    Button {
        objectName: "finishOnboardingButton"
        text: page.content ? page.content.text("onboarding.finish") : ""
        highlighted: true
        onClicked: page.content.completeOnboarding()
    }
}
