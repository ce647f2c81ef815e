import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// A practice screen or intro card still to come: its title with Back and Continue.
Item {
    id: root
    objectName: "practicePlaceholderStepView"
    required property var onboarding
    property var viewModel: null
    signal back()
    signal next()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        OnboardingBackButton {
            Layout.leftMargin: 16
            Layout.topMargin: 24
            title: root.onboarding.text("onboarding.button.back")
            onClicked: root.back()
        }
        Item { Layout.fillHeight: true }
        Label {
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            text: root.onboarding.text("onboarding." + root.onboarding.stepName + ".title")
            font.pixelSize: 28
            font.bold: true
            color: Tokens.textPrimary
            wrapMode: Text.WordWrap
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 32
            Item { Layout.fillWidth: true }
            OnboardingPrimaryButton {
                objectName: "continueButton"
                title: root.onboarding.text("onboarding.button.continue")
                onClicked: root.next()
            }
        }
    }
}
