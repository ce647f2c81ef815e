import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"
import "../../Settings"

// A shortcut step (`viewModel`, a ShortcutStepModel, says which): the detection panel, whose status card
// turns to "detected" at the trigger's first press while the drawn keyboard lights the held keys, or the
// customise panel with the shortcut recorder; once a shortcut is recorded the right side names it.
Item {
    id: root
    required property var onboarding
    required property var viewModel
    readonly property var keys: viewModel.textKeys
    signal back()
    signal next()

    function text(role) { return onboarding.text(keys[role]) }

    Component.onCompleted: viewModel.appeared()
    Component.onDestruction: viewModel.disappeared()

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: [
            ColumnLayout {
                objectName: "detectionPanel"
                visible: !root.viewModel.showCustomize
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
                    title: root.text("title")
                    description: root.text("description")
                    actionFillsHeight: true
                    actionContent: ColumnLayout {
                        anchors.fill: parent
                        spacing: 24
                        Rectangle {
                            objectName: "detectionStatus"
                            Layout.fillWidth: true
                            implicitHeight: Math.max(44, statusRow.implicitHeight) + 48
                            radius: 12
                            color: Tokens.fillTertiary
                            border.width: 1
                            border.color: Tokens.separatorColor
                            RowLayout {
                                id: statusRow
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.margins: 24
                                spacing: 16
                                Symbol {
                                    name: root.viewModel.hasVerifiedShortcut ? "checkmark" : "keyboard"
                                    color: root.viewModel.hasVerifiedShortcut ? Tokens.textPrimary : Tokens.brandPrimary
                                    Layout.preferredWidth: root.viewModel.hasVerifiedShortcut ? 18 : 21
                                    Layout.preferredHeight: 18
                                }
                                Label {
                                    objectName: "detectedText"
                                    visible: root.viewModel.hasVerifiedShortcut
                                    Layout.fillWidth: true
                                    text: root.text("detected")
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: Tokens.textPrimary
                                    wrapMode: Text.WordWrap
                                }
                                ColumnLayout {
                                    objectName: "tryPress"
                                    visible: !root.viewModel.hasVerifiedShortcut
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: root.text("tryPress")
                                        font.pixelSize: 15
                                        font.weight: Font.Medium
                                        color: Tokens.textPrimary
                                        wrapMode: Text.WordWrap
                                    }
                                    Row {
                                        spacing: 4
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: root.text("defaultKey")
                                            font.pixelSize: 14
                                            color: Tokens.textSecondary
                                        }
                                        Repeater {
                                            model: root.viewModel.keyCaps
                                            Loader {
                                                id: capLoader
                                                required property string modelData
                                                anchors.verticalCenter: parent.verticalCenter
                                                sourceComponent: modelData === "+" ? plus : cap
                                                Component {
                                                    id: cap
                                                    KeyCapView { objectName: "keyCap"; text: capLoader.modelData }
                                                }
                                                Component {
                                                    id: plus
                                                    Label { text: "+"; font.pixelSize: 14; color: Tokens.textSecondary }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Item { Layout.fillHeight: true }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 16
                            Item { Layout.fillWidth: true }
                            LinkButton {
                                objectName: "customizeLink"
                                text: root.text("customizeHint")
                                font.pixelSize: 12
                                font.underline: true
                                color: Tokens.textTertiary
                                onClicked: root.viewModel.showCustomize = true
                            }
                            OnboardingPrimaryButton {
                                objectName: "continueButton"
                                title: root.onboarding.text("onboarding.button.continue")
                                isEnabled: root.viewModel.continueEnabled
                                onClicked: root.next()
                            }
                        }
                    }
                }
            },
            ColumnLayout {
                objectName: "customizePanel"
                visible: root.viewModel.showCustomize
                anchors.fill: parent
                spacing: 0
                OnboardingBackButton {
                    objectName: "backChip"
                    Layout.leftMargin: 16
                    Layout.topMargin: 24
                    title: root.onboarding.text("onboarding.button.back")
                    onClicked: root.viewModel.showCustomize = false
                }
                OnboardingLeftPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 48
                    Layout.rightMargin: 48
                    Layout.topMargin: 32
                    Layout.bottomMargin: 32
                    title: root.text("customizePanelTitle")
                    description: root.text("customizePanelDescription")
                    actionFillsHeight: true
                    actionContent: ColumnLayout {
                        anchors.fill: parent
                        spacing: 24
                        ShortcutRecorderView {
                            Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                            Layout.preferredWidth: Math.min(280, implicitWidth)
                            Layout.maximumWidth: 280
                            viewModel: root.viewModel.recorder
                            visible: root.viewModel.showCustomize
                        }
                        Item { Layout.fillHeight: true }
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            OnboardingPrimaryButton {
                                objectName: "customizeContinueButton"
                                title: root.onboarding.text("onboarding.button.continue")
                                isEnabled: root.viewModel.hasCustomShortcut
                                onClicked: root.next()
                            }
                        }
                    }
                }
            }
        ]

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            KeyboardCornerView {
                objectName: "keyboardCorner"
                visible: !root.viewModel.hasCustomShortcut
                anchors.centerIn: parent
                isFnKeyPressed: root.viewModel.isShortcutPressed
                isShiftPressed: root.viewModel.lightsShift && root.viewModel.isShortcutPressed
            }
            ColumnLayout {
                objectName: "customShortcut"
                visible: root.viewModel.hasCustomShortcut
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "keyboard.badge.ellipsis"
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 40
                    color: Tokens.brandPrimary
                }
                Label {
                    objectName: "customShortcutText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.customShortcutText
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.text("customSet")
                    font.pixelSize: 14
                    color: Tokens.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
