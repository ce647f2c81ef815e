import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The frame of a practice screen (`viewModel`, a PracticeStepModel): on the left the back button, the
// title, the description, the instructions (by default the try-saying card with the sample) and Continue,
// enabled once the helper reported a finished dictation; on the right the mock application window whose
// title bar names the program and whose content is the screen's own (`windowContent`).
Item {
    id: root
    required property var onboarding
    required property var viewModel
    // The instructions above Continue; the try-saying card unless a screen gives its own.
    property Component instructions: trySayingCard
    property alias windowContent: contentHolder.data
    // The e-mail screen's window stands on the plain panel surface.
    property bool tinted: true
    signal back()
    signal next()

    Component.onCompleted: viewModel.appeared()

    Component {
        id: trySayingCard
        TrySayingCard {
            label: root.viewModel.trySaying
            sample: root.viewModel.sample
        }
    }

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
                title: root.viewModel.title
                description: root.viewModel.description
                actionFillsHeight: true
                actionContent: ColumnLayout {
                    anchors.fill: parent
                    // Less than the setup steps' 32: the translation's instructions need the height.
                    spacing: 16
                    Loader {
                        objectName: "instructions"
                        Layout.fillWidth: true
                        Layout.preferredHeight: item ? item.implicitHeight : 0
                        Layout.maximumHeight: Layout.preferredHeight
                        sourceComponent: root.instructions
                    }
                    Item { Layout.fillHeight: true }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        OnboardingPrimaryButton {
                            objectName: "continueButton"
                            title: root.onboarding.text("onboarding.button.continue")
                            isEnabled: root.viewModel.hasCompletedAction
                            onClicked: root.next()
                        }
                    }
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            tintOpacity: root.tinted ? 0.04 : 0

            AppShadowEffect {
                anchors.fill: contextWindow
                target: contextWindow
            }
            // The mock application window.
            Rectangle {
                id: contextWindow
                objectName: "contextWindow"
                anchors.centerIn: parent
                width: root.viewModel.windowWidth
                height: root.viewModel.windowHeight
                radius: 10
                color: Tokens.cardBackground
                border.width: 1
                border.color: Qt.alpha(Tokens.separatorColor, 0.5)
                clip: true

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0
                    // The title bar: the window controls, the program's symbol and name centred.
                    Rectangle {
                        objectName: "windowTitleBar"
                        Layout.fillWidth: true
                        implicitHeight: titleRow.implicitHeight + 16
                        color: Qt.alpha(Tokens.fillTertiary, 0.8)
                        RowLayout {
                            id: titleRow
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            Row {
                                spacing: 8
                                Repeater {
                                    model: ["#ff5f57", "#febc2e", "#28c840"]
                                    Rectangle {
                                        required property string modelData
                                        width: 12
                                        height: 12
                                        radius: 6
                                        color: modelData
                                        opacity: 0.9
                                    }
                                }
                            }
                            Item { Layout.fillWidth: true }
                            Row {
                                spacing: 6
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: root.viewModel.symbol
                                    width: 14
                                    height: 12
                                    color: Tokens.textSecondary
                                }
                                Text {
                                    objectName: "windowTitle"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.viewModel.appName
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Tokens.textSecondary
                                }
                            }
                            Item { Layout.fillWidth: true }
                            // As wide as the window controls, so the title stays centred.
                            Item { implicitWidth: 52 }
                        }
                    }
                    Item {
                        id: contentHolder
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
