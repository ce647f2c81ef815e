import QtQuick
import CommonUI

// The thin bar across the top of the onboarding: filled to currentStep / 14 of its width.
Item {
    id: root
    objectName: "onboardingProgressBar"
    required property var state
    readonly property real fraction: state.progress

    implicitHeight: 4

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Tokens.separatorColor
        opacity: 0.4
    }
    Rectangle {
        objectName: "progressFill"
        height: parent.height
        width: parent.width * root.fraction
        radius: 2
        color: Tokens.brandPrimary
        Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }
}
