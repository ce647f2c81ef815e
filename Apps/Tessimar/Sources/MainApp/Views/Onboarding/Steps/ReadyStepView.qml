import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import OrvoKeyboard.Onboarding
import "../Components"

// The last screen: setup is done, the voice-input trigger is named, four quick tips and the button that
// finishes; on the right the programs it works in appear one after another. `viewModel` is a
// ReadyStepModel.
Item {
    id: root
    objectName: "readyStepView"
    required property var onboarding
    required property var viewModel
    signal complete()

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: OnboardingLeftPanel {
            anchors.fill: parent
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            anchors.topMargin: 32
            anchors.bottomMargin: 32
            icon: "checkmark"
            iconColor: Tokens.textPrimary
            title: root.onboarding.text("onboarding.ready.title")
            description: root.viewModel.description
            actionFillsHeight: true
            actionContent: ColumnLayout {
                anchors.fill: parent
                spacing: 32
                ColumnLayout {
                    Layout.fillWidth: true
                    // The tips keep their height; the space between them and the button takes the rest.
                    Layout.preferredHeight: implicitHeight
                    Layout.maximumHeight: implicitHeight
                    spacing: 16
                    Label {
                        text: root.onboarding.text("onboarding.ready.quickTips").toUpperCase()
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                        color: Tokens.textSecondary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        Layout.maximumHeight: implicitHeight
                        spacing: 8
                        Repeater {
                            model: root.viewModel.tips
                            Item {
                                id: tip
                                required property string modelData
                                required property int index
                                objectName: "tip" + index
                                Layout.fillWidth: true
                                implicitHeight: tipText.implicitHeight
                                Symbol {
                                    x: 5
                                    y: (Math.min(tipText.implicitHeight, 20) - height) / 2
                                    name: "checkmark"
                                    width: 12
                                    height: 12
                                    color: Tokens.textSecondary
                                }
                                Label {
                                    id: tipText
                                    objectName: "tipText"
                                    x: 30
                                    width: parent.width - 30
                                    text: tip.modelData
                                    font.pixelSize: 14
                                    color: Tokens.textSecondary
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    OnboardingPrimaryButton {
                        objectName: "finishOnboardingButton"
                        title: root.onboarding.text("onboarding.button.startUsing")
                        onClicked: root.complete()
                    }
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            ColumnLayout {
                objectName: "worksEverywhere"
                anchors.fill: parent
                anchors.margins: 32
                spacing: 24
                Item { Layout.fillHeight: true }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.onboarding.text("onboarding.ready.worksEverywhere")
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
                WrappingLayout {
                    objectName: "appCapsules"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.preferredHeight: implicitHeight
                    spacing: 8
                    Repeater {
                        model: root.viewModel.appNames
                        Rectangle {
                            id: capsule
                            required property string modelData
                            required property int index
                            objectName: "appCapsule" + index
                            implicitWidth: name.implicitWidth + 28
                            implicitHeight: name.implicitHeight + 16
                            radius: height / 2
                            color: Tokens.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
                            opacity: 0
                            scale: 0.8
                            Label {
                                id: name
                                anchors.centerIn: parent
                                text: capsule.modelData
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: Tokens.textPrimary
                            }
                            SequentialAnimation {
                                running: true
                                PauseAnimation { duration: root.viewModel.revealDelays[capsule.index] }
                                ParallelAnimation {
                                    NumberAnimation {
                                        target: capsule; property: "opacity"; to: 1
                                        duration: 350; easing.type: Easing.OutQuad
                                    }
                                    NumberAnimation {
                                        target: capsule; property: "scale"; to: 1
                                        duration: 350; easing.type: Easing.OutQuad
                                    }
                                }
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.onboarding.text("onboarding.ready.tagline")
                    font.pixelSize: 14
                    color: Tokens.textSecondary
                    wrapMode: Text.WordWrap
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
