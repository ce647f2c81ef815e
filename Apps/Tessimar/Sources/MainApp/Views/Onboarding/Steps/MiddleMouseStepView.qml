import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import CommonUI
import "../Components"

// Hands-free dictation with the middle mouse button: one switch, usable while hands-free mode is on and
// the accessibility permission is granted, notes on what it needs, and a mouse with its wheel highlighted.
// Continue is always there. `viewModel` is a MiddleMouseStepModel.
Item {
    id: root
    objectName: "middleMouseStepView"
    required property var onboarding
    required property var viewModel
    signal back()
    signal next()

    Component.onCompleted: viewModel.appeared()

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: ColumnLayout {
            anchors.fill: parent
            spacing: 0
            OnboardingBackButton {
                Layout.leftMargin: 16
                Layout.topMargin: 24
                title: root.onboarding.text("onboarding.button.back")
                onClicked: root.back()
            }
            OnboardingLeftPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 48
                Layout.rightMargin: 48
                Layout.topMargin: 32
                Layout.bottomMargin: 32
                title: root.onboarding.text("onboarding.middleMouse.title")
                description: root.onboarding.text("onboarding.middleMouse.gesture")
                actionContent: ColumnLayout {
                    anchors.fill: parent
                    spacing: 24
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 16
                        Rectangle {
                            objectName: "switchCard"
                            Layout.fillWidth: true
                            implicitHeight: middleMouseSwitch.implicitHeight + 48
                            radius: 14
                            color: Qt.alpha(Tokens.brandPrimary, 0.07)
                            border.width: 1
                            border.color: Qt.alpha(Tokens.brandPrimary, 0.18)
                            enabled: root.viewModel.switchEnabled
                            OnboardingSwitch {
                                id: middleMouseSwitch
                                objectName: "middleMouseSwitch"
                                anchors.fill: parent
                                anchors.margins: 24
                                text: root.onboarding.text("settings.shortcuts.middleMouse.title")
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                on: root.viewModel.middleMouseEnabled
                                onSwitched: value => root.viewModel.middleMouseEnabled = value
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: root.onboarding.text("onboarding.middleMouse.hardware")
                            font.pixelSize: 13
                            color: Tokens.textSecondary
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            objectName: "parentDisabled"
                            visible: !root.viewModel.handsFreeEnabled
                            Layout.fillWidth: true
                            text: root.onboarding.text("onboarding.middleMouse.parentDisabled")
                            font.pixelSize: 13
                            color: Tokens.textPrimary
                            wrapMode: Text.WordWrap
                        }
                        RowLayout {
                            objectName: "permissionRow"
                            visible: !root.viewModel.accessibilityGranted
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                text: root.onboarding.text("onboarding.middleMouse.permissionRequired")
                                font.pixelSize: 13
                                color: Tokens.textSecondary
                            }
                            LinkButton {
                                objectName: "openSettingsLink"
                                text: root.onboarding.text("onboarding.accessibility.openSettings")
                                onClicked: root.viewModel.requestAccessibility()
                            }
                        }
                    }
                    Item { Layout.minimumHeight: 24; Layout.fillHeight: true }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        OnboardingPrimaryButton {
                            objectName: "continueButton"
                            title: root.onboarding.text("onboarding.button.continue")
                            onClicked: root.next()
                        }
                    }
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                spacing: 32
                // The mouse, its wheel lit.
                Item {
                    objectName: "mouseIllustration"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 180
                    implicitHeight: 260
                    Accessible.ignored: true
                    Rectangle {
                        anchors.fill: parent
                        radius: 76
                        color: Tokens.groupedBackground
                        border.width: 2
                        border.color: Qt.alpha(Tokens.textSecondary, 0.22)
                    }
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: Qt.alpha(Tokens.textSecondary, 0.2)
                            strokeWidth: 2
                            fillColor: "transparent"
                            startX: 90; startY: 2
                            PathLine { x: 90; y: 94 }
                            PathMove { x: 3; y: 94 }
                            PathLine { x: 177; y: 94 }
                        }
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 16
                        width: 48
                        height: 74
                        radius: 24
                        color: Qt.alpha(Tokens.brandPrimary, 0.12)
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 32
                        width: 18
                        height: 42
                        radius: 9
                        color: Tokens.brandPrimary
                        Column {
                            anchors.centerIn: parent
                            spacing: 5
                            Repeater {
                                model: 4
                                Rectangle { width: 10; height: 1; radius: 0.5; color: Qt.rgba(1, 1, 1, 0.65) }
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    horizontalAlignment: Text.AlignHCenter
                    text: root.onboarding.text("onboarding.middleMouse.gesture")
                    font.pixelSize: 20
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
