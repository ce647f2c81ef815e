import QtQuick
import QtQuick.Controls

// The onboarding in a window of its own, fixed at 1080 by 640, its texts in `locale`. Hiding the window
// ends the onboarding's appearance; showing it again starts one.
ApplicationWindow {
    id: window
    objectName: "onboardingWindow"
    required property var viewModel

    title: ""
    width: 1080
    height: 640
    visible: false

    OnboardingView {
        anchors.fill: parent
        viewModel: window.viewModel
        shown: window.visible
    }
}
